/*
 * Builds pictures, folders and bytes for tests, and turns encoded bytes back into pictures. The
 * pictures are made in premultiplied ARGB and can be encoded by pngBytes(), stored with
 * writeFile(), read again and passed to decodeBytes(). TempDir ties a folder on disk to the life
 * of an object. The functions share no mutable state, so they can be called in any order.
 */
#include "ImageFixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fixture {

const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255), clear(0, 0, 0, 0);

QImage quadrants(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer halves give the spare column or row of an odd size to the right or bottom:
            // at width 5, columns 0 and 1 are left and 2 to 4 are right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            image.setPixelColor(x, y, bottom ? (right ? white : blue) : (right ? green : red));
        }
    return image;
}

QImage noise(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // qRgb sets alpha to 255, so the values written raw are already valid premultiplied
        // pixels.
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(int(random() & 0xFF), int(random() & 0xFF), int(random() & 0xFF));
    }
    return image;
}

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xq-imaging-XXXXXX").string();
    // mkdtemp fills in the X's inside the buffer it is given, hence the mutable string rather than
    // a literal.
    m_path = mkdtemp(pattern.data());
}
TempDir::~TempDir() {
    std::error_code error;
    // A test may have taken permissions away from the folder; the owner's are added back so that
    // its contents can be removed. The error_code overloads keep the destructor from throwing on
    // file system errors.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string pngBytes(const QImage& source, double dpi) {
    QImage image = source;
    // 0 dots per metre leaves the pHYs chunk out.
    const int dpm = dpi > 0 ? int(std::lround(dpi / 0.0254)) : 0;
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    std::string png = bytes.toStdString();
    if (dpi <= 0) { // leave the resolution out altogether
        // The match is on the chunk's type, which follows a 4-byte length, so the cut starts 4
        // bytes earlier and takes 21: length, type, 9 bytes of data and CRC.
        const auto at = png.find("pHYs");
        if (at != std::string::npos)
            png.erase(at - 4, 4 + 4 + 9 + 4);
    }
    return png;
}

uint32_t crc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // The bits go lowest first. Subtracting the low bit from 0u gives a mask of all ones or
        // all zeros, so the polynomial is mixed in only when that bit was set.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

QImage decodeBytes(const std::string& bytes) {
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    // A failed read leaves the image null, which is what the caller then gets.
    reader.read(&image);
    return image;
}

} // namespace fixture
