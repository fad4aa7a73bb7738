// The shop list's file on its own: what a save tells its owner of another copy's changes.
#include "ShellTestSupport.h"
#include "XQShopListFile.h"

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

// Two files on one configuration, as two copies have: the second one's save is told what the
// first one changed, and only then.
TEST_F(ShopListFileTest, ASaveTellsWhatAnotherCopysChangesDidToTheList) {
    struct Case {
        const char* name;
        // What the other copy's list becomes, from {a, b}.
        std::vector<XQWoo> theirs;
        bool told;
        std::vector<std::string> merged;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {"nothing changed there", {shop("a", "Shop A"), shop("b", "Shop B")}, false, {"a", "b"}, {}},
        {"added there",
         {shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")},
         true,
         {"a", "b", "c"},
         {"c"}},
        {"removed there", {shop("b", "Shop B")}, true, {"b"}, {}},
        {"edited there", {shop("a", "Shop A"), shop("b", "Shop B renamed")}, true, {"a", "b"}, {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        std::vector<XQWoo> mine{shop("a", "Shop A"), shop("b", "Shop B")};
        std::optional<std::string> selected = "a";
        XQShopListFile file(key(), credentials);
        ASSERT_TRUE(file.save(mine, selected, {}));

        XQShopListFile other(key(), credentials);
        const auto loaded = other.load();
        ASSERT_TRUE(loaded);
        std::vector<XQWoo> theirs = c.theirs;
        std::optional<std::string> theirSelection = loaded->currentStoreId;
        ASSERT_TRUE(other.save(theirs, theirSelection, {}));

        std::optional<XQShopListFile::Merge> told;
        ASSERT_TRUE(file.save(mine, selected, [&](const XQShopListFile::Merge& merge) { told = merge; }));
        EXPECT_EQ(told.has_value(), c.told);
        EXPECT_EQ(ids(mine), c.merged);
        if (told) {
            EXPECT_EQ(ids(told->before), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(told->taken, c.taken);
        }
        EXPECT_FALSE(file.pending());
        EXPECT_EQ(file.failure(), std::nullopt);
    }
}

} // namespace
