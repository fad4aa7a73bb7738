/*
 * Decodes the primary image of a HEIF file through a libheif that is loaded at run time. heifApi()
 * binds the library's functions once, and HeifSource makes all its calls through that table.
 * open() reads the file into memory and fills in the size, depth and colour profile without
 * decoding any pixels. The first readRows() decodes the whole picture into the buffer of
 * BufferedSource, stretches deep samples to 16 bits, and from then on the base class hands out the
 * rows.
 */
#include "ImageSource.h"
#include "LazyLibrary.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>

namespace pictrim {
namespace {

// The libheif entry points the decoder uses, bound when the first HEIF file comes.
struct HeifApi {
    // Each pointer takes its type from the library header, so a call through it is checked like a
    // direct one. The leading :: names the library's function and not the member of the same name,
    // and decltype alone creates no link to it.
    decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
    decltype(&::heif_context_free) heif_context_free = nullptr;
    decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle = nullptr;
    decltype(&::heif_context_read_from_memory_without_copy) heif_context_read_from_memory_without_copy =
        nullptr;
    decltype(&::heif_decode_image) heif_decode_image = nullptr;
    decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
    decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
    decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
    decltype(&::heif_image_handle_get_color_profile_type) heif_image_handle_get_color_profile_type = nullptr;
    decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
    decltype(&::heif_image_handle_get_luma_bits_per_pixel) heif_image_handle_get_luma_bits_per_pixel =
        nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile) heif_image_handle_get_raw_color_profile = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile_size) heif_image_handle_get_raw_color_profile_size =
        nullptr;
    decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) heif_image_handle_has_alpha_channel = nullptr;
    decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
    decltype(&::heif_image_release) heif_image_release = nullptr;
    // Stops at the first function that can't be bound and returns false. The table may then be
    // half filled, so it must not be used; heifApi() sees to that by returning null. The library
    // object is static because the bound pointers are used long after this call.
    bool load() {
        static const LazyLibrary library(PICTRIM_LIBHEIF_SONAME);
        return library.bind(heif_context_alloc, "heif_context_alloc") &&
               library.bind(heif_context_free, "heif_context_free") &&
               library.bind(heif_context_get_primary_image_handle, "heif_context_get_primary_image_handle") &&
               library.bind(heif_context_read_from_memory_without_copy,
                            "heif_context_read_from_memory_without_copy") &&
               library.bind(heif_decode_image, "heif_decode_image") &&
               library.bind(heif_image_get_height, "heif_image_get_height") &&
               library.bind(heif_image_get_plane_readonly, "heif_image_get_plane_readonly") &&
               library.bind(heif_image_get_width, "heif_image_get_width") &&
               library.bind(heif_image_handle_get_color_profile_type,
                            "heif_image_handle_get_color_profile_type") &&
               library.bind(heif_image_handle_get_height, "heif_image_handle_get_height") &&
               library.bind(heif_image_handle_get_luma_bits_per_pixel,
                            "heif_image_handle_get_luma_bits_per_pixel") &&
               library.bind(heif_image_handle_get_raw_color_profile,
                            "heif_image_handle_get_raw_color_profile") &&
               library.bind(heif_image_handle_get_raw_color_profile_size,
                            "heif_image_handle_get_raw_color_profile_size") &&
               library.bind(heif_image_handle_get_width, "heif_image_handle_get_width") &&
               library.bind(heif_image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel") &&
               library.bind(heif_image_handle_release, "heif_image_handle_release") &&
               library.bind(heif_image_release, "heif_image_release");
    }
};

// Loading is tried once per process and its outcome kept: after a failure each later call gets
// null and each HEIF file is refused. The order of the two statics matters, as load() fills the
// table declared before it.
const HeifApi* heifApi() {
    static HeifApi api;
    static const bool ok = api.load();
    return ok ? &api : nullptr;
}

class HeifSource final : public BufferedSource {
public:
    // The handle goes before the context it came from. Both go before m_file, since members are
    // destroyed only after this body has run, so the context never outlives the bytes it reads.
    ~HeifSource() override {
        if (m_handle)
            m_api->heif_image_handle_release(m_handle);
        if (m_context)
            m_api->heif_context_free(m_context);
    }

    // A failed step simply returns: whatever was acquired by then is in a member, and the
    // destructor releases it.
    bool open(int fd) {
        m_api = heifApi();
        if (!m_api)
            return false;
        m_context = m_api->heif_context_alloc();
        if (!m_context)
            return false;
        // The file is held in memory for as long as the context reads from it.
        if (!readFile(fd, m_file))
            return false;
        // The context keeps pointing into m_file, so from here on that vector must not be resized,
        // replaced or cleared.
        if (m_api
                ->heif_context_read_from_memory_without_copy(m_context, m_file.data(), m_file.size(), nullptr)
                .code != heif_error_Ok)
            return false;
        if (m_api->heif_context_get_primary_image_handle(m_context, &m_handle).code != heif_error_Ok)
            return false;
        const int width = m_api->heif_image_handle_get_width(m_handle);
        const int height = m_api->heif_image_handle_get_height(m_handle);
        // The sign is tested first, because a negative size would turn into a huge one when
        // converted to unsigned.
        if (width <= 0 || height <= 0 || !dimensionsAllowed(std::uint64_t(width), std::uint64_t(height)))
            return false;
        m_info.width = std::uint32_t(width);
        m_info.height = std::uint32_t(height);
        m_info.channels = m_api->heif_image_handle_has_alpha_channel(m_handle) ? 4 : 3;
        m_sourceBits = m_api->heif_image_handle_get_luma_bits_per_pixel(m_handle);
        // A 10-bit picture goes out with 16 bits a sample, and one of 8 bits or fewer with 8.
        // m_sourceBits keeps the real depth for widenTo16Bits().
        m_info.bitDepth = m_sourceBits > 8 ? 16 : 8;
        // libheif decodes the whole picture: its planes (up to three full ones), their
        // interleaved conversion, and the copy handed on, beside the file itself.
        const std::uint64_t sampleBytes = std::uint64_t(m_info.bitDepth / 8);
        const std::uint64_t pixels = std::uint64_t(m_info.width) * m_info.height;
        // For 4000x3000 pixels in 8-bit RGB this is 12,000,000 x 1 x (3 + 2 x 3), or 108,000,000
        // bytes, plus the file. The test comes before any decoding, so a picture that is too large
        // is refused while little is allocated.
        if (!withinBudget(m_file.size() + pixels * sampleBytes * (3 + 2 * std::uint64_t(m_info.channels))))
            return false;
        // Only these two types carry raw ICC bytes. A profile that is empty or can't be read is
        // dropped and the picture is still decoded.
        const heif_color_profile_type profile = m_api->heif_image_handle_get_color_profile_type(m_handle);
        if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
            const std::size_t size = m_api->heif_image_handle_get_raw_color_profile_size(m_handle);
            m_info.iccProfile.resize(size);
            if (size == 0 ||
                m_api->heif_image_handle_get_raw_color_profile(m_handle, m_info.iccProfile.data()).code !=
                    heif_error_Ok)
                m_info.iccProfile.clear();
        }
        m_decodedWidth = m_info.width;
        m_decodedHeight = m_info.height;
        return true;
    }

    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        // Decoding waits for the first rows, so a caller that only wants the picture's info
        // doesn't pay for it.
        if (!m_decoded) {
            m_decoded = true;
            if (!decode())
                return false;
        }
        return BufferedSource::readRows(dst, stride, count);
    }

private:
    bool decode() {
        const bool alpha = m_info.channels == 4;
        heif_chroma chroma;
        // The interleaved layouts put all channels in one plane in the order the output rows use,
        // with two bytes a sample when the depth is 16.
        if (m_info.bitDepth == 16)
            chroma = alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
        else
            chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
        heif_image* image = nullptr;
        if (m_api->heif_decode_image(m_handle, &image, heif_colorspace_RGB, chroma, nullptr).code !=
            heif_error_Ok)
            return false;
        // From here on there is an image to release, so the checks set a flag and share one exit
        // instead of returning early.
        bool ok = false;
        int planeStride = 0;
        const std::uint8_t* plane =
            m_api->heif_image_get_plane_readonly(image, heif_channel_interleaved, &planeStride);
        // The decoded image has to match the size announced by open(), and its rows must be at
        // least as long as ours, or the copy below would run past the plane. The pixel buffer is
        // allocated last, once the rest has passed.
        if (plane && m_api->heif_image_get_width(image, heif_channel_interleaved) == int(m_info.width) &&
            m_api->heif_image_get_height(image, heif_channel_interleaved) == int(m_info.height) &&
            std::size_t(planeStride) >= m_info.rowBytes() && allocatePixels()) {
            const std::size_t rowBytes = m_info.rowBytes();
            // Copied row by row because the plane's rows may be padded: 101 RGB pixels take 303
            // bytes, and with a stride of 304 one byte is skipped after each row.
            for (std::uint32_t y = 0; y < m_info.height; ++y)
                std::memcpy(m_pixels.data() + y * rowBytes, plane + std::size_t(y) * std::size_t(planeStride),
                            rowBytes);
            if (m_info.bitDepth == 16)
                widenTo16Bits();
            ok = true;
        }
        // The plane belongs to the image, so this must come after the copy.
        m_api->heif_image_release(image);
        return ok;
    }

    // 10- and 12-bit samples arrive right-aligned; stretch them over the full 16-bit range so
    // that white stays white in the output.
    void widenTo16Bits() {
        const int bits = m_sourceBits;
        // 16-bit samples already fill the range, and 8-bit pictures don't use 16-bit samples.
        if (bits >= 16 || bits <= 8)
            return;
        // The largest value the source depth can hold, such as 1023 for 10 bits.
        const unsigned maxIn = (1u << bits) - 1u;
        const std::size_t count = m_pixels.size() / 2;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t v;
            std::memcpy(&v, m_pixels.data() + 2 * i, 2); // little-endian host assumed by the _LE chroma
            // Scales with rounding: at 10 bits 1023 becomes 65535 and 512 becomes 32800. The clamp
            // keeps a stray larger value from wrapping in 16 bits, and even at 15 bits the product
            // fits in 32 bits.
            v = std::uint16_t((std::min<unsigned>(v, maxIn) * 65535u + maxIn / 2) / maxIn);
            std::memcpy(m_pixels.data() + 2 * i, &v, 2);
        }
    }

    // Points to the static table in heifApi() and is not owned. It is set before the context or
    // the handle, so the destructor can rely on it.
    const HeifApi* m_api = nullptr;
    std::vector<std::uint8_t> m_file;
    heif_context* m_context = nullptr;
    heif_image_handle* m_handle = nullptr;
    int m_sourceBits = 8;
    bool m_decoded = false;
};

} // namespace

std::unique_ptr<ImageSource> openHeif(int fd) {
    auto source = std::make_unique<HeifSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
