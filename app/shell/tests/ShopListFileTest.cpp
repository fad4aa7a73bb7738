// The shop list's file on its own: what a save tells its owner of another copy's changes.
#include "ShellTestSupport.h"
#include "XQShopListFile.h"

#include <functional>
#include <set>

using namespace shelltest;

namespace {

class ShopListFileTest : public ManagerFixture {
protected:
    xq::SaveableKey key() const {
        return {XQWooStoreManager::appName, std::string(XQWooStoreManager::subSettings), "default"};
    }
    static std::vector<std::string> ids(const std::vector<XQWoo>& list) {
        std::vector<std::string> result;
        for (const auto& woo : list)
            result.push_back(woo.id);
        return result;
    }
};

// Two files on one configuration, as two copies have: the second one's save tells what the
// first one changed, and only then; a selection the list no longer holds is dropped, also in the
// file; a shop added in each under one id stays twice, this copy's under the next free id, whatever
// the two hold (two empty shops just added are two shops).
TEST_F(ShopListFileTest, ASaveTellsWhatAnotherCopysChangesDidToTheList) {
    struct Case {
        const char* name;
        // What the other copy's list becomes, from {a, b}.
        std::vector<XQWoo> theirs;
        // What this copy's list becomes meanwhile, from {a, b}, and its selection.
        std::vector<XQWoo> mine;
        std::optional<std::string> selected;
        bool told;
        std::vector<std::string> merged;
        std::vector<std::string> taken;
        std::vector<std::pair<std::string, std::string>> renamed;
        std::optional<std::string> selectedAfter;
    };
    const XQWoo a = shop("a", "Shop A"), b = shop("b", "Shop B");
    XQWoo theirNew("New Store", "Their shop", "http://127.0.0.1:3", "ck_theirs", "cs_theirs", std::nullopt,
                   std::nullopt);
    XQWoo myNew("New Store", "My shop", "http://127.0.0.1:4", "ck_mine", "cs_mine", std::nullopt,
                std::nullopt);
    // What "Add Store" saves at once, in either copy.
    const XQWoo emptyNew("New Store", "New Store", "", "", "", std::nullopt, std::nullopt);
    XQWoo myNew2 = myNew;
    myNew2.id = "New Store 2";
    const Case cases[] = {
        {"nothing changed there", {a, b}, {a, b}, "a", false, {"a", "b"}, {}, {}, "a"},
        {"added there", {a, b, shop("c", "Shop C")}, {a, b}, "a", true, {"a", "b", "c"}, {"c"}, {}, "a"},
        {"removed there, the selected one", {b}, {a, b}, "a", true, {"b"}, {}, {}, std::nullopt},
        {"edited there", {a, shop("b", "Shop B renamed")}, {a, b}, "a", true, {"a", "b"}, {"b"}, {}, "a"},
        {"added here and there under one id, this copy's selected",
         {a, b, theirNew},
         {a, b, myNew},
         "New Store",
         true,
         {"a", "b", "New Store 2", "New Store"},
         {"New Store"},
         {{"New Store", "New Store 2"}},
         "New Store 2"},
        {"added here and there under one id, both just added and empty",
         {a, b, emptyNew},
         {a, b, emptyNew},
         "New Store",
         true,
         {"a", "b", "New Store 2", "New Store"},
         {"New Store"},
         {{"New Store", "New Store 2"}},
         "New Store 2"},
        {"added here and there under one id, another selected",
         {a, b, theirNew},
         {a, b, myNew},
         "b",
         true,
         {"a", "b", "New Store 2", "New Store"},
         {"New Store"},
         {{"New Store", "New Store 2"}},
         "b"},
        {"added here and there under ids counting on",
         {a, b, myNew,
          [&] {
              XQWoo record = theirNew;
              record.id = "New Store 2";
              return record;
          }()},
         {a, b, myNew,
          [&] {
              XQWoo record = myNew2;
              record.title = "My other shop";
              return record;
          }()},
         "b",
         true,
         {"a", "b", "New Store", "New Store 3", "New Store 2"},
         {"New Store 2"},
         {{"New Store 2", "New Store 3"}},
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        credentials = fakeKeyring();
        std::vector<XQWoo> mine{a, b};
        std::optional<std::string> selected = "a";
        XQShopListFile file(key(), credentials);
        // In the case counting on, this copy's first shop is on disk already.
        if (c.mine.size() > 3)
            mine.push_back(myNew);
        ASSERT_TRUE(file.save(mine, selected));

        XQShopListFile other(key(), credentials);
        const auto loaded = other.load();
        ASSERT_TRUE(loaded);
        std::vector<XQWoo> theirs = c.theirs;
        std::optional<std::string> theirSelection = loaded->currentStoreId;
        ASSERT_TRUE(other.save(theirs, theirSelection));

        mine = c.mine;
        selected = c.selected;
        const XQShopListFile::Saved saved = file.save(mine, selected);
        ASSERT_TRUE(saved.written);
        EXPECT_EQ(saved.merge.has_value(), c.told);
        EXPECT_EQ(ids(mine), c.merged);
        EXPECT_EQ(selected, c.selectedAfter);
        if (saved.merge) {
            EXPECT_EQ(ids(saved.merge->before), ids(c.mine));
            EXPECT_EQ(saved.merge->taken, c.taken);
            EXPECT_EQ(saved.merge->renamed, c.renamed);
            EXPECT_EQ(saved.merge->selectionChanged, c.selected != c.selectedAfter);
        }
        const auto written = nlohmann::json::parse(readFile(savedFile()));
        EXPECT_EQ(savedShopIds(savedFile()), c.merged);
        EXPECT_EQ(written.contains("currentStoreId")
                      ? std::optional(written["currentStoreId"].get<std::string>())
                      : std::nullopt,
                  c.selectedAfter);
        // Each shop of the merged list keeps its own secret, in the list and in the keyring.
        for (const XQWoo& woo : mine) {
            SCOPED_TRACE(woo.id);
            const std::string own = woo.title == "Their shop"     ? "cs_theirs"
                                    : woo.title.starts_with("My") ? "cs_mine"
                                    : woo.title == "New Store"    ? "" // just added, nothing typed
                                                                  : "cs_secret";
            EXPECT_EQ(woo.user.hidden, own);
            EXPECT_EQ(credentials->secret(woo.id, xq::XQCredentialStore::Kind::ConsumerSecret),
                      own.empty() ? std::nullopt : std::optional(own));
        }
        EXPECT_FALSE(file.pending());
        EXPECT_EQ(file.failure(), std::nullopt);
    }
}

// Two files change one shop, each saving over the file the other last read: the saves merge field
// by field. Fields changed in one copy only all stay; where both changed one field, the later
// change stays, the file says so, and the copy whose change gave way is told at its next save,
// once. A shop keeps its secret where its address and key are this copy's, and where they came
// from the other copy reads the one bound to them (here both copies' keyring is one).
TEST_F(ShopListFileTest, TwoCopiesChangesOfOneShopMergeFieldByField) {
    struct Case {
        const char* name;
        // What each copy changes in shop b, the first one saving first.
        std::function<void(XQWoo&)> first, second;
        // The shop as both copies and the file hold it at the end: title, address, key.
        std::string title, serverUrl, key;
        // The first copy is told its change was overruled, of these fields.
        std::vector<std::string> overruled;
        // The secret each copy holds for the shop at the end.
        std::string firstSecret, secondSecret;
    };
    const auto title = [](const std::string& text) { return [=](XQWoo& woo) { woo.title = text; }; };
    const auto address = [](XQWoo& woo) {
        woo.serverUrl = "http://127.0.0.1:4";
        woo.user = {"ck_4", "cs_4"};
    };
    const Case cases[] = {
        {"the title in one, the address and key in the other",
         title("Shop B renamed"),
         address,
         "Shop B renamed",
         "http://127.0.0.1:4",
         "ck_4",
         {},
         "cs_4",
         "cs_4"},
        {"the address and key in one, the title in the other",
         address,
         title("Shop B renamed"),
         "Shop B renamed",
         "http://127.0.0.1:4",
         "ck_4",
         {},
         "cs_4",
         "cs_4"},
        {"the title in both",
         title("first's title"),
         title("second's title"),
         "second's title",
         "http://127.0.0.1:1",
         "ck_b",
         {"title"},
         "cs_secret",
         "cs_secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        credentials = fakeKeyring();
        std::optional<std::string> selected;
        std::vector<XQWoo> firstList{shop("a", "Shop A"), shop("b", "Shop B")};
        XQShopListFile first(key(), credentials);
        ASSERT_TRUE(first.save(firstList, selected));
        XQShopListFile second(key(), credentials);
        auto secondList = second.load()->list;

        c.first(firstList[1]);
        ASSERT_TRUE(first.save(firstList, selected));
        c.second(secondList[1]);
        const auto saved = second.save(secondList, selected);
        ASSERT_TRUE(saved.written);
        EXPECT_TRUE(!saved.merge || saved.merge->overruled.empty());
        EXPECT_EQ(readFile(savedFile()).find("\"overruled\"") != std::string::npos, !c.overruled.empty());

        const auto told = first.save(firstList, selected);
        ASSERT_TRUE(told.written);
        ASSERT_TRUE(told.merge);
        EXPECT_EQ(told.merge->overruled.empty(), c.overruled.empty());
        if (!c.overruled.empty()) {
            EXPECT_EQ(told.merge->overruled,
                      (std::vector<std::pair<std::string, std::vector<std::string>>>{{"b", c.overruled}}));
        }
        // Told once: the file no longer says so.
        EXPECT_EQ(readFile(savedFile()).find("\"overruled\""), std::string::npos);
        const auto again = first.save(firstList, selected);
        EXPECT_TRUE(!again.merge || again.merge->overruled.empty());

        for (const auto* list : {&firstList, &secondList}) {
            ASSERT_EQ(ids(*list), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ((*list)[1].title, c.title);
            EXPECT_EQ((*list)[1].serverUrl, c.serverUrl);
            EXPECT_EQ((*list)[1].user.user, c.key);
        }
        EXPECT_EQ(savedShopTitle(savedFile(), "b"), c.title);
        EXPECT_EQ(firstList[1].user.hidden, c.firstSecret);
        EXPECT_EQ(secondList[1].user.hidden, c.secondSecret);
    }
}

// The next free id of a shop whose id is taken, as new shops are named.
TEST_F(ShopListFileTest, AShopWhoseIdIsTakenTakesTheNextFreeOne) {
    struct Case {
        std::string id;
        std::set<std::string> taken;
        std::string next;
    };
    const Case cases[] = {
        {"New Store", {"New Store"}, "New Store 2"},
        {"New Store", {"New Store", "New Store 2"}, "New Store 3"},
        {"New Store 2", {"New Store", "New Store 2"}, "New Store 3"},
        {"New Store 12", {"New Store 12"}, "New Store 2"},
        {"shop 2b", {"shop 2b"}, "shop 2b 2"},
        {"42", {"42"}, "42 2"},
        {" 7", {" 7"}, " 7 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XQShopListFile::nextFreeId(c.id, c.taken), c.next) << c.id;
}

} // namespace
