// The shop list's file on its own: the ids shops take.
#include "ShellTestSupport.h"
#include "XQShopListFile.h"

#include <set>

using namespace shelltest;

namespace {

class ShopListFileTest : public ManagerFixture {};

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
