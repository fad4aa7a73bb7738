/*
 * Makes test pictures in memory, writes them out in several image formats and reads PNGs back for
 * comparison. Samples are held as 16-bit numbers whatever the depth; the PNG, JPEG and TIFF
 * writers turn them into bytes through rowBytes(), while the others narrow them to 8 bits
 * themselves. The PNG, JPEG, TIFF and GIF writers throw when their file cannot be opened, whereas
 * writeHeif() and readPng() report failure by returning false. WebP and BMP files are built in
 * memory first and go out through writeBytes().
 */
#include "Fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gif_lib.h>
#include <iterator>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <random>
#include <stdexcept>
#include <tiffio.h>
#include <webp/encode.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace fixture {

// The generator's seed is fixed, so the same arguments give the same picture on each run and a
// failing test can be repeated. The block covers a share of the picture, not a fixed size: at 100
// × 100 it takes columns 60 to 79 and rows 20 to 49.
Picture photoLike(std::uint32_t width, std::uint32_t height, int channels, int bitDepth) {
    Picture p{width, height, channels, bitDepth, {}};
    p.samples.resize(std::size_t(width) * height * channels);
    const double maxValue = bitDepth == 16 ? 65535.0 : 255.0;
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            const bool block = u > 0.6 && u < 0.8 && v > 0.2 && v < 0.5;
            for (int c = 0; c < channels; ++c) {
                double value;
                // An even channel count (2 or 4) means that the last channel is alpha. The ramp
                // starts above a quarter, so no pixel is fully transparent and its colour always
                // counts.
                if (channels % 2 == 0 && c == channels - 1)
                    value = 0.25 + 0.75 * u; // alpha: a ramp across
                else if (block)
                    value = 0.95;
                else
                    value = 0.5 + 0.35 * std::sin(6.0 * u + 2.0 * c) * std::cos(4.0 * v) + noise(random);
                // The noise has no bound of its own, so the clamp keeps the result within the
                // sample range. The block's 0.95 becomes 242 at 8 bits and 62258 at 16.
                p.at(x, y, c) = std::uint16_t(std::lround(std::clamp(value, 0.0, 1.0) * maxValue));
            }
        }
    }
    return p;
}

// The length of the colour sets the channel count, and its values are taken as they are, in the
// units of bitDepth: full red is 255 at 8 bits but 65535 at 16.
Picture flat(std::uint32_t width, std::uint32_t height, std::vector<std::uint16_t> colour, int bitDepth) {
    Picture p{width, height, int(colour.size()), bitDepth, {}};
    p.samples.reserve(std::size_t(width) * height * colour.size());
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        p.samples.insert(p.samples.end(), colour.begin(), colour.end());
    return p;
}

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Packs row y as interleaved bytes, one or two for each sample. The byte order matters at 16 bits
// only: big-endian turns 0x1234 into 0x12, 0x34, as PNG stores it, and otherwise the machine's own
// order is kept, as libtiff expects from its callers.
std::vector<std::uint8_t> rowBytes(const Picture& p, std::uint32_t y, bool bigEndian) {
    const std::size_t n = std::size_t(p.width) * p.channels;
    std::vector<std::uint8_t> row(n * (p.bitDepth / 8));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t v = p.samples[std::size_t(y) * n + i];
        if (p.bitDepth == 8) {
            row[i] = std::uint8_t(v);
        } else if (bigEndian) {
            row[2 * i] = std::uint8_t(v >> 8);
            row[2 * i + 1] = std::uint8_t(v);
        } else {
            std::memcpy(&row[2 * i], &v, 2);
        }
    }
    return row;
}

// Takes over the profile and closes it, so a caller must not use the handle afterwards. The first
// save has no buffer and only asks for the size; the second fills the bytes.
std::vector<std::uint8_t> saveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> srgbProfile() {
    return saveProfile(cmsCreate_sRGBProfile());
}

std::vector<std::uint8_t> greyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so the curve can go before the profile is
    // saved.
    cmsFreeToneCurve(curve);
    return saveProfile(profile);
}

void writePng(const std::filesystem::path& path, const Picture& p, const PngExtras& extras) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error inside libpng jumps back to this point, so that the structures and the file are
    // released before the exception is thrown.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        fail("png encoder failed");
    }
    png_init_io(png, f);
    png_set_compression_level(png, extras.compression);
    // Indexed by channel count: 3 gives RGB. The first entry only fills the place of zero
    // channels.
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, types[p.channels],
                 extras.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!extras.iccProfile.empty())
        png_set_iCCP(png, info, "test", 0, extras.iccProfile.data(), png_uint_32(extras.iccProfile.size()));
    char key[] = "Comment", text[] = "made by a test", zkey[] = "Description", ikey[] = "Title";
    // Zeroed so that the fields not set below, such as the language of the third entry, are null.
    png_text texts[3] = {};
    if (extras.textAndTime) {
        texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[0].key = key;
        texts[0].text = text;
        texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
        texts[1].key = zkey;
        texts[1].text = text;
        texts[2].compression = PNG_ITXT_COMPRESSION_NONE;
        texts[2].key = ikey;
        texts[2].text = text;
        png_set_text(png, info, texts, 3);
        png_time when{2024, 5, 6, 7, 8, 9};
        png_set_tIME(png, info, &when);
    }
    std::vector<std::uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    if (extras.exif)
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
    // libpng takes the picture as an array of row pointers, so the rows themselves must live until
    // png_write_png() has returned.
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<png_bytep> pointers;
    for (std::uint32_t y = 0; y < p.height; ++y)
        rows.push_back(rowBytes(p, y, true));
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_set_rows(png, info, pointers.data());
    // Writes the header, the rows and the end in one call, so everything meant for the file must
    // be set in info before it.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void writeJpeg(const std::filesystem::path& path, const Picture& p, const JpegExtras& extras) {
    if (p.bitDepth != 8 || (p.channels != 1 && p.channels != 3))
        fail("JPEG holds 8-bit grey or RGB only");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write " + path.string());
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = p.width;
    cinfo.image_height = p.height;
    cinfo.input_components = p.channels;
    cinfo.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, which must therefore be set first. They also
    // reset the quality, so that comes after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, extras.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers belong between the start of compression and the first row; the library accepts
    // them at no other point.
    if (extras.exif) {
        // "Exif\0\0", then a big-endian TIFF header with one IFD entry: Orientation = 6.
        const std::uint8_t exif[] = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                     0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, 6,  0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    if (!extras.iccProfile.empty())
        jpeg_write_icc_profile(&cinfo, extras.iccProfile.data(), unsigned(extras.iccProfile.size()));
    // The library advances next_scanline with each row written, so it serves as both the loop
    // counter and the row number.
    while (cinfo.next_scanline < cinfo.image_height) {
        std::vector<std::uint8_t> row = rowBytes(p, cinfo.next_scanline, true);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Finishing flushes the remaining output to the stream, so the stream is closed last.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

void writeTiff(const std::filesystem::path& path, const Picture& p, int pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        fail("cannot write " + path.string());
    for (int page = 0; page < pages; ++page) {
        // TIFFWriteDirectory() ends a page and begins an empty one, so every tag is set again for
        // each page.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bitDepth);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.channels);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // A picture of 60 rows makes four strips, the last with 12 rows, so readers meet a short
        // final strip too.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        // The photometric tag covers only the grey or RGB channels. The one left over must be
        // declared as alpha, here with colours not multiplied by it.
        if (p.channels == 2 || p.channels == 4) {
            std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (pages > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, pages);
        }
        for (std::uint32_t y = 0; y < p.height; ++y) {
            std::vector<std::uint8_t> row = rowBytes(p, y, false);
            // A reader that took a later page by mistake would show black instead of the picture.
            if (page > 0)
                std::fill(row.begin(), row.end(), 0); // later pages are black
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

void writeWebp(const std::filesystem::path& path, const Picture& p) {
    if (p.bitDepth != 8 || p.channels < 3)
        fail("the WebP fixture holds 8-bit RGB or RGBA");
    // With a depth of 8 each sample is at most 255, so narrowing loses nothing.
    std::vector<std::uint8_t> pixels(p.samples.begin(), p.samples.end());
    std::uint8_t* out = nullptr;
    const int stride = int(p.width) * p.channels;
    // Lossless, so opaque colours can be compared exactly. The encoder allocates the output, which
    // has to be released with WebPFree(), and returns a size of zero on failure.
    const std::size_t size =
        p.channels == 4 ? WebPEncodeLosslessRGBA(pixels.data(), int(p.width), int(p.height), stride, &out)
                        : WebPEncodeLosslessRGB(pixels.data(), int(p.width), int(p.height), stride, &out);
    if (!size)
        fail("webp encoder failed");
    writeBytes(path, std::vector<std::uint8_t>(out, out + size));
    WebPFree(out);
}

// Reads the first three channels as 8-bit values, so the picture needs at least RGB; an alpha
// channel is ignored.
void writeGif(const std::filesystem::path& path, const Picture& p) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        fail("cannot write " + path.string());
    // A 3-3-2 palette: a colour made of full or zero channels survives exactly.
    GifColorType colours[256];
    // The index holds three bits of red, three of green and two of blue, each stretched to 0..255.
    // Index 224 is pure red and index 3 pure blue.
    for (int i = 0; i < 256; ++i)
        colours[i] = GifColorType{GifByteType((i >> 5) * 255 / 7), GifByteType(((i >> 2) & 7) * 255 / 7),
                                  GifByteType((i & 3) * 255 / 3)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // The version is part of the file's first bytes, so it is chosen before the screen descriptor
    // is written.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, int(p.width), int(p.height), 8, 0, map);
    for (int frame = 0; frame < 2; ++frame) {
        EGifPutImageDesc(gif, 0, 0, int(p.width), int(p.height), false, nullptr);
        std::vector<GifPixelType> line(p.width);
        for (std::uint32_t y = 0; y < p.height; ++y) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const int r = p.at(x, y, 0), g = p.at(x, y, 1), b = p.at(x, y, 2);
                // Pure red gives 7 << 5 = 224, which the palette maps back to 255, 0, 0. Other
                // colours are rounded: grey 128 gives index 146, or 145, 145, 170. The second
                // frame is blue all over, which exposes a reader that goes past the first.
                line[x] =
                    frame == 0 ? GifPixelType((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6)) : GifPixelType(3);
            }
            EGifPutLine(gif, line.data(), int(p.width));
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

void writeBmp(const std::filesystem::path& path, const Picture& p) {
    const bool alpha = p.channels == 4;
    const std::uint32_t header = alpha ? 124 : 40;
    // Bitmap rows are padded to a multiple of four bytes: 90 RGB pixels take 270 bytes and are
    // stored in 272. With four bytes per pixel no padding is needed.
    const std::uint32_t stride = alpha ? p.width * 4 : (p.width * 3 + 3) / 4 * 4;
    const std::uint32_t offset = 14 + header;
    std::vector<std::uint8_t> b(offset + std::size_t(stride) * p.height, 0);
    // Bitmap header fields are little-endian, so the lowest byte goes first whatever the machine's
    // order. Bytes not set explicitly stay zero from the vector's construction.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, offset);
    put32(14, header);
    put32(18, p.width);
    // A positive height tells readers that the bottom row is stored first, which the row loop
    // below relies on.
    put32(22, p.height);
    b[26] = 1;
    b[28] = alpha ? 32 : 24;
    put32(30, alpha ? 3 : 0);
    if (alpha) {
        // Masks for red, green, blue and alpha. Read as a little-endian number, a pixel has blue
        // in its lowest byte, which matches the order in which the loop stores the channels.
        put32(54, 0x00FF0000u);
        put32(58, 0x0000FF00u);
        put32(62, 0x000000FFu);
        put32(66, 0xFF000000u);
    }
    for (std::uint32_t y = 0; y < p.height; ++y) {
        // Rows are stored upside down: with 60 rows, y = 0 goes to stored row 59 and y = 59 to
        // stored row 0.
        std::uint8_t* row = b.data() + offset + std::size_t(p.height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            std::uint8_t* px = row + std::size_t(x) * (alpha ? 4 : 3);
            px[0] = std::uint8_t(p.at(x, y, 2));
            px[1] = std::uint8_t(p.at(x, y, 1));
            px[2] = std::uint8_t(p.at(x, y, 0));
            if (alpha)
                px[3] = std::uint8_t(p.at(x, y, 3));
        }
    }
    writeBytes(path, b);
}

// Also returns false when encoding or writing fails, not only when there is no encoder. Three
// channels are read and any alpha is dropped.
bool writeHeif(const std::filesystem::path& path, const Picture& p) {
#ifdef __SANITIZE_ADDRESS__
    // x265 keeps a few internal allocations for the life of the process; they are not ours.
    __lsan::ScopedDisabler x265KeepsItsOwn;
#endif
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(int(p.width), int(p.height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, int(p.width), int(p.height), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                plane[std::size_t(y) * stride + x * 3 + c] = std::uint8_t(p.at(x, y, c));
    // The file is written only if encoding succeeded. The result is kept so that the releases
    // below run in either case.
    const bool ok =
        heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
        heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

// Goes through the file twice: once by hand to list the chunk types, then through libpng for the
// pixels and the profile. A decoding failure leaves the new chunk list in place, so the output is
// meaningful only when this returns true.
bool readPng(const std::filesystem::path& path, PngFile& out) {
    const std::vector<std::uint8_t> bytes = readBytes(path);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        return false;
    out.chunks.clear();
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence 12 bytes
    // beside the data. IHDR with its 13 data bytes starts at 8, so the next chunk starts at 33. A
    // length that leads past the end stops the walk.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length =
            std::uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        out.chunks.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        at += 12 + std::size_t(length);
    }

    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // No transformations, so that the channels and depth reported are those stored in the file,
    // which the tests compare.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    Picture& p = out.picture;
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    p.channels = png_get_channels(png, info);
    p.bitDepth = png_get_bit_depth(png, info);
    png_bytepp rows = png_get_rows(png, info);
    p.samples.resize(std::size_t(p.width) * p.height * p.channels);
    // The rows belong to libpng's structures, so the samples are copied out before those are
    // destroyed. 16-bit samples arrive high byte first: 0x12, 0x34 becomes 0x1234.
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::size_t i = 0; i < std::size_t(p.width) * p.channels; ++i)
            p.samples[std::size_t(y) * p.width * p.channels + i] =
                p.bitDepth == 16 ? std::uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1]) : rows[y][i];
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    // Cleared first, so that a reused PngFile does not keep the profile of an earlier picture when
    // this one has none.
    out.iccProfile.clear();
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength))
        out.iccProfile.assign(profile, profile + profileLength);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// A file that cannot be opened gives an empty vector, which readPng() then refuses as too short
// for a signature.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file that already exists; an empty vector makes an empty file.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace fixture
