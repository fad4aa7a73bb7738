#pragma once

#include <cstring>
#include <string_view>

namespace xq {

// The raster formats the system reads from outside (a shop, a file the user drops, a cache),
// told by the bytes themselves, never by a name or a reader's guess. Each name is the Qt image
// reader's format name, "heif" for HEIF/AVIF (read through libheif). A reader that can follow
// references out of the file (SVG naming a local file or a pipe in <image>) is never among them:
// bytes of any other kind give nothing and are not decoded at all.
inline const char* rasterImageFormat(std::string_view bytes) {
    const auto starts = [&](std::string_view magic, size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
    };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv))
        return "png";
    if (starts("\xFF\xD8\xFF"sv))
        return "jpeg";
    if (starts("GIF87a"sv) || starts("GIF89a"sv))
        return "gif";
    if (starts("RIFF"sv) && starts("WEBP"sv, 8))
        return "webp";
    if (starts("II*\0"sv) || starts("MM\0*"sv))
        return "tiff";
    if (starts("BM"sv) && bytes.size() >= 26)
        return "bmp";
    // Favicons: an icon directory of type 1 with at least one image.
    if (starts("\0\0\1\0"sv) && bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0))
        return "ico";
    // ISO base media: a "ftyp" box whose brand is a HEIF or AVIF one.
    if (starts("ftyp"sv, 4) && bytes.size() >= 12) {
        const std::string_view brand = bytes.substr(8, 4);
        for (const std::string_view heif : {"heic"sv, "heix"sv, "hevc"sv, "hevx"sv, "heim"sv, "heis"sv,
                                            "mif1"sv, "msf1"sv, "avif"sv, "avis"sv})
            if (brand == heif)
                return "heif";
    }
    return nullptr;
}

} // namespace xq
