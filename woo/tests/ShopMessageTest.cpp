// The shop's own words on a refusal (XQWooRequest.h: shopMessage, shownShopText): read from a
// WooCommerce error body and made fit for one plain line of a label, the one path by which every
// refusal's message reaches the window.

#include "XQWooRequest.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// One error body and the text shopMessage must give for it; an empty message means that no text at
// all may come back. The row of the long message is the exception: its empty value is never
// compared, as the loop checks that row by its own rules.
struct BodyCase {
    const char* what;
    std::string body;
    std::optional<std::string> message;
};

TEST(ShopMessage, TheMessageOfAWooCommerceErrorBodyMadeFitToShow) {
    // Ten words of five letters and fifty of six, each with a blank behind it, make 410
    // characters, so there are many word ends at which a cut can fall.
    const std::string longWords = [] {
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "word" + std::to_string(i) + " ";
        return text;
    }();
    const BodyCase cases[] = {
        {"a refused amount",
         R"({"code":"rest_invalid_param","message":"Invalid parameter(s): amount","data":{"status":400,"params":{"amount":"amount is not a valid amount."}}})",
         "Invalid parameter(s): amount"},
        {"a wrong key",
         R"({"code":"woocommerce_rest_authentication_error","message":"Consumer key is invalid.","data":{"status":401}})",
         "Consumer key is invalid."},
        {"tags of the text's flow vanish",
         R"({"message":"<strong>Error</strong>: the <a href=\"x\">code</a> exists."})",
         "Error: the code exists."},
        {"other tags stand as blanks",
         R"({"message":"<p>One.</p><p>Two.<br>Three.</p><img src=\"/dev/zero\">"})", "One. Two. Three."},
        {"references decoded after the tags",
         R"({"message":"Sorry, you can&#8217;t &amp; won&#x2019;t: &lt;b&gt; stays text"})",
         "Sorry, you can\u2019t & won\u2019t: <b> stays text"},
        {"a reference to a control character is a blank", R"({"message":"one&#10;two&#0;three"})",
         "one two&#0;three"},
        {"an unknown reference stays", R"({"message":"fish &chips; &"})", "fish &chips; &"},
        {"a < that opens no tag stays", R"({"message":"price < 5 and 3<4"})", "price < 5 and 3<4"},
        {"line breaks, tabs and runs of blanks", "{\"message\":\"  one\\n\\ttwo\\r\\n  three  \"}",
         "one two three"},
        {"controls", "{\"message\":\"bell\\u0007 esc\\u001b del\\u007f c1\\u0085 end\"}",
         "bell esc del c1 end"},
        {"invisible characters that reorder or hide text",
         "{\"message\":\"pay\\u202egnp.exe\\u200b\\u2066x\\u2069\\u00ad\\ufeff\"}", "paygnp.exex"},
        {"a long message is cut at a word with an ellipsis", "{\"message\":\"" + longWords + "\"}",
         std::nullopt},
        {"markup only says nothing", R"({"message":"<br/><p></p>"})", std::nullopt},
        {"blanks only say nothing", R"({"message":" \n\t "})", std::nullopt},
        {"no message", R"({"code":"x","data":{"status":500}})", std::nullopt},
        {"a message that is no text", R"({"code":"x","message":12})", std::nullopt},
        {"an array", R"(["message"])", std::nullopt},
        {"a byte that is no UTF-8 (a shop writing Latin-1)",
         "{\"code\":\"rest_invalid_param\",\"message\":\"Preis ung\xfc"
         "ltig\",\"data\":{\"status\":400}}",
         "Preis ung\uFFFDltig"},
        {"a cut character and a stray byte elsewhere in the body",
         "{\"message\":\"caf\xc3\",\"code\":\"\xff\"}", "caf\uFFFD"},
        {"no JSON", "<html><body>Bad gateway</body></html>", std::nullopt},
        {"no JSON, with a byte that is no UTF-8", "<html>\xfc</html>", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> message = xq::woo::shopMessage(c.body);
        // The row is found by the start of its label. Reword that label and the row falls through
        // to the plain comparison, which fails because its expected message is empty.
        if (std::string(c.what).starts_with("a long message")) {
            // The message is dereferenced below, so an empty one has to end the test here.
            ASSERT_TRUE(message);
            EXPECT_TRUE(message->starts_with("word0 word1 "));
            EXPECT_TRUE(message->ends_with("\u2026"));
            EXPECT_EQ(message->find("  "), std::string::npos);
            // The size of the UTF-8 text would count bytes, three for the ellipsis alone; in
            // UTF-32 each character is one element.
            const std::u32string characters =
                QString::fromStdString(*message).toStdU32String(); // counted by character
            EXPECT_LE(characters.size(), xq::woo::maxShopMessageCharacters);
            // Going back to a word's end gives up one word of at most six letters and its blank,
            // so a result 30 or more below the bound has lost text needlessly.
            EXPECT_GT(characters.size(), xq::woo::maxShopMessageCharacters - 30);
            // The ellipsis is the last element, so the one before it is the end of the kept text,
            // which must not be a blank.
            EXPECT_EQ(characters[characters.size() - 2] == U' ', false);
            continue;
        }
        // Both sides are optionals, so an empty text does not pass for no message: a body of
        // markup only has to give nothing, not "".
        EXPECT_EQ(message, c.message);
    }
}

// Calls shownShopText directly, without a JSON body around the text. The literal with \xff is
// written in two pieces because b is a hex digit and would otherwise be read as part of the
// escape.
TEST(ShopMessage, TheCutKeepsWholeCharactersAndTheBound) {
    // One word of accented letters (two bytes each) longer than the bound: cut by character.
    std::string word;
    // 300 letters in 600 bytes with no blank among them, so there is no word end to go back to.
    for (int i = 0; i < 300; ++i)
        word += "\u00E8";
    // The ellipsis counts towards the bound: of 10 characters, nine are letters and the tenth is
    // the mark.
    const std::string shown = xq::woo::shownShopText(word, 10);
    EXPECT_EQ(shown, std::string("\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8") + "\u2026");
    // Bytes that are no UTF-8 are shown as the replacement character, never passed on.
    EXPECT_EQ(xq::woo::shownShopText("a\xff"
                                     "b"),
              "a\uFFFDb");
    // A text within the bound is kept whole.
    EXPECT_EQ(xq::woo::shownShopText("Invalid ID.", 11), "Invalid ID.");
    // A megabyte of a message costs no more than its first part.
    const std::string huge = "<b>" + std::string(8 << 20, 'x') + "</b>";
    // With no bound given the default applies. The text has no blank, so the cut must fill the
    // bound exactly; QString counts UTF-16 units, and an x or an ellipsis takes one each.
    const std::string cut = xq::woo::shownShopText(huge);
    EXPECT_EQ(QString::fromStdString(cut).size(), qsizetype(xq::woo::maxShopMessageCharacters));
}

} // namespace
