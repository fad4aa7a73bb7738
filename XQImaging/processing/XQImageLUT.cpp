/*
 * Recolours pictures through a three-dimensional colour table that is itself stored as a picture.
 * File bytes are decoded, the decoded pixels become the cube's entries in reading order, and each
 * image pixel then blends the entries around its own colour. A table gets its cube in fromData,
 * directly or through fromUrl; one restored from JSON holds the bytes alone. Failures come back as
 * an empty optional or a null image, except in JSON decoding, which throws.
 */
#include "XQImageLUT.h"

#include "XQBase64.h"
#include "XQFolders.h"
#include "XQImageCodecs.h"
#include "XQImageParallel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace xq {

// ---- Colour cube

std::optional<XQColorCube> XQColorCube::make(int dimension, std::vector<Entry> entries) {
    // Checked before cubing: at the upper bound N³ is 2^30, which still fits size_t.
    if (dimension < 2 || dimension > 1024)
        return std::nullopt;
    const auto n = size_t(dimension);
    if (entries.size() != n * n * n)
        return std::nullopt;
    XQColorCube cube;
    cube.m_dimension = dimension;
    cube.m_entries = std::move(entries);
    return cube;
}

std::optional<XQColorCube> XQColorCube::fromPicture(const QImage& picture) {
    if (picture.isNull())
        return std::nullopt;
    const int64_t n = picture.width();
    // The product is taken in 64 bits, so a very wide picture cannot overflow it. A cube of 16
    // needs a picture 16 wide and 256 high.
    if (n < 2 || int64_t(picture.height()) != n * n)
        return std::nullopt;
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull())
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(size_t(n * n * n));
    for (int y = 0; y < rgba.height(); ++y) {
        // Reading order is already the cube's order, entry y · N + x. With N = 16, the pixel at x
        // = 3, y = 18 is entry 291, which apply() finds as red 3, green 2, blue 1: (1 · 16 + 2) ·
        // 16 + 3.
        const uchar* p = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x, p += 4)
            entries.push_back({p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f});
    }
    return make(int(n), std::move(entries));
}

std::optional<QImage> XQColorCube::apply(const QImage& picture) const {
    if (picture.isNull() || m_dimension < 2)
        return std::nullopt;
    QImage out = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    const int n = m_dimension;
    const float last = float(n - 1);
    const Entry* cube = m_entries.data();
    auto at = [cube, n](int r, int g, int b) -> const Entry& { return cube[(size_t(b) * n + g) * n + r]; };
    // One axis: the lower index and the weight of the upper one.
    auto axis = [last, n](float unit, int& i0, int& i1, float& t) {
        // For N = 16 an opaque byte of 100 gives x = 100 / 255 · 15 ≈ 5.88: entries 5 and 6, the
        // upper one weighing 0.88.
        const float x = std::clamp(unit, 0.0f, 1.0f) * last;
        i0 = std::min(int(x), n - 1);
        // At full intensity i0 is already the last entry; the upper index stays there too, with
        // weight 0, instead of running past the cube.
        i1 = std::min(i0 + 1, n - 1);
        t = x - float(i0);
    };
    // Rows are written by several threads: the memory is taken once here, never detached there.
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    auto recolourRows = [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            uchar* p = bits + y * stride;
            for (int x = 0; x < out.width(); ++x, p += 4) {
                const int a = p[3];
                // A fully transparent pixel has no colour to recover, and dividing by its alpha
                // would be a division by zero.
                if (a == 0) {
                    p[0] = p[1] = p[2] = 0;
                    continue;
                }
                // The colour without its alpha.
                const float inv = 1.0f / float(a);
                int r0, r1, g0, g1, b0, b1;
                float tr, tg, tb;
                // Byte and alpha are both in 255ths, so their quotient is the plain colour from 0
                // to 1: 64 at alpha 128 gives 0.5.
                axis(p[0] * inv, r0, r1, tr);
                axis(p[1] * inv, g0, g1, tg);
                axis(p[2] * inv, b0, b1, tb);
                float result[4];
                // The corner number is a bit pattern: 1 stands for the upper red index, 2 for
                // upper green, 4 for upper blue. The blending below relies on this order.
                const Entry* corners[8] = {&at(r0, g0, b0), &at(r1, g0, b0), &at(r0, g1, b0),
                                           &at(r1, g1, b0), &at(r0, g0, b1), &at(r1, g0, b1),
                                           &at(r0, g1, b1), &at(r1, g1, b1)};
                for (int c = 0; c < 4; ++c) {
                    auto v = [&](int i) {
                        const Entry& e = *corners[i];
                        return c == 0 ? e.red : c == 1 ? e.green : c == 2 ? e.blue : e.alpha;
                    };
                    // Eight corners shrink to four along red, to two along green and to one along
                    // blue.
                    const float x00 = v(0) + (v(1) - v(0)) * tr, x10 = v(2) + (v(3) - v(2)) * tr;
                    const float x01 = v(4) + (v(5) - v(4)) * tr, x11 = v(6) + (v(7) - v(6)) * tr;
                    const float y0 = x00 + (x10 - x00) * tg, y1 = x01 + (x11 - x01) * tg;
                    result[c] = y0 + (y1 - y0) * tb;
                }
                // The cube's colour at the pixel's own alpha, kept premultiplied.
                const int alpha = std::clamp(int(std::lround(result[3] * float(a))), 0, 255);
                // Cube colours already carry the cube's alpha, so multiplying by the pixel's alone
                // leaves them premultiplied. The limit is the new alpha rather than 255, because a
                // premultiplied channel may not exceed it. Red 0.5 with cube alpha 1 at pixel
                // alpha 128 gives 64 and 128.
                for (int c = 0; c < 3; ++c)
                    p[c] = uchar(std::clamp(int(std::lround(result[c] * float(a))), 0, alpha));
                p[3] = uchar(alpha);
            }
        }
    };
    // Bands share no rows, so the threads need no lock, and the call returns after the last band,
    // which keeps the captured locals alive long enough.
    parallel::forBands(out.height(), 64, recolourRows);
    return out;
}

// ---- Look-up table

std::optional<XQLut> XQLut::fromData(std::string data) {
    const auto decoded = codecs::decode(data);
    if (!decoded)
        return std::nullopt;
    auto cube = XQColorCube::fromPicture(decoded->pixels);
    if (!cube)
        return std::nullopt;
    XQLut lut;
    // The bytes are moved only now, after decoding has finished with them.
    lut.m_data = std::move(data);
    // Copies of the table share this one cube, which is const and so can be read from several
    // places at once.
    lut.m_filter = std::make_shared<const XQColorCube>(std::move(*cube));
    return lut;
}

std::optional<XQLut> XQLut::fromUrl(const std::filesystem::path& url) {
    auto bytes = readRegularFile(url);
    if (!bytes)
        return std::nullopt;
    return fromData(std::move(*bytes));
}

std::optional<XQCIImage> XQLut::applyTo(const XQCIImage& image) const {
    if (!m_filter)
        return std::nullopt;
    auto recoloured = m_filter->apply(image.pixels);
    if (!recoloured)
        return std::nullopt;
    // Scale 1 and no offset: the picture keeps its extent.
    return XQCIImage{std::move(*recoloured), image.extent};
}

nlohmann::ordered_json XQLut::toJson() const {
    nlohmann::ordered_json j;
    j["data"] = base64Encode(m_data);
    return j;
}

XQLut XQLut::fromJson(const nlohmann::ordered_json& json) {
    const auto text = json.at("data").get<std::string>();
    auto bytes = base64Decode(text);
    if (!bytes)
        throw XQDecodingError("data", "Encountered Data is not valid Base64.");
    XQLut lut;
    // The cube stays unset, so applyTo() gives nothing; passing data() to fromData() yields a
    // working table.
    lut.m_data = std::move(*bytes);
    return lut;
}

// ---- On an image

XQImage::Ptr XQImage::apply(const XQLut& lut) {
    const auto ci = ciImage();
    if (!ci)
        return nullptr;
    const auto recoloured = lut.applyTo(*ci);
    if (!recoloured)
        return nullptr;
    return fromCIImage(*recoloured);
}

XQImage::Ptr XQImage::apply(const std::filesystem::path& lutAtUrl) {
    // The file is read and decoded on every call. For many images, load the table once and use the
    // other overload.
    const auto lut = XQLut::fromUrl(lutAtUrl);
    if (!lut)
        return nullptr;
    return apply(*lut);
}

} // namespace xq
