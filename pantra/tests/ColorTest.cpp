/*
 * Pins down how colors, fonts and image metadata turn into bytes and JSON. Colors are built from
 * fractions or bytes and read back through the byte readers. The JSON checks compare the dumped
 * text exactly, then read it back and expect an equal value. Malformed JSON must throw rather than
 * give a partly filled object.
 */
#include "XQColor.h"
#include "XQImageMetadata.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using xq::XQColor;

struct ByteCase {
    double fraction;
    int expected;
};

// Fractions are clamped to 0…1 and fraction × 255 is truncated, never rounded.
TEST(XQColor, ByteReadersClampAndTruncate) {
    // 0.999 × 255 is 254.745 and gives 254; 0.0039 × 255 is 0.9945 and gives 0, while 0.004 × 255
    // is 1.02 and gives 1. NaN must read as 0.
    const ByteCase cases[] = {
        {0.0, 0},
        {1.0, 255},
        {0.5, 127},
        {0.999, 254},
        {254.9 / 255.0, 254},
        {-0.2, 0},
        {1.7, 255},
        {0.0039, 0},
        {0.004, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 255},
    };
    for (const auto& c : cases) {
        const XQColor color(c.fraction, c.fraction, c.fraction, c.fraction);
        EXPECT_EQ(color.redB255(), c.expected) << c.fraction;
        EXPECT_EQ(color.greenB255(), c.expected) << c.fraction;
        EXPECT_EQ(color.blueB255(), c.expected) << c.fraction;
        EXPECT_EQ(color.alphaB255(), c.expected) << c.fraction;
        // The second green reader must agree with greenB255 on the same inputs.
        EXPECT_EQ(color.green255(), c.expected) << c.fraction;
    }
}

TEST(XQColor, BytesRoundTripAndWhite) {
    for (int b : {0, 1, 17, 128, 254, 255}) {
        // Since the readers truncate, a stored fraction slightly too small would come back as b -
        // 1.
        const auto color = XQColor::fromBytes(b, 255 - b, b, 255);
        EXPECT_EQ(color.redB255(), b);
        EXPECT_EQ(color.greenB255(), 255 - b);
        EXPECT_EQ(color.alphaB255(), 255);
    }
    EXPECT_EQ(XQColor::pureWhite(), XQColor(1, 1, 1, 1));
    EXPECT_NE(XQColor::pureWhite(), XQColor(1, 1, 1, 0.5));
}

TEST(XQColor, CodedFormKeysInOrderAndReadsBackEqual) {
    const XQColor color(0.1, 0.25, 1.0 / 3.0, 0.75);
    nlohmann::ordered_json j = color;
    // The exact text holds only because ordered_json keeps insertion order; plain nlohmann::json
    // sorts its keys.
    EXPECT_EQ(j.dump(), R"({"red":0.1,"green":0.25,"blue":0.3333333333333333,"alpha":0.75})");
    EXPECT_EQ(j.get<XQColor>(), color);
    EXPECT_EQ(nlohmann::json::parse(j.dump()).get<XQColor>(), color);
}

TEST(XQColor, CodedFormIsStrict) {
    // In order: a missing channel, a number given as a string, a null, and an array in place of
    // the object.
    for (const char* text : {R"({"red":1,"green":1,"blue":1})", R"({"red":"1","green":1,"blue":1,"alpha":1})",
                             R"({"red":null,"green":1,"blue":1,"alpha":1})", "[1,1,1,1]"}) {
        EXPECT_ANY_THROW(nlohmann::json::parse(text).get<XQColor>()) << text;
    }
}

TEST(XQFont, CourierAndCodedForm) {
    const auto font = xq::XQFont::Font::courier(14);
    EXPECT_EQ(font.name, "Courier");
    EXPECT_EQ(font.size, 14.0);
    nlohmann::ordered_json j = font;
    // The size is written as 14.0, not 14, because it is dumped as a floating-point number.
    EXPECT_EQ(j.dump(), R"({"name":"Courier","size":14.0})");
    EXPECT_EQ(j.get<xq::XQFont::Font>(), font);
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"name":"Courier"})").get<xq::XQFont::Font>());
}

TEST(XQImageMetadata, EmptyAndCodedForm) {
    const xq::XQImageMetadata empty;
    EXPECT_TRUE(empty.metadata.empty());
    nlohmann::ordered_json j = empty;
    EXPECT_EQ(j.dump(), R"({"metadata":[]})");

    const xq::XQImageMetadata some(
        std::vector<xq::XQImageMetadata::Item>{{"author", "Anna"}, {"place", "Milano"}});
    nlohmann::ordered_json k = some;
    EXPECT_EQ(k.dump(), R"({"metadata":[{"key":"author","value":"Anna"},{"key":"place","value":"Milano"}]})");
    EXPECT_EQ(k.get<xq::XQImageMetadata>(), some);
    // In order: no list, an object for the list, an item without its value, and an item that is no
    // object.
    for (const char* bad :
         {"{}", R"({"metadata":{}})", R"({"metadata":[{"key":"a"}]})", R"({"metadata":[1]})"})
        EXPECT_ANY_THROW(nlohmann::ordered_json::parse(bad).get<xq::XQImageMetadata>()) << bad;
}

} // namespace
