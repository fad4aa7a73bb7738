/*
 * Runs the search and replace of XQComposer::composer() over small documents and looks at the
 * texts that come out. Each test builds a document, takes the new document that composer()
 * returns, and compares the two, since the source has to stay as it was. One test is a table of
 * text rules on a single layer. The other mixes layer kinds and checks that ids, name and
 * selection survive.
 */
#include "XQComposer.h"

#include <gtest/gtest.h>

using xq::XQComposer;
using Layer = XQComposer::Layer;
using Pair = XQComposer::SearchAndReplace;

namespace {

// The text is set whatever the layer's type, so an image layer can carry a text to search as well.
XQComposer documentWithTexts(const std::vector<std::pair<Layer::LayerType, std::string>>& layers) {
    XQComposer document;
    for (const auto& [type, text] : layers) {
        Layer layer;
        layer.layerType = type;
        layer.text.text = text;
        document.layerList.push_back(layer);
    }
    return document;
}

std::vector<std::string> texts(const XQComposer& document) {
    std::vector<std::string> result;
    for (const Layer& layer : document.layerList)
        result.push_back(layer.text.text);
    return result;
}

} // namespace

TEST(ComposerSearch, ReplacesInEveryLayersTextIgnoringCaseOnce) {
    struct Case {
        std::string text;
        std::vector<Pair> pairs;
        std::string expected;
    };
    // Pairs run one after the other over the whole text: "aXa" becomes "bXb" after the first pair
    // and "cXc" after the second. Within one pair the search goes on behind the match: in "Aaa"
    // the first two letters become "b" and the single "a" left over is too short to match.
    const Case cases[] = {
        {"Hello name", {{"NAME", "World"}}, "Hello World"},
        {"", {{"NAME", "World"}}, ""},
        {"name, Name, NAME", {{"name", "x"}}, "x, x, x"},     // every occurrence
        {"x", {{"x", "xx"}}, "xx"},                           // not searched again
        {"Aaa", {{"aa", "b"}}, "ba"},                         // left to right, no overlaps
        {"aXa", {{"a", "b"}, {"b", "c"}}, "cXc"},             // later pairs see earlier results
        {"Été à Paris", {{"ÉTÉ", "Hiver"}}, "Hiver à Paris"}, // letters beyond ASCII
        {"unchanged", {{"", "boom"}}, "unchanged"},           // an empty search changes nothing
        {"no match", {{"zzz", "y"}}, "no match"},
        {"kept", {}, "kept"}, // no pairs: an unchanged copy
        {"Caffè €5", {{"€5", "5 €"}}, "Caffè 5 €"},
    };
    for (const Case& c : cases) {
        const XQComposer document = documentWithTexts({{Layer::LayerType::text, c.text}});
        // A single pair goes through the overload for one pair, none or several through the one
        // for a list, so one table covers both.
        const XQComposer result =
            c.pairs.size() == 1 ? document.composer(c.pairs[0]) : document.composer(c.pairs);
        EXPECT_EQ(texts(result), std::vector<std::string>{c.expected}) << c.text;
        EXPECT_EQ(result.id, document.id);
        EXPECT_EQ(texts(document), std::vector<std::string>{c.text}); // the original stays
    }
}

TEST(ComposerSearch, EveryLayerKindAndNothingElseChanges) {
    XQComposer document = documentWithTexts({{Layer::LayerType::text, "Hello name"},
                                             {Layer::LayerType::image, ""},
                                             {Layer::LayerType::shape, "Price"},
                                             {Layer::LayerType::image, "price tag"}});
    document.name = "price list";
    document.selectedLayerId = document.layerList[0].id;
    const XQComposer result = document.composer(std::vector<Pair>{{"NAME", "World"}, {"price", "Cost"}});
    EXPECT_EQ(texts(result), (std::vector<std::string>{"Hello World", "", "Cost", "Cost tag"}));
    // The name contains the searched word "price" and still stays, because the replacement reaches
    // layer texts but not the document's own fields.
    EXPECT_EQ(result.name, "price list");
    EXPECT_EQ(result.selectedLayerId, document.selectedLayerId);
    for (size_t i = 0; i < document.layerList.size(); ++i) {
        // The original layer with just the new text put in must equal the result, so a change in
        // another compared field fails here without being listed by name.
        Layer expected = document.layerList[i];
        expected.text.text = result.layerList[i].text.text;
        EXPECT_EQ(result.layerList[i], expected); // ids and every other field kept
    }

    const XQComposer empty;
    const XQComposer copy = empty.composer(Pair{"a", "b"});
    EXPECT_EQ(copy.id, empty.id);
    EXPECT_TRUE(copy.layerList.empty());
}
