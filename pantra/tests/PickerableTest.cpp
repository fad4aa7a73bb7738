/*
 * Exercises enumerations whose cases are paired with texts in a traits specialization. The same
 * table drives listing, parsing, display names, hashing and JSON in both nlohmann flavours. Two
 * sample enumerations are registered: one relies on derived display names, the other also gives a
 * name of its own. The static assertions check at compile time which types qualify.
 */
#include "XQPickerable.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace demo {
enum class Kind { url, shareApp, ingested };
enum class Corner { topLeft, bottomRight };
} // namespace demo

template <> struct xq::XQPickerableTraits<demo::Kind> {
    static constexpr std::array cases{
        XQPickerableCase{demo::Kind::url, "url"},
        XQPickerableCase{demo::Kind::shareApp, "shareApp"},
        XQPickerableCase{demo::Kind::ingested, "ingested"},
    };
};
// The optional third value is a display name, which replaces the one derived from the text.
template <> struct xq::XQPickerableTraits<demo::Corner> {
    static constexpr std::array cases{
        XQPickerableCase{demo::Corner::topLeft, "Top Left"},
        XQPickerableCase{demo::Corner::bottomRight, "bottom-right", "Bottom Right"},
    };
};

static_assert(xq::XQPickerable<demo::Kind>);
static_assert(!xq::XQPickerable<int>);
// An enumeration without a traits specialization must not satisfy the concept.
enum class NotListed { a };
static_assert(!xq::XQPickerable<NotListed>);

namespace {

struct Holder {
    demo::Kind kind = demo::Kind::url;
    std::optional<demo::Kind> maybe;
};
// The optional key is written only when a case is set, so an empty one leaves no "maybe" in the
// object, not even a null.
void to_json(nlohmann::ordered_json& j, const Holder& h) {
    j = {{"kind", h.kind}};
    if (h.maybe)
        j["maybe"] = *h.maybe;
}

} // namespace

TEST(Pickerable, CasesTextsAndDisplayNames) {
    EXPECT_EQ(xq::allCases<demo::Kind>(),
              (std::vector<demo::Kind>{demo::Kind::url, demo::Kind::shareApp, demo::Kind::ingested}));
    EXPECT_EQ(xq::rawValue(demo::Kind::shareApp), "shareApp");
    // 42 matches no listed case. The cast is valid because a scoped enumeration has int beneath
    // it, and the lookup gives an empty text instead of failing.
    EXPECT_EQ(xq::rawValue(static_cast<demo::Kind>(42)), "");

    struct Case {
        std::string_view text;
        std::optional<demo::Kind> expected;
    };
    // Matching is exact: a different capital, a trailing space or an empty text finds no case.
    for (const Case& c : {Case{"url", demo::Kind::url}, Case{"shareApp", demo::Kind::shareApp},
                          Case{"ShareApp", std::nullopt}, Case{"shareapp", std::nullopt},
                          Case{"", std::nullopt}, Case{"url ", std::nullopt}})
        EXPECT_EQ(xq::fromRawValue<demo::Kind>(c.text), c.expected) << c.text;

    EXPECT_EQ(xq::displayName(demo::Kind::url), "Url");
    EXPECT_EQ(xq::displayName(demo::Kind::shareApp), "Shareapp"); // inner capital lowered
    EXPECT_EQ(xq::displayName(demo::Corner::topLeft), "Top Left");
    EXPECT_EQ(xq::displayName(demo::Corner::bottomRight), "Bottom Right"); // its own name

    // The tab separates words just as a space does, and is kept as it stands.
    EXPECT_EQ(xq::capitalizedWords("hello wORLD\tagain"), "Hello World\tAgain");
    EXPECT_EQ(xq::capitalizedWords("élan vital"), "Élan Vital");
    EXPECT_EQ(xq::capitalizedWords(""), "");

    // The repeated url is dropped, which needs equal cases to hash alike: three entries leave two.
    std::unordered_set<demo::Kind, xq::XQPickerableHash> set{demo::Kind::url, demo::Kind::url,
                                                             demo::Kind::ingested};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Pickerable, CodedAsItsTextAndReadStrictly) {
    Holder h{demo::Kind::ingested, demo::Kind::shareApp};
    EXPECT_EQ(nlohmann::ordered_json(h).dump(), R"({"kind":"ingested","maybe":"shareApp"})");
    EXPECT_EQ(nlohmann::json(demo::Corner::bottomRight).dump(), R"("bottom-right")");

    EXPECT_EQ(nlohmann::json("shareApp").get<demo::Kind>(), demo::Kind::shareApp);
    EXPECT_EQ(nlohmann::ordered_json("url").get<demo::Kind>(), demo::Kind::url);
    // The integer form nlohmann would give a plain enumeration is never written nor read.
    EXPECT_THROW(nlohmann::json(1).get<demo::Kind>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json(nullptr).get<demo::Kind>(), nlohmann::json::type_error);
    // The message is inspected as well as the throw: it has to quote the refused text, so that a
    // bad document can be traced to its value.
    try {
        (void)nlohmann::json("Url").get<demo::Kind>();
        FAIL() << "an unknown text must not read";
    } catch (const nlohmann::json::exception& e) {
        EXPECT_NE(std::string(e.what()).find("\"Url\""), std::string::npos) << e.what();
    }

    // Lenient readers ask for an optional case.
    EXPECT_EQ(xq::pickerableFromJson<demo::Kind>(nlohmann::json("ingested")), demo::Kind::ingested);
    EXPECT_FALSE(xq::pickerableFromJson<demo::Kind>(nlohmann::json("nope")));
    // A value of the wrong JSON type gives an empty result here, where get() throws.
    EXPECT_FALSE(xq::pickerableFromJson<demo::Kind>(nlohmann::ordered_json(3)));
}
