/*
 * Builds image objects from files, bytes, resources, pixels or a bare size, and keeps their views
 * of the same picture. File and byte input is decoded into a platform image, from which the pixel
 * image is derived and then measured. The Core Image and bitmap snapshots are filled lazily from
 * that pixel image, so it has to exist before either is asked for. Failed decoding gives a null
 * pointer, while blank images are valid objects without pixels.
 */
#include "XQImage.h"

#include "XQBase64.h"
#include "XQColorQt.h"
#include "XQDisplayScale.h"
#include "XQDraw.h"
#include "XQFileWriter.h"
#include "XQFolders.h"
#include "XQId.h"
#include "XQImageCodecs.h"
#include "XQImageShrink.h"

#include <QFile>
#include <cmath>
#include <fstream>
#include <system_error>

namespace xq {

namespace fs = std::filesystem;

// ---- Core Image stand-in

std::optional<XQCIImage> XQCIImage::resized(CGSize to, bool) const {
    if (pixels.isNull())
        return std::nullopt;
    // The stretched image covers (0, 0, w, h); the renderer covers that with whole pixels.
    const int w = pixelCount(to.width), h = pixelCount(to.height);
    if (w <= 0 || h <= 0 || !codecs::withinPixelLimit(w, h))
        return std::nullopt;
    // Shrinking both sides has a faster path with the same bytes; anything else goes to Qt.
    auto shrunk = shrink::areaShrink(pixels, w, h);
    QImage scaled =
        shrunk ? std::move(*shrunk) : pixels.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return std::nullopt;
    // The extent keeps the requested fraction while the pixels are whole: a width of 10.2 gives 11
    // pixels but an extent 10.2 wide.
    return XQCIImage{codecs::normalized(scaled), CGRect(0, 0, to.width, to.height)};
}

std::optional<QImage> XQCIImage::getCGImage() const {
    if (pixels.isNull())
        return std::nullopt;
    return codecs::normalized(pixels);
}

// ---- Construction

XQImage::Ptr XQImage::make() {
    auto image = std::make_shared<XQImage>(Private{});
    image->m_id = XQId::newId();
    return image;
}

void XQImage::makeCGImage() {
    // Asked once plainly, once with the whole point rectangle proposed: the representation
    // answers both alike.
    m_cgImage = m_image.cgImage();
    if (!m_cgImage)
        m_cgImage = m_image.cgImage();
}

void XQImage::deriveAndMeasure() {
    // A pixel image already present is kept and only measured; without one, the size stays as it
    // was.
    if (!m_cgImage)
        makeCGImage();
    if (m_cgImage)
        m_size = CGSize(m_cgImage->width(), m_cgImage->height());
}

XQImage::Ptr XQImage::fromImage(XQPlatformImage image, AuxiliaryVars aux) {
    auto result = make();
    result->m_image = std::move(image);
    if (aux == AuxiliaryVars::create)
        result->deriveAndMeasure();
    return result;
}

XQImage::Ptr XQImage::named(std::string_view name) {
    if (name.empty())
        return nullptr;
    const QString base = QStringLiteral(":/") + QString::fromUtf8(name.data(), qsizetype(name.size()));
    // For "icon" this tries ":/icon", then ":/icon.png"; a resource that opens but does not decode
    // also falls through to the next.
    for (const QString& path : {base, base + QStringLiteral(".png")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (auto decoded = codecs::decode(std::string_view(bytes.constData(), size_t(bytes.size())))) {
            auto result = make();
            result->m_image = XQPlatformImage(decoded->pixels, decoded->pointSize);
            result->deriveAndMeasure();
            return result;
        }
    }
    return nullptr;
}

XQImage::Ptr XQImage::withSize(CGSize size) {
    auto result = make();
    // With k = 2, a size of 200 × 100 gives 100 × 50 points, which Draw::start() multiplies back
    // to 200 × 100 pixels if k is unchanged.
    result->m_image = XQPlatformImage(size / DisplayScale::k());
    result->m_size = size;
    return result;
}

XQImage::Ptr XQImage::notBakedNormalizedSize(CGSize size) {
    auto result = make();
    // Not divided by k, so at k = 2 Draw::start() would make 400 × 200 pixels for a size of 200 ×
    // 100.
    result->m_image = XQPlatformImage(size);
    result->m_size = size;
    return result;
}

XQImage::Ptr XQImage::detachedCopy() const {
    // Nothing is derived here because the pixels and size are copied over next; the new id is
    // likewise replaced.
    auto copy = fromImage(image(), AuxiliaryVars::dontCreate);
    copy->setCGImage(cgImage());
    copy->setSize(size());
    copy->setId(id());
    copy->setMetadata(metadata());
    return copy;
}

XQImage::Ptr XQImage::fromUrl(const fs::path& url, bool) {
    return fastUrl(url);
}

XQImage::Ptr XQImage::fastUrl(const fs::path& url) {
    const auto bytes = readRegularFile(url, codecs::kMaxEncodedBytes);
    if (!bytes)
        return nullptr;
    return fromData(*bytes, AuxiliaryVars::create);
}

XQImage::Ptr XQImage::fromCGImage(const QImage& cgImage) {
    auto result = make();
    QImage pixels = codecs::normalized(cgImage);
    result->m_image = XQPlatformImage::fromPixels(pixels);
    // A null picture still gives an object, with size (0, 0) and no pixel image, where
    // fromCIImage() would give nullptr.
    if (!pixels.isNull()) {
        result->m_cgImage = pixels;
        result->m_size = CGSize(pixels.width(), pixels.height());
    }
    return result;
}

XQImage::Ptr XQImage::fromCIImage(const XQCIImage& ciImage) {
    const auto rendered = ciImage.getCGImage();
    if (!rendered)
        return nullptr;
    auto result = make();
    result->m_image = XQPlatformImage::fromPixels(*rendered);
    result->deriveAndMeasure();
    return result;
}

XQImage::Ptr XQImage::fromData(std::string_view data, AuxiliaryVars aux) {
    auto decoded = codecs::decode(data);
    if (!decoded)
        return nullptr;
    return fromImage(XQPlatformImage(std::move(decoded->pixels), decoded->pointSize), aux);
}

// ---- Accessors

void XQImage::setCGImage(std::optional<QImage> cgImage) {
    // A null QImage is stored as absent, so the checks on m_cgImage elsewhere can take a present
    // value to have pixels.
    if (cgImage && cgImage->isNull())
        cgImage.reset();
    m_cgImage = std::move(cgImage);
}

std::optional<XQCIImage> XQImage::ciImage() {
    // Does not derive the pixel image itself: after dontCreate it gives nothing until setSize()
    // has run. That empty answer is not kept, so a later call can succeed.
    if (!m_ciImage && m_cgImage)
        m_ciImage = XQCIImage{*m_cgImage, CGRect(0, 0, m_cgImage->width(), m_cgImage->height())};
    return m_ciImage;
}

std::optional<QImage> XQImage::bitmapRep() {
    if (!m_bitmapRep && m_cgImage)
        m_bitmapRep = codecs::normalized(*m_cgImage).copy();
    // copy() makes a separate buffer, so edits by setColor() leave m_cgImage alone.
    return m_bitmapRep;
}

bool XQImage::setSize() {
    if (!m_cgImage)
        makeCGImage();
    if (!m_cgImage)
        return false;
    // Replaces any size set by hand with the measured one.
    m_size = CGSize(m_cgImage->width(), m_cgImage->height());
    return true;
}

bool XQImage::setColor(int x, int y, const QColor& color) {
    // Called to fill m_bitmapRep; the returned QImage is only a copy, so the edit below goes to
    // the member.
    if (!bitmapRep())
        return false;
    if (x < 0 || y < 0 || x >= m_bitmapRep->width() || y >= m_bitmapRep->height())
        return false;
    m_bitmapRep->setPixelColor(x, y, color);
    return true;
}

bool XQImage::setColor(int x, int y, const XQColor& color) {
    // Channels are clamped on the way: 1.5 becomes 1, and NaN becomes 0.
    return setColor(x, y, toQColor(color));
}

// ---- Files

bool writeFileAtomically(const fs::path& url, std::string_view bytes) {
    return writeWholeFile(url, bytes, {.mode = FileWriteMode::userFile}).ok();
}

} // namespace xq
