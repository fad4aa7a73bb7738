/*
 * Checks the JSON form of a composer document in both directions, starting from one text that
 * fills in nearly all its fields. Reading that text and writing it again must give the same
 * characters, which settles key order and number format as well as values. A table then replaces
 * or removes one key at a time in a fresh copy and says whether reading fails, and with which
 * words, or what value the field falls back to. It shows two manners of reading: the document, its
 * layers, images and shapes are strict, while text payloads and guides replace a bad key with a
 * default. The remaining tests cover generated guide ids, numbers that JSON cannot hold, and
 * search-and-replace pairs.
 */
#include "XQComposer.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using xq::XQComposer;
using Layer = XQComposer::Layer;
using Json = nlohmann::ordered_json;

namespace {

// A document with every field away from its default, in the written key order.
const char* const kDocument =
    R"({"id":"D1","name":"Poster","ratio":1.5,"layerList":[{"id":"L1","layerType":"text",)"
    R"("image":{"type":"url","ratio":1.5,"resourceAccess":{"url":"https://example.com/a.png","shareAppId":"s1"}},)"
    R"("shape":{"type":"circle","style":{"strokeWidth":2.0,"fill":false,"fillStyle":"color",)"
    R"("fillColor":{"red":1.0,"green":0.0,"blue":0.0,"alpha":1.0}}},)"
    R"("text":{"text":"Hi","font":{"name":"Helvetica","size":20.0},"alignment":"center",)"
    R"("color":{"red":0.0,"green":0.0,"blue":1.0,"alpha":0.5}},)"
    R"("transform":{"location":[0.1,-0.2],"scale":{"x":2.0,"y":3.0},"rotation":45.0,"opacity":0.5}}],)"
    R"("guideList_":[{"id":"G1","orientation":"vertical","location":0.25,"intrinsic":true}],)"
    R"("bgColor":{"red":0.5,"green":0.5,"blue":0.5,"alpha":1.0},"shouldBeDeleted":true,"selectedLayerId":"L1"})";

// Uses at(), so a document that lost its layer ends the test with an exception instead of reading
// past the end of the list.
const Layer::Text& text0(const XQComposer& c) {
    return c.layerList.at(0).text;
}

} // namespace

// The comparison is on text, not on parsed values: ordered_json keeps keys in the order they were
// inserted, so a field written in another place fails here even when its value is right.
TEST(ComposerCoding, WrittenReadAndWrittenAgainGivesTheSameText) {
    const auto document = Json::parse(kDocument).get<XQComposer>();
    EXPECT_EQ(document.id, "D1");
    EXPECT_EQ(document.layerList.at(0).layerType, Layer::LayerType::text);
    EXPECT_EQ(document.layerList.at(0).transform.location, xq::CGPoint(0.1, -0.2));
    EXPECT_EQ(document.layerList.at(0).image.resourceAccess.url, "https://example.com/a.png");
    // The text has no "ingestedId". It must read as no value, and the comparison of the dumps
    // below shows that it is not written back as null either.
    EXPECT_FALSE(document.layerList.at(0).image.resourceAccess.ingestedId);
    EXPECT_EQ(document.guideList_.at(0).orientation, XQComposer::Guide::Orientation::vertical);
    EXPECT_EQ(document.selectedLayerId, "L1");
    EXPECT_EQ(Json(document).dump(), kDocument);
    // The unordered form reads the same.
    EXPECT_EQ(Json(nlohmann::json::parse(kDocument).get<XQComposer>()).dump(), kDocument);

    // A new document and a default layer survive the trip too.
    XQComposer fresh;
    // The layer is built with its defaults and then read strictly, so a default that the writer
    // leaves out or the reader refuses shows up in the next lines.
    fresh.layerList.emplace_back();
    const std::string written = Json(fresh).dump();
    EXPECT_EQ(Json(Json::parse(written).get<XQComposer>()).dump(), written);
    // With no selection the key is left out altogether. The table below shows that a reader takes
    // an absent key and a null alike, but only the first is ever written here.
    EXPECT_EQ(written.find("selectedLayerId"), std::string::npos);
}

// Each row makes one change to the document text. A strict key must fail with an error naming the
// key or the refused value; a lenient or optional one must read, and the row's check looks at the
// field and sometimes at its neighbours.
TEST(ComposerCoding, EachKeyReadsStrictlyOrLenientlyAsItsRecordSays) {
    struct Row {
        const char* path;        // JSON pointer into kDocument
        const char* replacement; // the value put there; nullptr removes the key
        const char* failsWith;   // a part of the error; nullptr when the document reads
        // Empty by default, so rows that expect a failure can leave it out. The loop tests it
        // before the call, because calling an empty std::function throws.
        std::function<void(const XQComposer&)> check = {};
    };
    const Row rows[] = {
        // The document.
        {"/selectedLayerId", nullptr, nullptr, [](auto& c) { EXPECT_FALSE(c.selectedLayerId); }},
        {"/selectedLayerId", "null", nullptr, [](auto& c) { EXPECT_FALSE(c.selectedLayerId); }},
        {"/selectedLayerId", "5", "selectedLayerId"},
        {"/id", nullptr, "'id'"},
        {"/name", nullptr, "'name'"},
        {"/ratio", nullptr, "'ratio'"},
        {"/layerList", nullptr, "'layerList'"},
        {"/guideList_", nullptr, "'guideList_'"},
        {"/bgColor", nullptr, "'bgColor'"},
        {"/shouldBeDeleted", nullptr, "'shouldBeDeleted'"},
        {"/ratio", "\"1.5\"", "ratio"},
        {"/ratio", "true", "ratio"},
        {"/ratio", "null", "ratio"},
        {"/shouldBeDeleted", "0", "shouldBeDeleted"},
        {"/layerList", "{}", "layerList"},
        {"/bgColor/alpha", nullptr, "'alpha'"},
        {"/extra", "[1,2]", nullptr, [](auto& c) { EXPECT_EQ(c.name, "Poster"); }},
        // A layer: strict, all three payloads required whatever its type.
        {"/layerList/0/layerType", "\"Image\"", "\"Image\""},
        {"/layerList/0/shape", nullptr, "'shape'"},
        {"/layerList/0/id", "7", "id"},
        {"/layerList/0/image/type", "\"shareapp\"", "\"shareapp\""},
        {"/layerList/0/image/ratio", nullptr, "'ratio'"},
        {"/layerList/0/shape/style/fillStyle", "\"gradient\"", "\"gradient\""},
        {"/layerList/0/shape/style/fill", "\"yes\"", "fill"},
        {"/layerList/0/transform/scale/y", nullptr, "layerList: transform: scale: key 'y' not found"},
        {"/layerList/0/transform/location", R"({"x":0.1,"y":-0.2})", "location"},
        {"/layerList/0/transform/location", "[0.1]", "location"},
        {"/layerList/0/transform/location", "[0.1,\"a\"]", "location"},
        {"/layerList/0/transform/opacity", nullptr, "'opacity'"},
        // References: optional, written only when present, a wrong kind fails.
        {"/layerList/0/image/resourceAccess", "{}", nullptr,
         [](auto& c) {
             // An empty object is a valid reference with none of its ids set, and it goes back out
             // as an empty object rather than as three nulls.
             EXPECT_EQ(c.layerList[0].image.resourceAccess, Layer::Image::ResourceAccess{});
             EXPECT_EQ(Json(c.layerList[0].image.resourceAccess).dump(), "{}");
         }},
        {"/layerList/0/image/resourceAccess/shareAppId", "null", nullptr,
         [](auto& c) { EXPECT_FALSE(c.layerList[0].image.resourceAccess.shareAppId); }},
        {"/layerList/0/image/resourceAccess/shareAppId", "7", "shareAppId"},
        {"/layerList/0/image/resourceAccess/ingestedId", "\"i9\"", nullptr,
         [](auto& c) { EXPECT_EQ(c.layerList[0].image.resourceAccess.ingestedId, "i9"); }},
        {"/layerList/0/image/resourceAccess/url", "\"\"", "url"},
        // A text payload: lenient, key by key.
        {"/layerList/0/text", "{}", nullptr,
         [](auto& c) {
             // With no keys at all, each field takes its own default: empty text, Courier at size
             // 12, left alignment and pure white.
             EXPECT_EQ(text0(c), Layer::Text("", xq::XQFont::Font::courier(12), Layer::Text::Alignment::left,
                                             xq::XQColor::pureWhite()));
         }},
        {"/layerList/0/text/alignment", "\"justified\"", nullptr,
         [](auto& c) {
             // Only the unknown alignment falls back, to left. Text, font and colour keep the
             // values from the document, so one bad key does not reset the whole payload.
             EXPECT_EQ(text0(c).alignment, Layer::Text::Alignment::left);
             EXPECT_EQ(text0(c).text, "Hi");
             EXPECT_EQ(text0(c).font, (xq::XQFont::Font{"Helvetica", 20}));
             EXPECT_EQ(text0(c).color, xq::XQColor(0, 0, 1, 0.5));
         }},
        {"/layerList/0/text/font", "\"Helvetica\"", nullptr,
         [](auto& c) {
             // A font that is a string instead of an object is replaced whole, name and size
             // together, while the centre alignment beside it stays.
             EXPECT_EQ(text0(c).font, xq::XQFont::Font::courier(12));
             EXPECT_EQ(text0(c).alignment, Layer::Text::Alignment::center);
         }},
        {"/layerList/0/text/text", "42", nullptr, [](auto& c) { EXPECT_EQ(text0(c).text, ""); }},
        {"/layerList/0/text/color", "null", nullptr,
         [](auto& c) { EXPECT_EQ(text0(c).color, xq::XQColor::pureWhite()); }},
        {"/layerList/0/text/color/red", nullptr, nullptr,
         [](auto& c) { EXPECT_EQ(text0(c).color, xq::XQColor::pureWhite()); }},
        {"/layerList/0/text", "\"Hi\"", "layerList: text: type must be object"},
        {"/layerList/0/text", "null", "text"},
        // A guide: lenient, key by key.
        {"/guideList_/0/location", "\"0.25\"", nullptr,
         [](auto& c) { EXPECT_EQ(c.guideList_[0].location, 0.0); }},
        {"/guideList_/0/orientation", "\"diagonal\"", nullptr,
         [](auto& c) {
             EXPECT_EQ(c.guideList_[0].orientation, XQComposer::Guide::Orientation::horizontal);
             EXPECT_EQ(c.guideList_[0].location, 0.25);
             EXPECT_EQ(c.guideList_[0].id, "G1");
         }},
        {"/guideList_/0/intrinsic", "1", nullptr, [](auto& c) { EXPECT_FALSE(c.guideList_[0].intrinsic); }},
        {"/guideList_/0", "{}", nullptr,
         [](auto& c) {
             // A default id would not do here, since guides are told apart by id: the reader makes
             // one up, so the check asks only that it is not empty.
             EXPECT_FALSE(c.guideList_[0].id.empty());
             EXPECT_EQ(c.guideList_[0].orientation, XQComposer::Guide::Orientation::horizontal);
             EXPECT_EQ(c.guideList_[0].location, 0.0);
             EXPECT_FALSE(c.guideList_[0].intrinsic);
         }},
        {"/guideList_/0", "3", "guideList_: type must be object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " = " + (row.replacement ? row.replacement : "(removed)"));
        // Parsed again for every row, so a change made by one row cannot reach the next.
        Json json = Json::parse(kDocument);
        const Json::json_pointer pointer(row.path);
        // Writing through a pointer creates a key that is not there, which the "/extra" and
        // "ingestedId" rows rely on. Removal goes through the parent and erases by the last part
        // of the path as a key, so a row without a replacement must name a member of an object,
        // not an array index.
        if (row.replacement)
            json[pointer] = Json::parse(row.replacement);
        else
            json[pointer.parent_pointer()].erase(pointer.back());
        try {
            const auto document = json.get<XQComposer>();
            // Reached only when reading succeeded, so a row that names an expected error fails
            // here. The handler below covers the opposite case, and also a failure whose message
            // lacks the expected words.
            EXPECT_FALSE(row.failsWith) << "read although it should fail";
            if (row.check)
                row.check(document);
        } catch (const nlohmann::json::exception& e) {
            if (!row.failsWith)
                ADD_FAILURE() << "failed: " << e.what();
            else
                EXPECT_NE(std::string(e.what()).find(row.failsWith), std::string::npos) << e.what();
        }
    }
}

// The same JSON is read twice, so the two ids can differ only because each reading makes its own.
// The location shows that the rest of the guide is still read.
TEST(ComposerCoding, AGuideWithoutIdGetsANewOneAtEveryReading) {
    Json json = Json::parse(kDocument);
    json["guideList_"][0].erase("id");
    const auto first = json.get<XQComposer>(), second = json.get<XQComposer>();
    EXPECT_NE(first.guideList_[0].id, second.guideList_[0].id);
    EXPECT_EQ(first.guideList_[0].location, 0.25);
}

TEST(ComposerCoding, ANumberJsonCannotHoldIsNotWritten) {
    // nlohmann would write null, which no reader takes back: writing fails instead, so a save
    // keeps what was there.
    for (const auto& change : std::vector<std::function<void(XQComposer&)>>{
             [](auto& c) { c.ratio = NAN; },
             [](auto& c) { c.layerList[0].transform.location.x = INFINITY; },
             [](auto& c) { c.layerList[0].image.ratio = INFINITY; },
             [](auto& c) { c.layerList[0].text.color.red = NAN; },
             [](auto& c) { c.guideList_[0].location = -INFINITY; },
         }) {
        // Every change starts from a document that is known to be writable, so the one number it
        // spoils is the only possible reason for the throw.
        auto document = Json::parse(kDocument).get<XQComposer>();
        change(document);
        // The conversion to JSON has to throw by itself; no dump() is called here.
        EXPECT_THROW(Json{document}, nlohmann::json::exception);
    }
}

// Written with "search" first, read in either order, and an unknown key is ignored. Both keys are
// required.
TEST(ComposerCoding, SearchAndReplacePairs) {
    const XQComposer::SearchAndReplace pair{"a", "b"};
    EXPECT_EQ(Json(pair).dump(), R"({"search":"a","replace":"b"})");
    const auto read =
        Json::parse(R"({"replace":"y","search":"x","other":1})").get<XQComposer::SearchAndReplace>();
    EXPECT_EQ(read.search, "x");
    EXPECT_EQ(read.replace, "y");
    // In turn: each key absent, a number and a null in place of a string, and an array that holds
    // the right strings but is not an object.
    for (const char* bad : {R"({"search":"x"})", R"({"replace":"y"})", R"({"search":1,"replace":"y"})",
                            R"({"search":"x","replace":null})", R"(["x","y"])"})
        EXPECT_THROW(Json::parse(bad).get<XQComposer::SearchAndReplace>(), nlohmann::json::exception) << bad;
}
