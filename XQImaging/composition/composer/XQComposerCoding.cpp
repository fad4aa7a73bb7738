/*
 * Converts a composer document, with its nested layers, guides and search pairs, to nlohmann JSON
 * and back. The conversion pairs made by the macro at the end are the way in: they call the read
 * and write overloads, and each nested record goes through its own pair again, so the two recurse
 * down the tree. Layer text and guides fall back to defaults key by key, while the other records
 * fail on the first bad key with an error that says where it was. A writer that throws leaves the
 * target JSON value as it was.
 */
#include "XQComposer.h"
#include "XQId.h"

#include <cmath>

namespace xq {

namespace {

using Layer = XQComposer::Layer;

// Readers of one required key of a strict record: absent, null or of another kind fails with
// nlohmann's own errors (out_of_range for a missing key, type_error for a wrong kind).
template <class Json> const Json& required(const Json& j, const char* key) {
    // Tested before at(), which would report a wrong container with its own error 304; this keeps
    // the 302 wording of the other kind errors here.
    if (!j.is_object())
        throw nlohmann::json::type_error::create(
            302, "type must be object, but is " + std::string(j.type_name()), &j);
    // A key that holds null passes this point and is returned like any other value; the kind check
    // in the caller is what rejects it. The reference points into j, so it lasts no longer than j
    // does.
    return j.at(key);
}

// Puts the key before nlohmann's usual wording, so a text under "ratio" reads as "ratio: type must
// be number, but is string".
template <class Json> [[noreturn]] void wrongKind(const Json& v, const char* key, const char* kind) {
    throw nlohmann::json::type_error::create(
        302, std::string(key) + ": type must be " + kind + ", but is " + std::string(v.type_name()), &v);
}

template <class Json> double number(const Json& j, const char* key) {
    const Json& v = required(j, key);
    // is_number covers integers as well as floating point, so 2 reads as 2.0, while "2" and true
    // both fail.
    if (!v.is_number())
        wrongKind(v, key, "number");
    return v.template get<double>();
}

template <class Json> std::string text(const Json& j, const char* key) {
    const Json& v = required(j, key);
    if (!v.is_string())
        wrongKind(v, key, "string");
    return v.template get<std::string>();
}

template <class Json> bool boolean(const Json& j, const char* key) {
    const Json& v = required(j, key);
    // Only true and false pass; 0 and 1 are numbers in JSON and fail here.
    if (!v.is_boolean())
        wrongKind(v, key, "boolean");
    return v.template get<bool>();
}

// Reads a nested record or an enumeration; its error names the key it was read for, so that a
// failure deep in a document still says where ("transform: 'y' not found").
template <class T, class Json> T value(const Json& j, const char* key) {
    const Json& v = required(j, key);
    try {
        // For the record types of this code, get<T>() calls from_json, which calls the matching
        // read overload; that one may call value again for its own nested keys.
        return v.template get<T>();
    } catch (const nlohmann::json::exception& e) {
        std::string message = e.what();
        // nlohmann puts a prefix such as "[json.exception.out_of_range.403] " before each message,
        // and create() below adds it again. Cutting it here keeps a single prefix however deep the
        // nesting: a scale without "y" becomes "scale: key 'y' not found" and then "transform:
        // scale: key 'y' not found".
        if (const auto end = message.find("] ");
            message.starts_with("[json.exception.") && end != std::string::npos)
            message.erase(0, end + 2);
        message = std::string(key) + ": " + message;
        // Thrown again as the class it came as, with its id, so a caller can still tell a missing
        // key from a wrong kind. Every other class, such as the empty URL error 501, goes on as
        // other_error.
        if (dynamic_cast<const nlohmann::json::out_of_range*>(&e))
            throw nlohmann::json::out_of_range::create(e.id, message, &v);
        if (dynamic_cast<const nlohmann::json::type_error*>(&e))
            throw nlohmann::json::type_error::create(e.id, message, &v);
        throw nlohmann::json::other_error::create(e.id, message, &v);
    }
}

// An optional text: absent or null gives none; any other kind fails.
template <class Json> std::optional<std::string> optionalText(const Json& j, const char* key) {
    // find() on something that is not an object just returns end(), so without this test a wrong
    // record would pass as one with no text.
    if (!j.is_object())
        throw nlohmann::json::type_error::create(
            302, "type must be object, but is " + std::string(j.type_name()), &j);
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongKind(*it, key, "string");
    // An empty text counts as present and is returned as such; a reader that cannot accept one has
    // to test for it, as the one for "url" does.
    return it->template get<std::string>();
}

// JSON has no form for an infinite or undefined number (nlohmann would write null, which no
// reader takes back), so such a value cannot be written at all: the writer's error keeps whatever
// was saved before.
double finite(double v, const char* key) {
    if (!std::isfinite(v))
        throw nlohmann::json::other_error::create(
            599, std::string(key) + ": a number that is not finite cannot be written", nullptr);
    return v;
}

// Lenient readers of one key: anything unreadable gives nothing and the caller's default.
template <class Json> const Json* lenientKey(const Json& j, const char* key) {
    // On a value that is not an object find() gives end(), so every key would look absent. The
    // lenient readers therefore test for an object themselves before they ask for keys.
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

template <class T, class Json> std::optional<T> lenient(const Json& j, const char* key) {
    const Json* v = lenientKey(j, key);
    if (!v)
        return std::nullopt;
    // The plain kinds are tested by type, so a wrong one gives nothing without an exception being
    // thrown and caught. Only the remaining types, such as fonts and colours, need the try block
    // below.
    if constexpr (XQPickerable<T>) {
        return pickerableFromJson<T>(*v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v->is_string() ? std::optional(v->template get<std::string>()) : std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
        return v->is_number() ? std::optional(v->template get<double>()) : std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        return v->is_boolean() ? std::optional(v->template get<bool>()) : std::nullopt;
    } else {
        try {
            return v->template get<T>();
        } catch (const nlohmann::json::exception&) {
            // A failure anywhere inside the value drops it whole, so the caller gets a complete
            // value or its default, not a half-read one.
            return std::nullopt;
        }
    }
}

// Writers, keys in their fixed order.

template <class Json> void write(Json& j, const XQComposer::Layer::Transform::Scale& s) {
    // The order of the assignments shows only in ordered_json, which keeps keys as inserted; plain
    // nlohmann::json sorts them by name.
    j = Json::object();
    j["x"] = finite(s.x, "x");
    j["y"] = finite(s.y, "y");
}

template <class Json> void write(Json& j, const Layer::Transform& t) {
    j = Json::object();
    j["location"] = Json::array({finite(t.location.x, "location"), finite(t.location.y, "location")});
    // Goes through the to_json of Scale, so a scale that is not finite throws from here and ends
    // the whole write.
    j["scale"] = t.scale;
    j["rotation"] = finite(t.rotation, "rotation");
    j["opacity"] = finite(t.opacity, "opacity");
}

template <class Json> void write(Json& j, const Layer::Image::ResourceAccess& r) {
    // The empty object matters when none of the three ids is set: left as null, the value would be
    // refused by the reader, which accepts absent keys but not a missing record.
    j = Json::object();
    if (r.url)
        j["url"] = *r.url;
    if (r.shareAppId)
        j["shareAppId"] = *r.shareAppId;
    if (r.ingestedId)
        j["ingestedId"] = *r.ingestedId;
}

template <class Json> void write(Json& j, const Layer::Image& image) {
    j = Json::object();
    j["type"] = image.type;
    j["ratio"] = finite(image.ratio, "ratio");
    j["resourceAccess"] = image.resourceAccess;
}

template <class Json> void write(Json& j, const Layer::Shape::Style& s) {
    j = Json::object();
    j["strokeWidth"] = finite(s.strokeWidth, "strokeWidth");
    j["fill"] = s.fill;
    j["fillStyle"] = s.fillStyle;
    j["fillColor"] = s.fillColor;
}

template <class Json> void write(Json& j, const Layer::Shape& s) {
    j = Json::object();
    j["type"] = s.type;
    j["style"] = s.style;
}

// Checks all four channels before a colour is handed to its own conversion; the error names the
// key of the colour, not the channel.
void checkColor(const XQColor& c, const char* key) {
    for (const double v : {c.red, c.green, c.blue, c.alpha})
        finite(v, key);
}

template <class Json> void write(Json& j, const Layer::Text& t) {
    j = Json::object();
    j["text"] = t.text;
    // Of the font only the size is checked here, and a bad one is reported under "font".
    finite(t.font.size, "font");
    j["font"] = t.font;
    j["alignment"] = t.alignment;
    checkColor(t.color, "color");
    j["color"] = t.color;
}

template <class Json> void write(Json& j, const Layer& l) {
    j = Json::object();
    j["id"] = l.id;
    j["layerType"] = l.layerType;
    // Image, shape and text are all written whatever the layer type is, because the reader
    // requires all three keys in every layer.
    j["image"] = l.image;
    checkColor(l.shape.style.fillColor, "fillColor");
    j["shape"] = l.shape;
    j["text"] = l.text;
    j["transform"] = l.transform;
}

template <class Json> void write(Json& j, const XQComposer::Guide& g) {
    j = Json::object();
    j["id"] = g.id;
    j["orientation"] = g.orientation;
    j["location"] = finite(g.location, "location");
    j["intrinsic"] = g.intrinsic;
}

template <class Json> void write(Json& j, const XQComposer& c) {
    j = Json::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["ratio"] = finite(c.ratio, "ratio");
    j["layerList"] = c.layerList;
    // The underscore at the end belongs to the stored key. The reader asks for the same spelling,
    // so changing either side alone makes saved documents unreadable.
    j["guideList_"] = c.guideList_;
    checkColor(c.bgColor, "bgColor");
    j["bgColor"] = c.bgColor;
    j["shouldBeDeleted"] = c.shouldBeDeleted;
    // No selection is stored as no key at all, which optionalText reads back as none.
    if (c.selectedLayerId)
        j["selectedLayerId"] = *c.selectedLayerId;
}

template <class Json> void write(Json& j, const XQComposer::SearchAndReplace& p) {
    j = Json::object();
    j["search"] = p.search;
    j["replace"] = p.replace;
}

// Readers.

template <class Json> void read(const Json& j, Layer::Transform::Scale& s) {
    s.x = number(j, "x");
    s.y = number(j, "y");
}

template <class Json> void read(const Json& j, Layer::Transform& t) {
    // A point is a list of two numbers, x then y; further elements are ignored.
    const Json& location = required(j, "location");
    if (!location.is_array())
        wrongKind(location, "location", "array");
    // Must come before the indexing below, since operator[] on a constant array does not check its
    // bounds. A list of one number fails here with 401.
    if (location.size() < 2)
        throw nlohmann::json::out_of_range::create(401, "location: a point needs two numbers", &location);
    for (size_t i = 0; i < 2; ++i)
        if (!location[i].is_number())
            wrongKind(location[i], "location", "number");
    t.location = CGPoint(location[0].template get<double>(), location[1].template get<double>());
    t.scale = value<Layer::Transform::Scale>(j, "scale");
    t.rotation = number(j, "rotation");
    t.opacity = number(j, "opacity");
}

template <class Json> void read(const Json& j, Layer::Image::ResourceAccess& r) {
    r.url = optionalText(j, "url");
    // A URL cannot be empty.
    if (r.url && r.url->empty())
        throw nlohmann::json::other_error::create(501, "url: an empty text is not a URL", &j);
    r.shareAppId = optionalText(j, "shareAppId");
    r.ingestedId = optionalText(j, "ingestedId");
}

template <class Json> void read(const Json& j, Layer::Image& image) {
    image.type = value<Layer::Image::ImageType>(j, "type");
    image.ratio = number(j, "ratio");
    image.resourceAccess = value<Layer::Image::ResourceAccess>(j, "resourceAccess");
}

template <class Json> void read(const Json& j, Layer::Shape::Style& s) {
    s.strokeWidth = number(j, "strokeWidth");
    s.fill = boolean(j, "fill");
    s.fillStyle = value<Layer::Shape::Style::FillStyle>(j, "fillStyle");
    s.fillColor = value<XQColor>(j, "fillColor");
}

template <class Json> void read(const Json& j, Layer::Shape& s) {
    s.type = value<Layer::Shape::ShapeType>(j, "type");
    s.style = value<Layer::Shape::Style>(j, "style");
}

// Lenient: only a value that is not a keyed record fails.
template <class Json> void read(const Json& j, Layer::Text& t) {
    if (!j.is_object())
        throw nlohmann::json::type_error::create(
            302, "type must be object, but is " + std::string(j.type_name()), &j);
    // Each key falls back on its own: {"text": "Hi", "font": null} gives "Hi" in Courier 12,
    // aligned left and pure white.
    t.text = lenient<std::string>(j, "text").value_or("");
    t.font = lenient<XQFont::Font>(j, "font").value_or(XQFont::Font::courier(12));
    t.alignment = lenient<Layer::Text::Alignment>(j, "alignment").value_or(Layer::Text::Alignment::left);
    t.color = lenient<XQColor>(j, "color").value_or(XQColor::pureWhite());
}

template <class Json> void read(const Json& j, Layer& l) {
    l.id = text(j, "id");
    l.layerType = value<Layer::LayerType>(j, "layerType");
    // The parts the layer type does not use are still required. That includes the leniently read
    // text: its key must be there and hold an object, though that object may be empty.
    l.image = value<Layer::Image>(j, "image");
    l.shape = value<Layer::Shape>(j, "shape");
    l.text = value<Layer::Text>(j, "text");
    l.transform = value<Layer::Transform>(j, "transform");
}

// Lenient: only a value that is not a keyed record fails.
template <class Json> void read(const Json& j, XQComposer::Guide& g) {
    if (!j.is_object())
        throw nlohmann::json::type_error::create(
            302, "type must be object, but is " + std::string(j.type_name()), &j);
    // A guide saved without a usable id gets a fresh one at each read, so reading the same
    // document twice gives that guide two different ids.
    auto id = lenient<std::string>(j, "id");
    g.id = id ? std::move(*id) : XQId::newId();
    g.orientation = lenient<XQComposer::Guide::Orientation>(j, "orientation")
                        .value_or(XQComposer::Guide::Orientation::horizontal);
    g.location = lenient<double>(j, "location").value_or(0.0);
    g.intrinsic = lenient<bool>(j, "intrinsic").value_or(false);
}

template <class Json> void read(const Json& j, XQComposer& c) {
    c.id = text(j, "id");
    c.name = text(j, "name");
    c.ratio = number(j, "ratio");
    const Json& layers = required(j, "layerList");
    if (!layers.is_array())
        wrongKind(layers, "layerList", "array");
    // The elements are read one by one through from_json, and the first bad layer fails the whole
    // document instead of being skipped.
    c.layerList = value<std::vector<Layer>>(j, "layerList");
    const Json& guides = required(j, "guideList_");
    if (!guides.is_array())
        wrongKind(guides, "guideList_", "array");
    c.guideList_ = value<std::vector<XQComposer::Guide>>(j, "guideList_");
    c.bgColor = value<XQColor>(j, "bgColor");
    c.shouldBeDeleted = boolean(j, "shouldBeDeleted");
    // Kept as read; it is not compared with the ids in layerList, so code that uses it has to cope
    // with finding no such layer.
    c.selectedLayerId = optionalText(j, "selectedLayerId");
}

template <class Json> void read(const Json& j, XQComposer::SearchAndReplace& p) {
    // Both keys must be there, but either text may be empty.
    p.search = text(j, "search");
    p.replace = text(j, "replace");
}

} // namespace

// A writer that throws (a number JSON cannot hold) may leave its target half built. The target
// of a conversion is a value under construction, which nlohmann never destroys when the
// conversion throws, so every writer fills a local value and moves it in only when complete.
namespace {
template <class Json, class Type> void writeWhole(Json& j, const Type& value) {
    Json whole;
    // Picks the write overload by type; if it throws, j has not been touched yet and only the
    // local value is lost.
    write(whole, value);
    j = std::move(whole);
}
} // namespace

// Defines the four functions nlohmann looks up by argument type, for the sorted and the ordered
// JSON class. They have to stand in namespace xq itself, outside the unnamed one, to be found from
// other source files. Reading goes straight into the given value, so a failed from_json can leave
// it partly filled; get<T>() avoids this by reading into a value of its own.
#define XQ_COMPOSER_CODED_FORM(Type)                                                                         \
    void to_json(nlohmann::json& j, const Type& value) {                                                     \
        writeWhole(j, value);                                                                                \
    }                                                                                                        \
    void to_json(nlohmann::ordered_json& j, const Type& value) {                                             \
        writeWhole(j, value);                                                                                \
    }                                                                                                        \
    void from_json(const nlohmann::json& j, Type& value) {                                                   \
        read(j, value);                                                                                      \
    }                                                                                                        \
    void from_json(const nlohmann::ordered_json& j, Type& value) {                                           \
        read(j, value);                                                                                      \
    }

// Nested types are listed too, since their parents convert them through these same functions. A
// new record type needs its read and write overloads above and a line here.
XQ_COMPOSER_CODED_FORM(XQComposer)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Image)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Image::ResourceAccess)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Shape)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Shape::Style)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Text)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Transform)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Transform::Scale)
XQ_COMPOSER_CODED_FORM(XQComposer::Guide)
XQ_COMPOSER_CODED_FORM(XQComposer::SearchAndReplace)

} // namespace xq
