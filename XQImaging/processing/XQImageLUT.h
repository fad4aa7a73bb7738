#pragma once

#include "XQImage.h"

#include <QImage>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

// A colour cube of dimension N: N³ entries of red, green, blue and alpha (0 to 1, colour
// premultiplied by alpha), red varying fastest, then green, then blue. Each pixel's colour is
// looked up with trilinear interpolation between the eight neighbouring entries.
class XQColorCube {
public:
    struct Entry {
        float red, green, blue, alpha;
    };

    // Nothing when N is below 2 or the entries are not N³.
    static std::optional<XQColorCube> make(int dimension, std::vector<Entry> entries);
    // The cube a LUT picture holds: N = its width, N × N² pixels read row by row from the top
    // (red along a row, green from one row to the next, blue from one N-row band to the next).
    // Nothing for a picture of any other shape.
    static std::optional<XQColorCube> fromPicture(const QImage& picture);

    int dimension() const { return m_dimension; }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Each pixel's colour (read without its alpha) replaced by the cube's; the pixel keeps its
    // alpha. Nothing for an empty picture. The result is premultiplied RGBA8888.
    std::optional<QImage> apply(const QImage& picture) const;

private:
    int m_dimension = 0;
    std::vector<Entry> m_entries;
};

// A colour look-up table: the bytes of its picture file and the cube built from them. The coded
// form {"data": Base64 of the bytes} carries no cube: a decoded table applies nothing until it is
// built again from its bytes.
class XQLut {
public:
    // Nothing when the file cannot be read or is no LUT picture.
    static std::optional<XQLut> fromUrl(const std::filesystem::path& url);
    // Nothing when the bytes are no picture or the picture is no colour cube.
    static std::optional<XQLut> fromData(std::string data);

    const std::string& data() const { return m_data; }
    void setData(std::string data) { m_data = std::move(data); }
    // The cube; none after decoding.
    const std::shared_ptr<const XQColorCube>& filter() const { return m_filter; }

    // The picture recoloured through the cube; nothing without one.
    std::optional<XQCIImage> applyTo(const XQCIImage& image) const;

    nlohmann::ordered_json toJson() const;
    // Throws nlohmann's errors for a missing "data" or a wrong kind, XQDecodingError for text that
    // is no Base64.
    static XQLut fromJson(const nlohmann::ordered_json& json);

private:
    std::string m_data;
    std::shared_ptr<const XQColorCube> m_filter;
};

} // namespace xq
