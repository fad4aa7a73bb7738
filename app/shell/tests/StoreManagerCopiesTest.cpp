// The shop list beside another copy of the program: a lock held by a second process, the saves
// made again once it is free, the newer of two changes, and the secrets of every shop that is
// kept. Against a fake keyring and against the real Secret Service of scripts/with-services.
#include "MemoryCredentialStore.h"
#include "OtherCopy.h"
#include "SecretServiceCredentialStore.h"
#include "ShellTestSupport.h"
#include "TestShop.h"
#include "XQFileWriter.h"
#include "XQId.h"
#include "XQQueuedCredentialStore.h"
#include "XQQuit.h"

#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <set>

using namespace shelltest;
using namespace std::chrono_literals;
using Kind = xq::XQCredentialStore::Kind;

namespace {

// At a test's end, however it ends: the quit's bound is gone and writes are the system's again.
struct QuitEnds {
    ~QuitEnds() {
        xq::setFileWriteFaultsForTesting({});
        xq::QuitDeadline::end();
    }
};

enum class Keeper { fake, keyring };

class ShopListCopiesTest : public ManagerFixture, public ::testing::WithParamInterface<Keeper> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        if (GetParam() == Keeper::keyring) {
            if (qEnvironmentVariableIsEmpty("XQ_TEST_KEYRING"))
                GTEST_SKIP() << "no private keyring (run under scripts/with-services)";
            credentials = std::make_shared<xq::SecretServiceCredentialStore>(
                xq::SecretServiceCredentialStore::collectionFromEnvironment());
        }
        // Fresh ids: the keyring outlives a single test.
        suffix = xq::XQId::newId();
    }

    void TearDown() override {
        if (credentials) {
            credentials->waitForWrites(30s);
            std::vector<std::string> ids{idA(), idB(), idC()};
            ids.insert(ids.end(), moreIds.begin(), moreIds.end());
            for (const auto& id : ids)
                for (auto kind : {Kind::ConsumerSecret, Kind::WordPressPassword})
                    credentials->removeSecret(id, kind);
        }
        ManagerFixture::TearDown();
    }

    std::string idA() const { return "a-" + suffix; }
    std::string idB() const { return "b-" + suffix; }
    std::string idC() const { return "c-" + suffix; }
    std::string secretOf(const std::string& id) const { return "cs_" + id; }

    // What the credential store keeps for the shop once the writes handed to it have arrived; for
    // the real keyring, asked anew of the Secret Service.
    std::optional<std::string> kept(const std::string& id) {
        EXPECT_TRUE(credentials->waitForWrites(30s));
        if (GetParam() == Keeper::keyring)
            return xq::SecretServiceCredentialStore(
                       xq::SecretServiceCredentialStore::collectionFromEnvironment())
                .secret(id, Kind::ConsumerSecret);
        return credentials->secret(id, Kind::ConsumerSecret);
    }

    std::vector<std::string> savedIds() const { return savedShopIds(savedFile()); }
    std::string savedTitle(const std::string& id) const { return savedShopTitle(savedFile(), id); }
    static std::string titleIn(const XQWooStoreManager& manager, const std::string& id) {
        for (const auto& woo : manager.wooList())
            if (woo.id == id)
                return woo.title;
        return {};
    }

    std::string suffix;
    // Further shop ids whose secrets the test leaves in the keyring.
    std::vector<std::string> moreIds;
};

// Real stores, asking the shops' addresses.
class NetworkStoreFactory : public GatedStoreFactory {
public:
    std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo& woo) override {
        couponRecords.push_back(woo);
        return std::make_shared<XQWooCouponStore>(woo);
    }
};

std::string basic(const std::string& key, const std::string& secret) {
    return "Basic " + QByteArray::fromStdString(key + ":" + secret).toBase64().toStdString();
}

// Another copy holds the list's lock for as long as the test wants. Adding a shop meanwhile
// returns while the lock is still held and the window's loop goes on turning; the new secret is in
// the keyring at once; a save held back for more than a moment is told, naming the other copy, and
// the save is made, and the telling cleared, once the lock is free.
TEST_P(ShopListCopiesTest, ALockHeldByAnotherCopyLeavesTheWindowTurningAndTheSaveIsMadeOnceItIsFree) {
    auto manager = makeManager();
    manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));
    const std::string before = readFile(savedFile());

    OtherCopy holder({"hold-lock"});
    ASSERT_TRUE(holder.said("locked")) << holder.output();
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);
    manager->appendStore(shop(idB(), "Shop B", secretOf(idB())));
    // The add returned while the other copy still holds the lock (it lets go only when told).
    EXPECT_TRUE(holder.running());
    EXPECT_TRUE(manager->savePending());
    EXPECT_EQ(manager->saveFailure(), std::nullopt);
    EXPECT_EQ(manager->wooList().size(), 2u);
    EXPECT_EQ(readFile(savedFile()), before);
    // The secret did not wait for the list.
    EXPECT_EQ(kept(idB()), secretOf(idB()));

    // The window's loop turns: a queued step runs and the save is tried again, and again, while
    // the lock is held.
    bool turned = false;
    QTimer::singleShot(0, manager.get(), [&] { turned = true; });
    ASSERT_TRUE(waitFor([&] { return turned && saves.count() >= 3; }));
    EXPECT_TRUE(manager->savePending());
    EXPECT_EQ(readFile(savedFile()), before);
    const QString told =
        QStringLiteral("The shop list could not be saved: another copy of XQWooTest (process %1) "
                       "is saving it.")
            .arg(holder.pid());
    ASSERT_TRUE(waitFor([&] { return manager->saveFailure() == told; }))
        << manager->saveFailure()->toStdString();
    EXPECT_TRUE(manager->savePending());

    ASSERT_TRUE(holder.release()) << holder.output();
    ASSERT_TRUE(waitFor([&] { return !manager->savePending(); }));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(manager->saveFailure(), std::nullopt);
    EXPECT_TRUE(filesContaining(configHome(), secretOf(idB())).empty());

    manager.reset();
    auto again = makeManager();
    ASSERT_TRUE(waitFor([&] { return !again->secretsOnTheirWay(); }));
    ASSERT_EQ(again->wooList().size(), 2u);
    EXPECT_EQ(again->wooList()[1].user.hidden, secretOf(idB()));
}

// A save that cannot be made by the end: the lock held past the quit's bound, or a disk that
// refuses every write. The secrets are in the keyring all the same, the end waits no longer than
// the bound, and the one line says what was not saved.
TEST_P(ShopListCopiesTest, TheSecretsReachTheKeyringWhenTheListCannotBeSavedAndTheEndSaysSo) {
    struct Case {
        const char* name;
        bool lockHeld; // else the disk refuses every write
        std::string told;
    };
    const Case cases[] = {
        {"the lock is held past the end", true, "another copy of XQWooTest (process %1) is saving it."},
        {"every write fails", false, "No space left on device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuitEnds ends;
        std::filesystem::remove_all(savedFile().parent_path());
        auto manager = makeManager();
        manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));

        std::optional<OtherCopy> holder;
        if (c.lockHeld) {
            holder.emplace(std::vector<std::string>{"hold-lock"});
            ASSERT_TRUE(holder->said("locked")) << holder->output();
        } else {
            xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                                  errno = ENOSPC;
                                                  return -1;
                                              },
                                              {}});
        }
        manager->appendStore(shop(idB(), "Shop B", secretOf(idB())));
        EXPECT_TRUE(manager->savePending());
        EXPECT_EQ(kept(idB()), secretOf(idB()));

        xq::QuitDeadline::begin(300ms);
        testing::internal::CaptureStdout();
        manager.reset();
        const std::string said = testing::internal::GetCapturedStdout();
        std::string told = c.told;
        if (c.lockHeld) {
            // The end came while the other copy still held the lock: it waited the bound out.
            EXPECT_TRUE(holder->running());
            EXPECT_EQ(xq::QuitDeadline::allowance(10s), 0ms);
            told = QString::fromStdString(told).arg(holder->pid()).toStdString();
        }
        EXPECT_NE(said.find("The shop list could not be saved before the end: " + told), std::string::npos)
            << said;
        if (holder) {
            EXPECT_TRUE(holder->release()) << holder->output();
        }
        xq::setFileWriteFaultsForTesting({});
        EXPECT_EQ(savedIds(), std::vector<std::string>{idA()});
        EXPECT_EQ(kept(idB()), secretOf(idB()));
    }
}

// A save held back is made at the next change, with the list as it then stands, and at the end
// (no quit: the end waits for the lock within its own bound).
TEST_P(ShopListCopiesTest, AHeldBackSaveIsMadeAtTheNextChangeAndAtTheEnd) {
    auto manager = makeManager();
    manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        manager->appendStore(shop(idB(), "first title", secretOf(idB())));
        manager->updateStore(shop(idB(), "second title", secretOf(idB())));
        EXPECT_TRUE(manager->savePending());
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    // No turn of the loop since: the next change makes the save, the newest list.
    manager->setCurrentStoreId(std::nullopt);
    EXPECT_FALSE(manager->savePending());
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(savedTitle(idB()), "second title");

    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        manager->appendStore(shop(idC(), "Shop C", secretOf(idC())));
        EXPECT_TRUE(manager->savePending());
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    testing::internal::CaptureStdout();
    manager.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("could not be saved"), std::string::npos) << said;
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB(), idC()}));
    EXPECT_EQ(kept(idC()), secretOf(idC()));
}

// Copy A removes a shop, whose secrets leave the keyring; copy B renames the shop afterwards and
// keeps it: B writes the secrets back, so the shop is never kept without them. In the keyring's
// case copy A is a process of its own.
TEST_P(ShopListCopiesTest, AShopKeptOverAnotherCopysRemovalKeepsItsSecrets) {
    auto copyB = makeManager();
    copyB->setWooList({shop(idA(), "Shop A", secretOf(idA())), shop(idB(), "Shop B", secretOf(idB()))});
    ASSERT_TRUE(credentials->waitForWrites(30s));

    if (GetParam() == Keeper::keyring) {
        OtherCopy copyA({"remove", idA()});
        ASSERT_TRUE(copyA.said("removed")) << copyA.output();
        ASSERT_TRUE(copyA.ended()) << copyA.output();
    } else {
        auto copyA = makeManager();
        copyA->removeStores(idA());
    }
    ASSERT_EQ(savedIds(), std::vector<std::string>{idB()});
    EXPECT_EQ(kept(idA()), std::nullopt) << "copy A's removal took the secret out";

    copyB->updateStore(shop(idA(), "Shop A renamed", secretOf(idA())));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(savedTitle(idA()), "Shop A renamed");
    EXPECT_EQ(kept(idA()), secretOf(idA()));

    copyB.reset();
    auto next = makeManager();
    ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
    ASSERT_EQ(next->wooList().size(), 2u);
    EXPECT_EQ(next->wooList()[0].title, "Shop A renamed");
    EXPECT_EQ(next->wooList()[0].user.hidden, secretOf(idA()));
}

// Of two copies' changes of one shop, the newer one stays, whichever copy saves last: a change
// held back by the lock does not overwrite the other copy's later one, and is not overwritten by
// the other copy's earlier one. The copy whose change of the title gave way says so.
TEST_P(ShopListCopiesTest, TheNewerChangeOfAShopWinsWhicheverCopySavesLast) {
    const auto told = [](const std::string& title) {
        return std::optional(QString::fromStdString("Another copy of XQWooTest changed the title of “" +
                                                    title + "” after this one did: its change was kept."));
    };
    auto first = makeManager();
    first->setWooList({shop(idA(), "Shop A", secretOf(idA())), shop(idB(), "Shop B", secretOf(idB())),
                       shop(idC(), "Shop C", secretOf(idC()))});
    auto second = makeManager();

    // First's edit is held back; second's later edit of the same shop is saved before it.
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        first->updateStore(shop(idA(), "first's older title", secretOf(idA())));
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    second->updateStore(shop(idA(), "second's newer title", secretOf(idA())));
    ASSERT_FALSE(second->savePending());
    ASSERT_TRUE(waitFor([&] { return !first->savePending(); }));
    EXPECT_EQ(savedTitle(idA()), "second's newer title");
    EXPECT_EQ(titleIn(*first, idA()), "second's newer title");
    EXPECT_EQ(first->mergeNotice(), told("second's newer title"));
    EXPECT_EQ(second->mergeNotice(), std::nullopt);

    // Second's edit is saved; first's later edit of the same shop is held back, then saved.
    second->updateStore(shop(idB(), "second's older title", secretOf(idB())));
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        first->updateStore(shop(idB(), "first's newer title", secretOf(idB())));
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    ASSERT_TRUE(waitFor([&] { return !first->savePending(); }));
    EXPECT_EQ(savedTitle(idB()), "first's newer title");
    second->setCurrentStoreId(std::nullopt);
    EXPECT_EQ(titleIn(*second, idB()), "first's newer title");
    EXPECT_EQ(second->mergeNotice(), told("first's newer title"));

    // First's edit is held back; second then removes the shop: the removal, the newer change,
    // stands, and the shop's secrets go.
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        first->updateStore(shop(idC(), "first's older title", secretOf(idC())));
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    second->removeStores(idC());
    ASSERT_TRUE(waitFor([&] { return !first->savePending(); }));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(titleIn(*first, idC()), "");
    EXPECT_EQ(kept(idC()), std::nullopt);
    EXPECT_EQ(kept(idA()), secretOf(idA()));
}

// Two copies each add a shop, neither having read the other's list since: each takes the first id
// free in its own list. Both shops stay, this copy's (the later to reach the file) under the next
// free id, which the selection follows, each with its own secret; each shop's address is asked only
// with that shop's key and secret, in this run and the next. This copy's add may have been held
// back by a lock, its secret handed to the keyring under the id before the lists met: bound to
// this copy's shop, it stands beside the other copy's secret, which its shop keeps, and leaves the
// old id once the shop took the new one. In the keyring's case the other copy is a process of its
// own.
TEST_P(ShopListCopiesTest, ShopsAddedInTwoCopiesUnderOneIdAreBothKeptEachWithItsOwnSecret) {
    struct Case {
        const char* name;
        bool heldBack;
    };
    const Case cases[] = {{"saved at once", false}, {"held back by a lock", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        const std::string id = "New Store " + xq::XQId::newId();
        const std::string renamed = id + " 2";
        moreIds.insert(moreIds.end(), {id, renamed});
        xq::testshop::TestShop mineAt, theirsAt;
        ASSERT_TRUE(mineAt.start());
        ASSERT_TRUE(theirsAt.start());
        mineAt.setCredentials("ck_mine", "cs_mine");
        theirsAt.setCredentials("ck_theirs", "cs_theirs");
        for (auto* shop : {&mineAt, &theirsAt})
            shop->addProduct(xq::testshop::Json{
                {"id", 1}, {"name", "P1"}, {"price", "1.00"}, {"images", xq::testshop::Json::array()}});
        auto network = std::make_shared<NetworkStoreFactory>();
        factory = network;
        const XQWoo mine(id, "My shop", mineAt.baseUrl(), "ck_mine", "cs_mine", std::nullopt, std::nullopt);
        const XQWoo theirs(id, "Their shop", theirsAt.baseUrl(), "ck_theirs", "cs_theirs", std::nullopt,
                           std::nullopt);

        auto copyA = makeManager();
        // The other copy adds its shop and saves.
        if (GetParam() == Keeper::keyring) {
            OtherCopy copyB(
                {"add", id, theirs.title, theirs.serverUrl, theirs.user.user, theirs.user.hidden});
            ASSERT_TRUE(copyB.said("added " + id)) << copyB.output();
            ASSERT_TRUE(copyB.ended()) << copyB.output();
        } else {
            auto copyB = makeManager();
            EXPECT_EQ(copyB->appendStore(theirs), id);
            ASSERT_FALSE(copyB->savePending());
        }
        ASSERT_EQ(kept(id), "cs_theirs");

        // Then this copy adds its own under the same id.
        QSignalSpy renames(copyA.get(), &XQWooStoreManager::shopRenamed);
        if (c.heldBack) {
            OtherCopy holder({"hold-lock"});
            ASSERT_TRUE(holder.said("locked")) << holder.output();
            EXPECT_EQ(copyA->appendStore(mine), id);
            copyA->setCurrentStoreId(id);
            ASSERT_TRUE(copyA->savePending());
            ASSERT_TRUE(credentials->waitForWrites(30s));
            // The coupons saved under the id: the other copy's shop's, whose id it is.
            const auto couponCache = xq::saveablePath({"XQWooTest", "Coupons", id});
            std::filesystem::create_directories(couponCache.parent_path());
            std::ofstream(couponCache) << R"({"couponList": []})";
            ASSERT_TRUE(holder.release()) << holder.output();
            ASSERT_TRUE(waitFor([&] { return !copyA->savePending(); }));
            EXPECT_TRUE(std::filesystem::exists(couponCache))
                << "the other copy's shop's coupons were deleted";
        } else {
            EXPECT_EQ(copyA->appendStore(mine), renamed);
            copyA->setCurrentStoreId(renamed);
        }
        ASSERT_EQ(renames.count(), 1);
        EXPECT_EQ(renames[0][0].value<std::string>(), id);
        EXPECT_EQ(renames[0][1].value<std::string>(), renamed);
        EXPECT_EQ(savedIds(), (std::vector<std::string>{renamed, id}));
        EXPECT_EQ(copyA->currentStoreId(), renamed);
        // The secrets of the shop taken in come from the keyring, off the window's thread.
        ASSERT_TRUE(waitFor([&] { return !copyA->secretsOnTheirWay(); }));
        ASSERT_TRUE(credentials->waitForWrites(30s));
        // The other copy's shop keeps its secret, also when this copy's went to the keyring under
        // the id before the lists met.
        const std::string theirSecret = "cs_theirs";
        const auto record = [&](const XQWooStoreManager& manager, const std::string& at) {
            for (const XQWoo& woo : manager.wooList())
                if (woo.id == at)
                    return woo;
            return XQWoo::placeholder();
        };
        EXPECT_EQ(record(*copyA, id).serverUrl, theirsAt.baseUrl());
        EXPECT_EQ(record(*copyA, id).user.hidden, theirSecret);
        EXPECT_EQ(record(*copyA, renamed).serverUrl, mineAt.baseUrl());
        EXPECT_EQ(record(*copyA, renamed).user.hidden, "cs_mine");
        EXPECT_EQ(kept(renamed), "cs_mine");
        EXPECT_EQ(kept(id), "cs_theirs");

        // Each shop's address is asked with its own key and secret, now and at the next start.
        const auto downloads = [&](XQWooStoreManager& manager) {
            for (const std::string& at : {renamed, id}) {
                manager.setCurrentStoreId(at);
                ASSERT_TRUE(waitFor([&] {
                    return manager.currentWooStore() && manager.currentWooStore()->productList().size() == 1;
                })) << at;
            }
        };
        downloads(*copyA);
        copyA->setCurrentStoreId(std::nullopt);
        settle();
        copyA.reset();
        auto next = makeManager();
        ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
        EXPECT_EQ(record(*next, id).user.hidden, theirSecret);
        EXPECT_EQ(record(*next, renamed).user.hidden, "cs_mine");
        downloads(*next);
        next->setCurrentStoreId(std::nullopt);
        settle();
        next.reset();
        settle();
        for (const auto& [shop, own] : {std::pair{&mineAt, basic("ck_mine", "cs_mine")},
                                        {&theirsAt, basic("ck_theirs", "cs_theirs")}}) {
            EXPECT_FALSE(shop->requests().empty());
            for (const auto& request : shop->requests())
                EXPECT_EQ(request.header("Authorization"), own) << request.method << " " << request.target;
        }
        mineAt.releaseAll();
        theirsAt.releaseAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Keepers, ShopListCopiesTest, ::testing::Values(Keeper::fake, Keeper::keyring),
                         [](const auto& info) {
                             return info.param == Keeper::fake ? "FakeKeyring" : "GnomeKeyring";
                         });

class ShopListLateRemovalTest : public ManagerFixture {
protected:
    std::vector<std::string> savedIds() const { return savedShopIds(savedFile()); }
    std::string savedTitle(const std::string& id) const { return savedShopTitle(savedFile(), id); }
};

// Copy A's removal of a shop's secrets is still on its way to a slow keyring when copy B keeps
// the shop and writes them back: whichever reaches the keyring last, the secrets stay, because
// the removal is made only while no written list holds the shop.
TEST_F(ShopListLateRemovalTest, AnotherCopysLateRemovalLeavesTheSecretsOfAShopKeptMeanwhile) {
    const ReleasedSlowKeyring keyring;
    auto seenByA = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
    auto seenByB = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
    auto copyA = std::make_unique<XQWooStoreManager>(seenByA, factory);
    copyA->setWooList({shop("s", "Shop S", "cs_s"), shop("t", "Shop T", "cs_t")});
    ASSERT_TRUE(seenByA->waitForWrites(30s));
    auto copyB = std::make_unique<XQWooStoreManager>(seenByB, factory);
    ASSERT_EQ(copyB->wooList().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return !copyB->secretsOnTheirWay(); }));

    keyring->hang();
    // A write of copy A hangs in the keyring; its removal of S's secrets waits behind it.
    copyA->updateStore(shop("t", "Shop T", "cs_t_new"));
    ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
    copyA->removeStores("s");
    // Copy B renames S after the removal was saved: it keeps S and writes its secret back.
    copyB->updateStore(shop("s", "Shop S renamed", "cs_s"));
    ASSERT_EQ(copyB->wooList().size(), 2u);
    keyring->release();
    ASSERT_TRUE(seenByA->waitForWrites(30s));
    ASSERT_TRUE(seenByB->waitForWrites(30s));

    EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), "cs_s");
    EXPECT_EQ(keyring->peek("t", Kind::ConsumerSecret), "cs_t_new");
    copyA.reset();
    copyB.reset();
}

// A shop's address and key changed in its sheet, and Done, while the keyring hangs on its unlock
// prompt: the list file, which holds the new address and key already, names the item under the old
// ones for removal before the keyring answers, so that a run ended meanwhile leaves it to the next
// run; once the keyring answers, the item goes.
TEST_F(ShopListLateRemovalTest, AnItemAMoveLeftIsNamedInTheFileBeforeTheKeyringAnswers) {
    const ReleasedSlowKeyring keyring;
    auto store = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
    auto manager = std::make_unique<XQWooStoreManager>(store, factory);
    manager->setWooList({shop("s", "Shop S", "cs_s")});
    ASSERT_TRUE(store->waitForWrites(30s));

    keyring->hang();
    manager->beginEditing("s");
    XQWoo moved = manager->wooList().front();
    moved.serverUrl = "http://127.0.0.1:2";
    moved.user.user = "ck_moved";
    manager->updateStore(moved, "s");
    manager->endEditing("s");
    ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
    const auto saved = nlohmann::json::parse(readFile(savedFile()));
    EXPECT_EQ(saved["wooList"][0]["serverUrl"], "http://127.0.0.1:2");
    const auto removals = saved.value("secretsToRemove", nlohmann::json::array());
    EXPECT_TRUE(std::any_of(removals.begin(), removals.end(), [](const nlohmann::json& removal) {
        return removal.value("id", "") == "s" && removal.value("serverUrl", "") == "http://127.0.0.1:1" &&
               removal.value("consumerKey", "") == "ck_s";
    })) << saved.dump();

    keyring->release();
    ASSERT_TRUE(store->waitForWrites(30s));
    manager.reset();
    EXPECT_FALSE(keyring->lookupBound({"s", Kind::ConsumerSecret, {"http://127.0.0.1:1", "ck_s"}}));
    EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), "cs_s");
}

// What another copy did to the current shop reaches the window with the merge that takes it in,
// from an ordinary save as from the retry of one held back: a shop it removed is current no more
// (and not saved as the selection); a shop whose address it changed gets stores that ask the new
// address.
TEST_F(ShopListLateRemovalTest, AfterAMergeTheCurrentShopAndItsStoresFollowTheList) {
    struct Case {
        const char* name;
        std::vector<std::string> copy;
        const char* said;
        bool throughTheRetry;
    };
    const std::string moved = "http://127.0.0.1:2";
    const Case cases[] = {
        {"removed, an ordinary save", {"remove", "a"}, "removed", false},
        {"removed, the retry", {"remove", "a"}, "removed", true},
        {"readdressed, an ordinary save", {"readdress", "a", moved}, "readdressed", false},
        {"readdressed, the retry", {"readdress", "a", moved}, "readdressed", true},
    };
    // The coupon downloads answer at once.
    factory->gate->open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        auto manager = makeManager();
        // Shops without keys: the other copy keeps its secrets elsewhere (its own keyring), and a
        // secret is never carried to another address than its own.
        const auto keyless = [](const std::string& id, const std::string& title) {
            return XQWoo(id, title, "http://127.0.0.1:1", "", "", std::nullopt, std::nullopt);
        };
        manager->setWooList({keyless("a", "Shop A"), keyless("b", "Shop B")});
        manager->setCurrentStoreId("a");
        drain();
        ASSERT_NE(manager->currentWooStore(), nullptr);

        {
            OtherCopy copy(c.copy);
            ASSERT_TRUE(copy.said(c.said)) << copy.output();
            ASSERT_TRUE(copy.ended()) << copy.output();
        }
        QSignalSpy announced(manager.get(), &XQWooStoreManager::objectWillChange);
        if (c.throughTheRetry) {
            OtherCopy holder({"hold-lock"});
            ASSERT_TRUE(holder.said("locked")) << holder.output();
            manager->updateStore(keyless("b", "Shop B renamed"));
            ASSERT_TRUE(manager->savePending());
            ASSERT_TRUE(holder.release()) << holder.output();
            ASSERT_TRUE(waitFor([&] { return !manager->savePending(); }));
        } else {
            manager->updateStore(keyless("b", "Shop B renamed"));
            ASSERT_FALSE(manager->savePending());
        }
        ASSERT_TRUE(waitFor([&] { return announced.count() > 0; }));
        EXPECT_EQ(savedTitle("b"), "Shop B renamed");

        const auto saved = nlohmann::json::parse(readFile(savedFile()));
        if (c.said == std::string("removed")) {
            EXPECT_EQ(savedIds(), std::vector<std::string>{"b"});
            EXPECT_EQ(manager->currentStoreId(), std::nullopt);
            EXPECT_EQ(manager->currentWooStore(), nullptr);
            EXPECT_EQ(manager->currentCouponStore(), nullptr);
            EXPECT_FALSE(saved.contains("currentStoreId")) << saved.dump();
        } else {
            EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("a"));
            ASSERT_NE(manager->currentWooStore(), nullptr);
            EXPECT_EQ(manager->currentWooStore()->woo().serverUrl, moved);
            ASSERT_NE(manager->currentCouponStore(), nullptr);
            ASSERT_TRUE(manager->currentCouponStore()->woo());
            EXPECT_EQ(manager->currentCouponStore()->woo()->serverUrl, moved);
            EXPECT_EQ(saved.value("currentStoreId", std::string()), "a");
        }
        manager.reset();
        settle();
    }
}

// The removal of a removed shop's secrets is made only under the list's lock: one that cannot take
// it in time (here at the quit, with no time left) is not made but put off, and made with the
// next save once the lock is free.
TEST_F(ShopListLateRemovalTest, ARemovalWithoutTheLockIsPutOffToTheNextSave) {
    const ReleasedSlowKeyring keyring;
    auto store = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
    auto manager = std::make_unique<XQWooStoreManager>(store, factory);
    manager->setWooList({shop("s", "Shop S", "cs_s"), shop("t", "Shop T", "cs_t")});
    ASSERT_TRUE(store->waitForWrites(30s));

    keyring->hang();
    // A write hangs in the keyring; the removal of S's secrets, handed over with the written list
    // without S, waits behind it.
    manager->updateStore(shop("t", "Shop T", "cs_t_new"));
    ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
    manager->removeStores("s");
    ASSERT_FALSE(manager->savePending());

    OtherCopy holder({"hold-lock"});
    ASSERT_TRUE(holder.said("locked")) << holder.output();
    {
        const QuitEnds ends;
        xq::QuitDeadline::begin(0ms);
        keyring->release();
        ASSERT_TRUE(store->waitForWrites(30s));
    }
    EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), "cs_s") << "removed without the list's lock";
    EXPECT_EQ(keyring->peek("t", Kind::ConsumerSecret), "cs_t_new");

    ASSERT_TRUE(holder.release()) << holder.output();
    manager->setCurrentStoreId(std::nullopt);
    ASSERT_TRUE(store->waitForWrites(30s));
    EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), std::nullopt);
    EXPECT_EQ(keyring->peek("t", Kind::ConsumerSecret), "cs_t_new");
    manager.reset();
}

// A removal put off for want of the lock, with no save after it: the quit, after the last
// writes, tries it once more within its bound. It is made when the lock is free by then, and left
// when another copy still holds it (the quit waits no longer than its bound).
TEST_F(ShopListLateRemovalTest, ARemovalPutOffIsTriedOnceMoreAtTheQuit) {
    struct Case {
        const char* name;
        bool lockFreeAtTheQuit;
        std::optional<std::string> left;
    };
    const Case cases[] = {
        {"the lock is free at the quit", true, std::nullopt},
        {"the lock is still held at the quit", false, "cs_s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        const ReleasedSlowKeyring keyring;
        auto store = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
        auto manager = std::make_unique<XQWooStoreManager>(store, factory);
        manager->setWooList({shop("s", "Shop S", "cs_s"), shop("t", "Shop T", "cs_t")});
        ASSERT_TRUE(store->waitForWrites(30s));

        // The removal of S's secrets waits behind a write that hangs, and finds the lock held.
        keyring->hang();
        manager->updateStore(shop("t", "Shop T", "cs_t_new"));
        ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
        manager->removeStores("s");
        ASSERT_FALSE(manager->savePending());
        std::optional<OtherCopy> holder(std::in_place, std::vector<std::string>{"hold-lock"});
        ASSERT_TRUE(holder->said("locked")) << holder->output();
        {
            const QuitEnds ends;
            xq::QuitDeadline::begin(0ms);
            keyring->release();
            ASSERT_TRUE(store->waitForWrites(30s));
        }
        ASSERT_EQ(keyring->peek("s", Kind::ConsumerSecret), "cs_s");

        // The quit, with no save left to make.
        const QuitEnds ends;
        if (c.lockFreeAtTheQuit) {
            ASSERT_TRUE(holder->release()) << holder->output();
            holder.reset();
            xq::QuitDeadline::begin(60s);
        } else {
            xq::QuitDeadline::begin(0ms);
        }
        manager.reset();
        ASSERT_TRUE(store->waitForWrites(30s));
        EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), c.left);
        EXPECT_EQ(keyring->peek("t", Kind::ConsumerSecret), "cs_t_new");
        if (holder) {
            EXPECT_TRUE(holder->release()) << holder->output();
        }
    }
}

} // namespace

namespace {

// Two copies used as a person uses the window: "Add Store" saves an empty "New Store" at once, then
// the shop's address, key and secret are typed into its sheet. This copy is the test's manager; the
// other is a process of its own (xq-shoplist-copy person). Without a keyring both keep the secrets
// for the run only; with one both use the GNOME Keyring of scripts/with-services. Each shop's test
// shop records what every request carried.
enum class Keyring { none, gnome };

// The other copy's environment while it starts: without a session bus it finds no keyring.
struct NoBusForTheCopy {
    explicit NoBusForTheCopy(bool active) : active(active), before(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (active)
            qputenv("DBUS_SESSION_BUS_ADDRESS", xq::SecretServiceCredentialStore::noSessionBus);
    }
    ~NoBusForTheCopy() {
        if (active)
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    }
    bool active;
    QByteArray before;
};

class PersonCopiesTest : public ManagerFixture, public ::testing::WithParamInterface<Keyring> {
public:
    void SetUp() override {
        ManagerFixture::SetUp();
        if (GetParam() == Keyring::gnome) {
            if (qEnvironmentVariableIsEmpty("XQ_TEST_KEYRING"))
                GTEST_SKIP() << "no private keyring (run under scripts/with-services)";
            credentials = std::make_shared<xq::SecretServiceCredentialStore>(
                xq::SecretServiceCredentialStore::collectionFromEnvironment());
        } else {
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        }
        factory = std::make_shared<NetworkStoreFactory>();
        // The coupon downloads answer at once; the products are asked of the shops.
        factory->gate->open();
    }
    void TearDown() override {
        // Only the secrets bound to this test's shops: tests run side by side on one keyring, and
        // every "Add Store" names its shop "New Store".
        if (GetParam() == Keyring::gnome) {
            credentials->waitForWrites(30s);
            for (const std::string id : {"New Store", "New Store 2", "New Store 3"})
                for (const auto& binding : bindings)
                    credentials->removeBoundSecret({id, Kind::ConsumerSecret, binding});
        }
        ManagerFixture::TearDown();
    }

    // The shops the test's secrets are bound to.
    std::vector<xq::XQCredentialStore::Binding> bindings;

    std::unique_ptr<OtherCopy> person() {
        const NoBusForTheCopy noBus(GetParam() == Keyring::none);
        auto copy = std::make_unique<OtherCopy>(std::vector<std::string>{"person"});
        // Started, its list read, before the test's own steps.
        EXPECT_TRUE(copy->said("ready")) << copy->output();
        return copy;
    }
    // Tells the other copy a step and waits for its answer, which names its shop's id.
    static std::string step(OtherCopy& copy, const std::string& line, const std::string& answer) {
        const std::string said = copy.output();
        std::string command = line + "\n";
        EXPECT_TRUE(copy.tell(command)) << copy.output();
        EXPECT_TRUE(copy.said(answer, said.size())) << copy.output();
        const std::string out = copy.output().substr(said.size());
        const auto at = out.find(answer + " ");
        const auto end = out.find('\n', at);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + answer.size() + 1, end - at - answer.size() - 1);
    }

    // This copy's steps, as the sidebar's "Add Store" and the shop's sheet make them.
    std::function<std::string(XQWooStoreManager&)> adding() {
        return [this](XQWooStoreManager& manager) { return addStore(manager); };
    }
    std::string addStore(XQWooStoreManager& manager) {
        std::set<std::string> ids;
        for (const XQWoo& woo : manager.wooList())
            ids.insert(woo.id);
        const std::string name =
            ids.count("New Store") ? XQShopListFile::nextFreeId("New Store", ids) : std::string("New Store");
        std::string id = manager.appendStore(XQWoo(name, name, "", "", "", std::nullopt, std::nullopt));
        manager.setCurrentStoreId(id);
        return id;
    }
    static void type(XQWooStoreManager& manager, const std::string& id, const std::string& url,
                     const std::string& key, const std::string& secret) {
        manager.beginEditing(id);
        for (int field = 0; field < 3; ++field) {
            XQWoo record = XQWoo::placeholder();
            for (const XQWoo& woo : manager.wooList())
                if (woo.id == id)
                    record = woo;
            ASSERT_EQ(record.id, id);
            (field == 0   ? record.serverUrl
             : field == 1 ? record.user.user
                          : record.user.hidden) = field == 0   ? url
                                                  : field == 1 ? key
                                                               : secret;
            manager.updateStore(record, id);
        }
        manager.endEditing(id);
    }
    static std::optional<XQWoo> record(const XQWooStoreManager& manager, const std::string& id) {
        for (const XQWoo& woo : manager.wooList())
            if (woo.id == id)
                return woo;
        return std::nullopt;
    }
    // Selects the shop and, when it can ask its address, waits for its products.
    static void download(XQWooStoreManager& manager, const std::string& id) {
        manager.setCurrentStoreId(id);
        if (manager.secretNotKept(id))
            return;
        ASSERT_TRUE(waitFor([&] {
            return manager.currentWooStore() && manager.currentWooStore()->productList().size() == 1;
        })) << id;
    }
};

struct Shop {
    xq::testshop::TestShop at;
    std::string key, secret;
    Shop(std::string key, std::string secret) : key(std::move(key)), secret(std::move(secret)) {
        EXPECT_TRUE(at.start());
        at.setCredentials(this->key, this->secret);
        at.addProduct(xq::testshop::Json{
            {"id", 1}, {"name", "P1"}, {"price", "1.00"}, {"images", xq::testshop::Json::array()}});
    }
    xq::XQCredentialStore::Binding binding() const { return {at.baseUrl(), key}; }
    // Every request the shop received carried its own key and secret.
    void receivedOnlyItsOwn(bool asked) {
        EXPECT_EQ(!at.requests().empty(), asked) << at.baseUrl();
        for (const auto& request : at.requests())
            EXPECT_EQ(request.header("Authorization"), basic(key, secret))
                << at.baseUrl() << " " << request.method << " " << request.target;
    }
};

// Two copies each press "Add Store" and type their own shop into the sheet, in every order: both
// shops stay (the later to reach the file under "New Store 2", its sheet following it), each with
// its own address, key and secret, and each shop's address is asked only with its own key and
// secret, by either copy, and at the next start when a keyring keeps the secrets.
TEST_P(PersonCopiesTest, TwoCopiesThatEachAddAStoreKeepBothShopsEachWithItsOwnSecret) {
    struct Case {
        const char* name;
        // a/b: this copy / the other copy; A: adds a store; T: types its shop.
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"a adds, b adds, a types, b types", {"aA", "bA", "aT", "bT"}},
        {"a adds, b adds, b types, a types", {"aA", "bA", "bT", "aT"}},
        {"b adds, a adds, a types, b types", {"bA", "aA", "aT", "bT"}},
        {"b adds, a adds, b types, a types", {"bA", "aA", "bT", "aT"}},
        {"a adds and types, then b", {"aA", "aT", "bA", "bT"}},
        {"b adds and types, then a", {"bA", "bT", "aA", "aT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        if (GetParam() == Keyring::none)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        Shop mine("ck_mine", "cs_mine"), theirs("ck_theirs", "cs_theirs");
        bindings.insert(bindings.end(), {mine.binding(), theirs.binding()});

        auto copyA = makeManager();
        std::string idA;
        QObject::connect(copyA.get(), &XQWooStoreManager::shopRenamed, copyA.get(),
                         [&](const std::string& from, const std::string& to) {
                             if (from == idA)
                                 idA = to;
                         });
        auto copyB = person();
        std::string idB;
        for (const std::string& s : c.steps) {
            if (s == "aA")
                idA = addStore(*copyA);
            else if (s == "aT")
                type(*copyA, idA, mine.at.baseUrl(), mine.key, mine.secret);
            else if (s == "bA")
                idB = step(*copyB, "add", "added");
            else
                idB = step(*copyB, "type " + theirs.at.baseUrl() + " " + theirs.key + " " + theirs.secret,
                           "typed");
        }
        // Each copy saves once more, taking in the other's list.
        idB = step(*copyB, "save", "saved");
        copyA->setCurrentStoreId(idA);
        ASSERT_FALSE(copyA->savePending());
        EXPECT_NE(idA, idB);
        EXPECT_EQ(std::set<std::string>({idA, idB}), std::set<std::string>({"New Store", "New Store 2"}));
        EXPECT_EQ(savedShopIds(savedFile()).size(), 2u);
        ASSERT_TRUE(waitFor([&] { return !copyA->secretsOnTheirWay(); }));

        // This copy: its shop with its secret; the other's with its own, or none (no keyring).
        ASSERT_TRUE(record(*copyA, idA));
        ASSERT_TRUE(record(*copyA, idB));
        EXPECT_EQ(record(*copyA, idA)->serverUrl, mine.at.baseUrl());
        EXPECT_EQ(record(*copyA, idA)->user.hidden, mine.secret);
        EXPECT_EQ(record(*copyA, idB)->serverUrl, theirs.at.baseUrl());
        EXPECT_EQ(record(*copyA, idB)->user.hidden, GetParam() == Keyring::gnome ? theirs.secret : "");
        download(*copyA, idA);
        download(*copyA, idB);
        copyA->setCurrentStoreId(std::nullopt);
        settle();
        step(*copyB, "quit", "ended");
        EXPECT_TRUE(copyB->ended()) << copyB->output();
        copyA.reset();
        copyB.reset();

        // The next start: both shops, each with its own secret where a keyring kept it.
        if (GetParam() == Keyring::none)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        auto next = makeManager();
        ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
        ASSERT_EQ(next->wooList().size(), 2u);
        for (const auto& [id, shop] : {std::pair{idA, &mine}, std::pair{idB, &theirs}}) {
            ASSERT_TRUE(record(*next, id));
            EXPECT_EQ(record(*next, id)->serverUrl, shop->at.baseUrl());
            EXPECT_EQ(record(*next, id)->user.hidden, GetParam() == Keyring::gnome ? shop->secret : "");
            download(*next, id);
        }
        next->setCurrentStoreId(std::nullopt);
        settle();
        next.reset();
        settle();
        mine.receivedOnlyItsOwn(true);
        theirs.receivedOnlyItsOwn(true);
    }
}

// A secret is sent only with the address and key it was typed with. Each case starts from one shop
// both copies list with its secret, then crosses: the other copy points it at another shop (another
// address, key and secret) and this copy takes that in; or this copy does, and its secret moves with
// the shop; or the other copy removes the shop while no keyring answers it, and a shop added later
// under the id, its address and key typed but no secret yet, gets nothing of the removed shop's.
TEST_P(PersonCopiesTest, ASecretIsSentOnlyWithTheAddressAndKeyItWasTypedWith) {
    struct Case {
        const char* name;
        // The credentials the shop's new address answers to.
        std::string newKey, newSecret;
        std::function<void(PersonCopiesTest&, XQWooStoreManager&, Shop&, Shop&)> cross;
        // What this copy holds for the shop afterwards, in this run and (with a keyring) the next.
        std::string secretAfter, secretNextRun;
    };
    const bool keyring = GetParam() == Keyring::gnome;
    const Case cases[] = {
        {"the other copy points the shop at another shop", "ck_new", "cs_new",
         [](PersonCopiesTest& t, XQWooStoreManager& a, Shop&, Shop& moved) {
             auto copyB = t.person();
             step(*copyB, "edit New Store", "editing");
             step(*copyB, "type " + moved.at.baseUrl() + " " + moved.key + " " + moved.secret, "typed");
             step(*copyB, "quit", "ended");
             EXPECT_TRUE(copyB->ended()) << copyB->output();
             // This copy takes in the other's list with its next save.
             a.setCurrentStoreId(std::nullopt);
         },
         keyring ? "cs_new" : "", keyring ? "cs_new" : ""},
        {"this copy points the shop at another address, its key and secret as they were", "ck_old", "cs_old",
         [](PersonCopiesTest&, XQWooStoreManager& a, Shop& old, Shop& moved) {
             type(a, "New Store", moved.at.baseUrl(), old.key, old.secret);
         },
         "cs_old", keyring ? "cs_old" : ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        if (!keyring)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        Shop old("ck_old", "cs_old"), moved(c.newKey, c.newSecret);
        bindings.insert(bindings.end(), {old.binding(), moved.binding(), {moved.at.baseUrl(), old.key}});
        auto copyA = makeManager();
        const std::string id = addStore(*copyA);
        ASSERT_EQ(id, "New Store");
        type(*copyA, id, old.at.baseUrl(), old.key, old.secret);
        download(*copyA, id);

        c.cross(*this, *copyA, old, moved);
        ASSERT_TRUE(waitFor([&] { return !copyA->secretsOnTheirWay(); }));
        ASSERT_TRUE(record(*copyA, id));
        EXPECT_EQ(record(*copyA, id)->user.hidden, c.secretAfter);
        EXPECT_EQ(copyA->secretNotKept(id), c.secretAfter.empty());
        EXPECT_EQ(record(*copyA, id)->serverUrl, moved.at.baseUrl());
        download(*copyA, id);
        copyA->setCurrentStoreId(std::nullopt);
        settle();
        copyA.reset();
        settle();

        // The next start.
        if (!keyring)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        auto next = makeManager();
        ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
        ASSERT_TRUE(record(*next, id));
        EXPECT_EQ(record(*next, id)->user.hidden, c.secretNextRun);
        download(*next, id);
        next->setCurrentStoreId(std::nullopt);
        settle();
        next.reset();
        settle();
        old.receivedOnlyItsOwn(true);
        moved.receivedOnlyItsOwn(true);
    }
}

// A removal the keyring did not make is remembered with the list and made at the next run the
// keyring answers; a shop added later under the id gets nothing of the removed shop's secret. The
// removal is made by a copy that finds no keyring; the shops are added and typed by copies that use
// the GNOME Keyring.
TEST_P(PersonCopiesTest, ARemovalNoKeyringMadeIsMadeAtTheNextRunAndALaterShopGetsNoOldSecret) {
    if (GetParam() != Keyring::gnome)
        GTEST_SKIP() << "the keyring's own case";
    Shop removed("ck_h", "cs_h"), later("ck_i", "cs_i");
    bindings.insert(bindings.end(), {removed.binding(), later.binding()});
    const auto keptFor = [&](const Shop& shop) -> std::optional<std::string> {
        EXPECT_TRUE(credentials->waitForWrites(30s));
        // Bound to that shop (an item kept unbound under the id is another test's).
        const auto found = credentials->boundSecret({"New Store", Kind::ConsumerSecret, shop.binding()});
        return found && !found->unbound ? std::optional(found->value) : std::nullopt;
    };
    {
        auto copy = person();
        EXPECT_EQ(step(*copy, "add", "added"), "New Store");
        step(*copy, "type " + removed.at.baseUrl() + " " + removed.key + " " + removed.secret, "typed");
        step(*copy, "quit", "ended");
    }
    ASSERT_EQ(keptFor(removed), "cs_h");
    {
        // No keyring answers this run's removal.
        const NoBusForTheCopy noBus(true);
        OtherCopy copy({"remove", "New Store"});
        ASSERT_TRUE(copy.said("removed")) << copy.output();
        ASSERT_TRUE(copy.ended()) << copy.output();
    }
    EXPECT_EQ(savedShopIds(savedFile()), std::vector<std::string>{});
    EXPECT_NE(readFile(savedFile()).find("secretsToRemove"), std::string::npos) << readFile(savedFile());
    EXPECT_EQ(readFile(savedFile()).find("cs_h"), std::string::npos);
    {
        // The next run with the keyring: a shop under the id, its address and key typed, no secret.
        auto copy = person();
        EXPECT_EQ(step(*copy, "add", "added"), "New Store");
        step(*copy, "type " + later.at.baseUrl() + " " + later.key + " -", "typed");
        step(*copy, "quit", "ended");
    }
    EXPECT_EQ(keptFor(removed), std::nullopt) << "the remembered removal was made";
    EXPECT_EQ(keptFor(later), std::nullopt);
    EXPECT_EQ(readFile(savedFile()).find("secretsToRemove"), std::string::npos) << readFile(savedFile());

    auto next = makeManager();
    ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
    ASSERT_TRUE(record(*next, "New Store"));
    EXPECT_EQ(record(*next, "New Store")->user.hidden, "");
    EXPECT_TRUE(next->secretNotKept("New Store"));
    download(*next, "New Store");
    next->setCurrentStoreId(std::nullopt);
    settle();
    next.reset();
    settle();
    removed.receivedOnlyItsOwn(true);
    // The later shop, its secret never typed, was asked nothing: neither with the removed shop's
    // secret nor with an empty one.
    EXPECT_TRUE(later.at.requests().empty());
}

// A shop's address and key typed over another shop's in its sheet, each field saved at its pause,
// and the copy ended before the sheet is done: the shop's secret stays bound to the shop it was
// typed for, nothing is bound to the new address and key, and the next start takes the record as
// the file holds it, without a secret: it says so and sends nothing to the new address. The item
// under the old address and key goes then.
TEST_P(PersonCopiesTest, AnAddressAndKeyTypedInASheetNeverDoneTakeNoSecretAlong) {
    const bool keyring = GetParam() == Keyring::gnome;
    Shop first("ck_first", "cs_first"), typed("ck_typed", "cs_typed");
    // After the address and before the key.
    const xq::XQCredentialStore::Binding halfway{typed.at.baseUrl(), first.key};
    bindings.insert(bindings.end(), {first.binding(), typed.binding(), halfway});
    const auto keptFor = [&](const xq::XQCredentialStore::Binding& binding) -> std::optional<std::string> {
        EXPECT_TRUE(credentials->waitForWrites(30s));
        // Bound to that shop (an item kept unbound under the id is another test's).
        const auto found = credentials->boundSecret({"New Store", Kind::ConsumerSecret, binding});
        return found && !found->unbound ? std::optional(found->value) : std::nullopt;
    };
    {
        auto copy = person();
        EXPECT_EQ(step(*copy, "add", "added"), "New Store");
        step(*copy, "type " + first.at.baseUrl() + " " + first.key + " " + first.secret, "typed");
        step(*copy, "quit", "ended");
        EXPECT_TRUE(copy->ended()) << copy->output();
    }
    if (keyring) {
        ASSERT_EQ(keptFor(first.binding()), "cs_first");
    }
    {
        auto copy = person();
        step(*copy, "edit New Store", "editing");
        // Said once both fields are saved and whatever went to the keyring is there.
        step(*copy, "type-open " + typed.at.baseUrl() + " " + typed.key, "typing");
        // The session ends before the sheet is done.
        ASSERT_EQ(::kill(copy->pid(), SIGKILL), 0);
        EXPECT_FALSE(copy->ended());
    }
    const std::string saved = readFile(savedFile());
    EXPECT_NE(saved.find(typed.at.baseUrl()), std::string::npos) << saved;
    EXPECT_NE(saved.find(typed.key), std::string::npos) << saved;
    if (keyring) {
        EXPECT_EQ(keptFor(typed.binding()), std::nullopt);
        EXPECT_EQ(keptFor(halfway), std::nullopt);
        EXPECT_EQ(keptFor(first.binding()), "cs_first");
    }

    // The next start: the shop as saved, without a secret, says so and asks nothing.
    if (!keyring)
        credentials = std::make_shared<xq::MemoryCredentialStore>();
    auto next = makeManager();
    ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
    ASSERT_TRUE(record(*next, "New Store"));
    EXPECT_EQ(record(*next, "New Store")->serverUrl, typed.at.baseUrl());
    EXPECT_EQ(record(*next, "New Store")->user.hidden, "");
    EXPECT_TRUE(next->secretNotKept("New Store"));
    EXPECT_EQ(next->secretAbsence("New Store"), keyring ? XQWooStoreManager::SecretAbsence::notKept
                                                        : XQWooStoreManager::SecretAbsence::noKeyring);
    next->setCurrentStoreId("New Store");
    settle();
    EXPECT_EQ(next->currentWooStore(), nullptr);
    EXPECT_TRUE(next->currentWaitsForSecrets());
    next->setCurrentStoreId(std::nullopt);
    settle();
    next.reset();
    settle();
    if (keyring) {
        EXPECT_EQ(keptFor(first.binding()), std::nullopt) << "the item under the old address stayed";
        EXPECT_EQ(readFile(savedFile()).find("secretsToRemove"), std::string::npos) << readFile(savedFile());
    }
    EXPECT_TRUE(typed.at.requests().empty()) << "the new address was asked";
    first.receivedOnlyItsOwn(true);
}

// A secret kept before secrets were bound, under an id no listed shop held when the list was first
// read by a run that binds, reaches no shop that takes the id later: a shop added under it, its
// address and key typed and never its secret, is asked nothing, in the run that added it and at the
// next start.
TEST_P(PersonCopiesTest, ASecretKeptBeforeBindingReachesNoShopAddedLaterUnderItsId) {
    if (GetParam() != Keyring::gnome)
        GTEST_SKIP() << "the keyring's own case";
    Shop later("ck_j", "cs_j");
    // An id of this test's own: the keyring is shared with the tests that run beside it.
    const std::string id = "Shop " + xq::XQId::newId();
    ASSERT_TRUE(credentials->setSecret(id, Kind::ConsumerSecret, "cs_left_unbound"));
    {
        auto copy = person();
        EXPECT_EQ(step(*copy, "add " + id, "added"), id);
        step(*copy, "type " + later.at.baseUrl() + " " + later.key + " -", "typed");
        step(*copy, "quit", "ended");
        EXPECT_TRUE(copy->ended()) << copy->output();
    }
    auto next = makeManager();
    ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
    ASSERT_TRUE(record(*next, id));
    EXPECT_EQ(record(*next, id)->user.hidden, "");
    EXPECT_TRUE(next->secretNotKept(id));
    download(*next, id);
    next->setCurrentStoreId(std::nullopt);
    settle();
    next.reset();
    settle();
    EXPECT_TRUE(later.at.requests().empty()) << "the shop added later was asked";
    for (const auto kind : {Kind::ConsumerSecret, Kind::WordPressPassword})
        credentials->removeSecret(id, kind);
}

// Two copies change one shop in its sheet: each copy's save carries the fields it changed, merged
// over the record as the file then holds it. Copy A (the other) has the shop selected and copy B
// (this one) its settings open when A points the shop at another shop (its address, key and
// secret) and B adds to the title, in either order: the list holds A's address and key and B's
// title, in the file and in both copies, nobody is told of an overruled change, B's old secret goes
// nowhere but its own shop, and the secret A typed is the shop's from then on (in B too where a
// keyring keeps it, and at the next start).
TEST_P(PersonCopiesTest, TwoCopiesChangesOfOneShopMergeFieldByField) {
    struct Case {
        const char* name;
        bool addressFirst;
    };
    const Case cases[] = {{"the address first, then the title", true},
                          {"the title first, then the address", false}};
    const bool keyring = GetParam() == Keyring::gnome;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        if (!keyring)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        Shop old("ck_2", "cs_2"), moved("ck_4", "cs_4");
        bindings.insert(bindings.end(), {old.binding(), moved.binding(), {moved.at.baseUrl(), old.key}});
        auto copyB = makeManager();
        const std::string id = addStore(*copyB);
        type(*copyB, id, old.at.baseUrl(), old.key, old.secret);
        download(*copyB, id);

        auto copyA = person();
        step(*copyA, "edit " + id, "editing");
        copyB->beginEditing(id);
        const std::string title = "New Store Renamed";
        const auto rename = [&] {
            XQWoo renamed = *record(*copyB, id);
            renamed.title = title;
            copyB->updateStore(renamed, id);
            copyB->endEditing(id);
        };
        const auto readdress = [&] {
            step(*copyA, "type " + moved.at.baseUrl() + " " + moved.key + " " + moved.secret, "typed");
        };
        if (c.addressFirst) {
            readdress();
            rename();
        } else {
            rename();
            readdress();
        }
        // Each copy saves once more, taking in the other's list.
        copyB->setCurrentStoreId(id);
        step(*copyA, "save", "saved");
        ASSERT_FALSE(copyB->savePending());

        const auto saved = nlohmann::json::parse(readFile(savedFile()));
        ASSERT_EQ(saved["wooList"].size(), 1u) << saved.dump();
        EXPECT_EQ(saved["wooList"][0]["serverUrl"], moved.at.baseUrl());
        EXPECT_EQ(saved["wooList"][0]["user"]["user"], moved.key);
        EXPECT_EQ(saved["wooList"][0]["title"], title);
        step(*copyA, "record", "record");
        EXPECT_NE(copyA->output().find("record " + moved.at.baseUrl() + " " + moved.key + " " + title + "\n"),
                  std::string::npos)
            << copyA->output();
        ASSERT_TRUE(waitFor([&] { return !copyB->secretsOnTheirWay(); }));
        ASSERT_TRUE(record(*copyB, id));
        EXPECT_EQ(record(*copyB, id)->serverUrl, moved.at.baseUrl());
        EXPECT_EQ(record(*copyB, id)->user.user, moved.key);
        EXPECT_EQ(record(*copyB, id)->title, title);
        EXPECT_EQ(record(*copyB, id)->user.hidden, keyring ? moved.secret : "");
        EXPECT_EQ(copyB->secretNotKept(id), !keyring);
        // Nothing was overruled: neither copy says so.
        EXPECT_EQ(copyB->mergeNotice(), std::nullopt);
        step(*copyA, "notice", "notice");
        EXPECT_NE(copyA->output().find("notice -\n"), std::string::npos) << copyA->output();
        download(*copyB, id);
        copyB->setCurrentStoreId(std::nullopt);
        settle();
        step(*copyA, "quit", "ended");
        EXPECT_TRUE(copyA->ended()) << copyA->output();
        copyA.reset();
        copyB.reset();
        if (keyring) {
            // The secret A typed is bound to the shop's address and key; none is left under the old.
            ASSERT_TRUE(credentials->waitForWrites(30s));
            const auto kept = credentials->boundSecret({id, Kind::ConsumerSecret, moved.binding()});
            EXPECT_EQ(kept ? std::optional(kept->value) : std::nullopt, moved.secret);
            EXPECT_FALSE(credentials->boundSecret({id, Kind::ConsumerSecret, old.binding()}));
        }

        // The next start: A's address and key, B's title, the secret A typed where a keyring kept it.
        if (!keyring)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        auto next = makeManager();
        ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
        ASSERT_TRUE(record(*next, id));
        EXPECT_EQ(record(*next, id)->serverUrl, moved.at.baseUrl());
        EXPECT_EQ(record(*next, id)->title, title);
        EXPECT_EQ(record(*next, id)->user.hidden, keyring ? moved.secret : "");
        download(*next, id);
        next->setCurrentStoreId(std::nullopt);
        settle();
        next.reset();
        settle();
        old.receivedOnlyItsOwn(true);
        moved.receivedOnlyItsOwn(true);
    }
}

// Both copies change the shop's title in its sheet, neither having read the other's: the later
// save's title stays, in the file and in both copies, and the copy whose change gave way says so in
// its window once it takes the other's list in; the later one says nothing. The shop is asked only
// with its own key and secret.
TEST_P(PersonCopiesTest, WhenBothCopiesChangeOneFieldTheLaterSaveWinsAndTheOtherCopySaysSo) {
    struct Case {
        const char* name;
        bool thisCopyFirst;
    };
    const Case cases[] = {{"this copy saves first", true}, {"the other copy saves first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        if (GetParam() == Keyring::none)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        Shop shop("ck_s", "cs_s");
        bindings.push_back(shop.binding());
        auto copyB = makeManager();
        const std::string id = addStore(*copyB);
        type(*copyB, id, shop.at.baseUrl(), shop.key, shop.secret);
        download(*copyB, id);

        // Both open the shop's settings.
        auto copyA = person();
        step(*copyA, "open " + id, "opened");
        copyB->beginEditing(id);
        const auto titleInB = [&] {
            XQWoo renamed = *record(*copyB, id);
            renamed.title = "Title B";
            copyB->updateStore(renamed, id);
            copyB->endEditing(id);
        };
        const auto titleInA = [&] {
            step(*copyA, "title Title A", "titled");
            step(*copyA, "done", "done");
        };
        if (c.thisCopyFirst) {
            titleInB();
            titleInA();
        } else {
            titleInA();
            titleInB();
        }
        const std::string later = c.thisCopyFirst ? "Title A" : "Title B";
        const std::string told = "Another copy of XQWooTest changed the title of “" + later +
                                 "” after this one did: its change was kept.";
        // Each copy saves once more, taking in the other's list.
        copyB->setCurrentStoreId(id);
        step(*copyA, "save", "saved");
        EXPECT_EQ(savedShopTitle(savedFile(), id), later);
        EXPECT_EQ(record(*copyB, id)->title, later);
        step(*copyA, "record", "record");
        EXPECT_NE(copyA->output().find(" " + later + "\n"), std::string::npos) << copyA->output();
        // The copy whose title gave way says so; the other says nothing.
        EXPECT_EQ(copyB->mergeNotice(),
                  c.thisCopyFirst ? std::optional(QString::fromStdString(told)) : std::nullopt);
        step(*copyA, "notice", "notice");
        EXPECT_NE(copyA->output().find("notice " + (c.thisCopyFirst ? std::string("-") : told) + "\n"),
                  std::string::npos)
            << copyA->output();
        // It goes once the person edits again.
        copyB->beginEditing(id);
        copyB->endEditing(id);
        EXPECT_EQ(copyB->mergeNotice(), std::nullopt);

        download(*copyB, id);
        copyB->setCurrentStoreId(std::nullopt);
        settle();
        step(*copyA, "quit", "ended");
        EXPECT_TRUE(copyA->ended()) << copyA->output();
        copyA.reset();
        copyB.reset();
        settle();
        shop.receivedOnlyItsOwn(true);
    }
}

// What the keyring keeps for the shop bound to that address and key (an item kept unbound under
// the id is another test's).
std::optional<std::string> keptBound(xq::XQCredentialStore& credentials, const std::string& id,
                                     const xq::XQCredentialStore::Binding& binding) {
    EXPECT_TRUE(credentials.waitForWrites(30s));
    const auto found = credentials.boundSecret({id, Kind::ConsumerSecret, binding});
    return found && !found->unbound ? std::optional(found->value) : std::nullopt;
}

// The requests the shop received from the `from`th on carried none but its key and that secret.
void askedOnlyWith(const Shop& shop, size_t from, const std::string& secret) {
    const auto requests = shop.at.requests();
    for (size_t i = from; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].header("Authorization"), basic(shop.key, secret))
            << shop.at.baseUrl() << " " << requests[i].method << " " << requests[i].target;
}

// This copy adds the shop with a wrong secret and selects it: once the shop refused its products'
// and coupons' downloads (none of them is still on its way when the shop's requests are counted).
std::string addRefusedShop(XQWooStoreManager& manager, const Shop& shop,
                           const std::function<std::string(XQWooStoreManager&)>& addStore) {
    const std::string id = addStore(manager);
    PersonCopiesTest::type(manager, id, shop.at.baseUrl(), shop.key, "cs_wrong");
    EXPECT_TRUE(waitFor([&] {
        const auto& products = manager.currentWooStore();
        const auto& coupons = manager.currentCouponStore();
        return products && products->productsFailureReason() && coupons && !coupons->isDownloading() &&
               coupons->lastError();
    }));
    return id;
}

// The shop's kept secret is wrong. This copy opens its sheet and types the right one; meanwhile the
// other copy changes the shop in its own sheet and is done; then this copy presses Done. Where the
// other copy changed other fields (the title, the WordPress user), the secret typed is kept for the
// shop and sent, and nothing is said; where it moved the shop to another address and key, the
// secret typed goes nowhere (neither to the other shop nor under the old address), the window says
// so, naming the shop, and this copy goes on with the other copy's shop as it is.
TEST_P(PersonCopiesTest, ASecretTypedInASheetIsKeptOrToldWhateverTheOtherCopyChangedMeanwhile) {
    struct Case {
        const char* name;
        // The other copy's steps (the shop's id follows "open "/"edit "), each with its answer.
        std::vector<std::pair<std::string, std::string>> other;
        bool moves;
        std::string title;
    };
    const bool keyring = GetParam() == Keyring::gnome;
    const Case cases[] = {
        {"the other copy renames the shop",
         {{"open", "opened"}, {"title Shop Renamed There", "titled"}, {"done", "done"}},
         false,
         "Shop Renamed There"},
        {"the other copy changes the WordPress user",
         {{"open", "opened"}, {"wpuser editor", "wpuser"}, {"done", "done"}},
         false,
         "New Store"},
        {"the other copy moves the shop to another address and key",
         {{"edit", "editing"}, {"move", "typed"}},
         true,
         "New Store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        if (!keyring)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        Shop shop("ck_r", "cs_right"), moved("ck_m", "cs_moved");
        bindings.insert(bindings.end(), {shop.binding(), moved.binding()});
        auto copyX = makeManager();
        const std::string id = addRefusedShop(*copyX, shop, adding());
        ASSERT_TRUE(credentials->waitForWrites(30s));

        // This copy opens the shop's sheet; the other copy changes the shop meanwhile.
        copyX->beginEditing(id);
        auto copyY = person();
        for (const auto& [line, answer] : c.other)
            step(*copyY,
                 line == "move" ? "type " + moved.at.baseUrl() + " " + moved.key + " " + moved.secret
                 : line == "open" || line == "edit" ? line + " " + id
                                                    : line,
                 answer);
        // The right secret typed, and Done: the sheet hands it to the record, then the edit ends.
        XQWoo typed = *record(*copyX, id);
        typed.user.hidden = "cs_right";
        const size_t asked = shop.at.requests().size();
        copyX->updateStore(typed, id);
        copyX->endEditing(id);
        ASSERT_TRUE(waitFor([&] { return !copyX->secretsOnTheirWay(); }));
        ASSERT_TRUE(record(*copyX, id));
        EXPECT_EQ(record(*copyX, id)->title, c.title);
        if (!c.moves) {
            EXPECT_EQ(record(*copyX, id)->user.hidden, "cs_right");
            EXPECT_EQ(copyX->mergeNotice(), std::nullopt);
            download(*copyX, id);
            if (keyring) {
                EXPECT_EQ(keptBound(*credentials, id, shop.binding()), "cs_right");
            }
        } else {
            EXPECT_EQ(record(*copyX, id)->serverUrl, moved.at.baseUrl());
            EXPECT_EQ(record(*copyX, id)->user.hidden, keyring ? moved.secret : "");
            EXPECT_EQ(
                copyX->mergeNotice(),
                QStringLiteral("Another copy of XQWooTest changed the server URL or the consumer key of "
                               "“New Store”: the secret typed for the ones before was not kept. Type it "
                               "again."));
            download(*copyX, id);
            if (keyring) {
                EXPECT_EQ(keptBound(*credentials, id, shop.binding()), std::nullopt);
                EXPECT_EQ(keptBound(*credentials, id, moved.binding()), moved.secret);
            }
        }
        copyX->setCurrentStoreId(std::nullopt);
        settle();
        step(*copyY, "quit", "ended");
        EXPECT_TRUE(copyY->ended()) << copyY->output();
        copyX.reset();
        copyY.reset();
        settle();
        // Since Done the shop was asked only with the secret typed (and not at all once moved); the
        // other shop only with its own.
        askedOnlyWith(shop, asked, "cs_right");
        if (c.moves) {
            EXPECT_EQ(shop.at.requests().size(), asked);
        }
        moved.receivedOnlyItsOwn(c.moves);

        if (keyring) {
            // The next start signs in with it.
            auto next = makeManager();
            ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
            ASSERT_TRUE(record(*next, id));
            EXPECT_EQ(record(*next, id)->user.hidden, c.moves ? moved.secret : "cs_right");
            next.reset();
            settle();
        }
    }
}

// Another copy renames a shop this copy lists and has not selected; then this copy selects it. No
// store is made before the shop's secret, read anew after the other copy's change, is in: the
// products and the coupons are asked with the shop's key and secret only, and the coupons say
// nothing of an invalid secret.
TEST_P(PersonCopiesTest, AShopAnotherCopyChangedIsAskedOnlyOnceItsSecretIsIn) {
    std::filesystem::remove_all(savedFile().parent_path());
    Shop shop("ck_c", "cs_c");
    bindings.push_back(shop.binding());
    auto copyX = makeManager();
    copyX->setWooList(
        {XQWoo("New Store", "Shop C", shop.at.baseUrl(), shop.key, shop.secret, std::nullopt, std::nullopt)});
    ASSERT_TRUE(credentials->waitForWrites(30s));
    {
        auto copyY = person();
        step(*copyY, "open New Store", "opened");
        step(*copyY, "title Shop C Renamed", "titled");
        step(*copyY, "done", "done");
        step(*copyY, "quit", "ended");
        EXPECT_TRUE(copyY->ended()) << copyY->output();
    }
    download(*copyX, "New Store");
    ASSERT_TRUE(waitFor([&] {
        const auto& coupons = copyX->currentCouponStore();
        return coupons && !coupons->isDownloading();
    }));
    EXPECT_EQ(copyX->currentCouponStore()->lastError(), std::nullopt);
    EXPECT_EQ(copyX->currentCouponStore()->woo()->user.hidden, shop.secret);
    EXPECT_EQ(record(*copyX, "New Store")->title, "Shop C Renamed");
    copyX->setCurrentStoreId(std::nullopt);
    settle();
    copyX.reset();
    settle();
    shop.receivedOnlyItsOwn(true);
}

// This copy has a shop's sheet open while the other copy moves the shop to another address and key.
// The save that takes the change in (this copy types a title) leaves the sheet saying which fields
// the other copy changed, before the person types on; the line goes with the sheet. The shop then
// takes a new secret, which this copy types: the other copy, whose secret it replaced, says so once
// it takes this copy's change in (where a keyring lets it read the secret).
TEST_P(PersonCopiesTest, AnOpenSheetSaysWhatAnotherCopyChangedAndAReplacedSecretIsTold) {
    std::filesystem::remove_all(savedFile().parent_path());
    const bool keyring = GetParam() == Keyring::gnome;
    Shop old("ck_o", "cs_o"), moved("ck_n", "cs_n");
    bindings.insert(bindings.end(), {old.binding(), moved.binding()});
    auto copyX = makeManager();
    const std::string id = addStore(*copyX);
    type(*copyX, id, old.at.baseUrl(), old.key, old.secret);
    download(*copyX, id);

    copyX->beginEditing(id);
    auto copyY = person();
    step(*copyY, "edit " + id, "editing");
    step(*copyY, "type " + moved.at.baseUrl() + " " + moved.key + " " + moved.secret, "typed");
    EXPECT_EQ(copyX->changedWhileEditing(id), QString());
    XQWoo titled = *record(*copyX, id);
    titled.title = "Shop Here";
    copyX->updateStore(titled, id);
    EXPECT_EQ(
        copyX->changedWhileEditing(id),
        QStringLiteral("Another copy of XQWooTest changed the server URL and consumer key of “Shop Here” "
                       "while its settings were open here: the fields show its change. A secret typed "
                       "here now is for its server URL and consumer key."));
    EXPECT_EQ(record(*copyX, id)->serverUrl, moved.at.baseUrl());
    EXPECT_EQ(record(*copyX, id)->user.user, moved.key);

    // The shop's secret changed; this copy types the new one and is done.
    moved.at.setCredentials(moved.key, "cs_n2");
    moved.secret = "cs_n2";
    XQWoo typed = *record(*copyX, id);
    typed.user.hidden = "cs_n2";
    copyX->updateStore(typed, id);
    copyX->endEditing(id);
    EXPECT_EQ(copyX->changedWhileEditing(id), QString());
    download(*copyX, id);
    copyX->setCurrentStoreId(std::nullopt);
    settle();
    ASSERT_TRUE(credentials->waitForWrites(30s));

    // The other copy takes this copy's change in.
    step(*copyY, "save", "saved");
    step(*copyY, "notice", "notice");
    const std::string told = keyring
                                 ? "Another copy of XQWooTest changed the consumer secret of “Shop Here”: "
                                   "its secret is the one used from now on."
                                 : "-";
    EXPECT_NE(copyY->output().find("notice " + told + "\n"), std::string::npos) << copyY->output();
    step(*copyY, "quit", "ended");
    EXPECT_TRUE(copyY->ended()) << copyY->output();
    copyX.reset();
    settle();
    if (keyring) {
        EXPECT_EQ(keptBound(*credentials, id, moved.binding()), "cs_n2");
    }
}

// Another copy removes a shop while this copy's sheet holds a secret typed for it: at Done the shop
// is gone, the secret typed is kept nowhere, and the window says so, naming the shop.
TEST_P(PersonCopiesTest, ASecretTypedForAShopAnotherCopyRemovedIsToldNotKept) {
    std::filesystem::remove_all(savedFile().parent_path());
    Shop shop("ck_g", "cs_g");
    bindings.push_back(shop.binding());
    auto copyX = makeManager();
    const std::string id = addStore(*copyX);
    type(*copyX, id, shop.at.baseUrl(), shop.key, shop.secret);
    download(*copyX, id);

    copyX->beginEditing(id);
    {
        const NoBusForTheCopy noBus(GetParam() == Keyring::none);
        OtherCopy copy({"remove", id});
        ASSERT_TRUE(copy.said("removed")) << copy.output();
        ASSERT_TRUE(copy.ended()) << copy.output();
    }
    XQWoo typed = *record(*copyX, id);
    typed.user.hidden = "cs_g_typed";
    copyX->updateStore(typed, id);
    copyX->endEditing(id);
    EXPECT_FALSE(record(*copyX, id));
    EXPECT_EQ(copyX->currentStoreId(), std::nullopt);
    EXPECT_EQ(copyX->mergeNotice(),
              QStringLiteral(
                  "Another copy of XQWooTest removed “New Store”: the secret typed for it was not kept."));
    if (GetParam() == Keyring::gnome) {
        EXPECT_EQ(keptBound(*credentials, id, shop.binding()), std::nullopt);
    }
    copyX.reset();
    settle();
    askedOnlyWith(shop, 0, shop.secret);
}

// The keyring answered every read asked of it before this one, and what it answered is taken in.
void keyringAnswered(xq::XQCredentialStore& credentials, const std::string& id,
                     const xq::XQCredentialStore::Binding& binding) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    credentials.readBoundLater({{id, Kind::ConsumerSecret, binding}}, [answered](auto) { *answered = true; });
    EXPECT_TRUE(waitFor([&] { return answered->load(); }));
    settle();
}

// The shop refuses the secret this copy read at start (HTTP 401). Where the other copy typed the
// right one since (a change of the secret alone, which leaves the list's file as it was), this copy
// reads the keyring again once refused: its "Try Again" (or the read's answer, whichever comes
// later) signs in with the other copy's secret, which the window names, and the keyring keeps it.
// Where nobody changed it, the read finds the same secret: nothing is said and nothing asked again.
TEST_P(PersonCopiesTest, AShopThatRefusesItsSecretTakesTheOneAnotherCopyKeptSince) {
    if (GetParam() != Keyring::gnome)
        GTEST_SKIP() << "without a keyring the copies share no secret";
    for (const bool otherCopyTypes : {false, true}) {
        SCOPED_TRACE(otherCopyTypes ? "the other copy typed the right secret" : "nobody changed it");
        std::filesystem::remove_all(savedFile().parent_path());
        Shop shop("ck_r", "cs_right");
        bindings.push_back(shop.binding());
        auto copyX = makeManager();
        const std::string id = addRefusedShop(*copyX, shop, adding());
        ASSERT_TRUE(credentials->waitForWrites(30s));
        keyringAnswered(*credentials, id, shop.binding());
        const XQWooStore* refused = copyX->currentWooStore().get();
        const size_t asked = shop.at.requests().size();
        EXPECT_EQ(copyX->mergeNotice(), std::nullopt);

        if (otherCopyTypes) {
            auto copyY = person();
            step(*copyY, "edit " + id, "editing");
            step(*copyY, "type " + shop.at.baseUrl() + " " + shop.key + " cs_right", "typed");
            step(*copyY, "quit", "ended");
            EXPECT_TRUE(copyY->ended()) << copyY->output();
        }
        // The person presses "Try Again".
        const size_t before = shop.at.requests().size();
        copyX->currentWooStore()->downloadProducts();
        if (otherCopyTypes) {
            ASSERT_TRUE(waitFor([&] {
                const auto& products = copyX->currentWooStore();
                return products && products->productList().size() == 1;
            }));
            EXPECT_EQ(record(*copyX, id)->user.hidden, "cs_right");
            EXPECT_EQ(copyX->mergeNotice(),
                      QStringLiteral("Another copy of XQWooTest changed the consumer secret of “New Store”: "
                                     "its secret is the one used from now on."));
            // Once taken, only the right secret goes to the shop.
            const auto requests = shop.at.requests();
            size_t firstRight = before;
            while (firstRight < requests.size() &&
                   requests[firstRight].header("Authorization") != basic(shop.key, "cs_right"))
                ++firstRight;
            askedOnlyWith(shop, firstRight, "cs_right");
        } else {
            ASSERT_TRUE(waitFor([&] {
                const auto& products = copyX->currentWooStore();
                return products && products->productsFailureReason() && shop.at.requests().size() > before;
            }));
            keyringAnswered(*credentials, id, shop.binding());
            EXPECT_EQ(copyX->currentWooStore().get(), refused);
            EXPECT_EQ(shop.at.requests().size(), asked + 1);
            EXPECT_EQ(record(*copyX, id)->user.hidden, "cs_wrong");
            EXPECT_EQ(copyX->mergeNotice(), std::nullopt);
        }
        copyX->setCurrentStoreId(std::nullopt);
        settle();
        ASSERT_TRUE(credentials->waitForWrites(30s));
        EXPECT_EQ(keptBound(*credentials, id, shop.binding()), otherCopyTypes ? "cs_right" : "cs_wrong");
        copyX.reset();
        settle();
    }
}

// This copy gives the shop another consumer key and its secret while the other copy, whose sheet
// opened before, gives it another address: the lists merge into the other copy's address with this
// copy's key, for which no secret was typed. No secret goes with the mixed pair: neither address is
// asked with it, this copy says its secret was not kept, and once both copies ended the keyring
// keeps nothing under a pair the shop no longer has, nor under the mixed one.
TEST_P(PersonCopiesTest, AnAddressFromOneCopyAndAKeyFromTheOtherTakeNoSecretAndLeaveNoItem) {
    if (GetParam() != Keyring::gnome)
        GTEST_SKIP() << "the items left behind are a keyring's";
    std::filesystem::remove_all(savedFile().parent_path());
    Shop old("ck_o", "cs_o"), moved("ck_m", "cs_m");
    const xq::XQCredentialStore::Binding rekeyed{old.at.baseUrl(), "ck_x"}, mixed{moved.at.baseUrl(), "ck_x"},
        readdressed{moved.at.baseUrl(), old.key};
    bindings.insert(bindings.end(), {old.binding(), rekeyed, mixed, readdressed});
    auto copyX = makeManager();
    const std::string id = addStore(*copyX);
    type(*copyX, id, old.at.baseUrl(), old.key, old.secret);
    download(*copyX, id);
    auto copyY = person();
    step(*copyY, "open " + id, "opened");

    // This copy: another key and its secret, Done; the shop takes them.
    old.at.setCredentials("ck_x", "cs_x");
    copyX->beginEditing(id);
    XQWoo rekey = *record(*copyX, id);
    rekey.user.user = "ck_x";
    copyX->updateStore(rekey, id);
    rekey.user.hidden = "cs_x";
    copyX->updateStore(rekey, id);
    copyX->endEditing(id);
    ASSERT_TRUE(waitFor([&] {
        const auto& products = copyX->currentWooStore();
        return products && products->woo().user.user == "ck_x" && products->productList().size() == 1;
    }));
    copyX->setCurrentStoreId(std::nullopt);
    settle();
    ASSERT_TRUE(credentials->waitForWrites(30s));
    const size_t oldAsked = old.at.requests().size();

    // The other copy: another address in its open sheet, Done.
    step(*copyY, "url " + moved.at.baseUrl(), "addressed");
    step(*copyY, "record", "record");
    EXPECT_NE(copyY->output().find("record " + moved.at.baseUrl() + " ck_x "), std::string::npos)
        << copyY->output();
    step(*copyY, "done", "done");

    // This copy takes it in and selects the shop: nothing is sent.
    copyX->setCurrentStoreId(id);
    ASSERT_TRUE(waitFor([&] { return !copyX->secretsOnTheirWay(); }));
    settle();
    ASSERT_TRUE(record(*copyX, id));
    EXPECT_EQ(record(*copyX, id)->serverUrl, moved.at.baseUrl());
    EXPECT_EQ(record(*copyX, id)->user.user, "ck_x");
    EXPECT_EQ(record(*copyX, id)->user.hidden, "");
    EXPECT_TRUE(copyX->secretNotKept(id));
    EXPECT_EQ(copyX->currentWooStore(), nullptr);
    step(*copyY, "quit", "ended");
    EXPECT_TRUE(copyY->ended()) << copyY->output();
    copyX->setCurrentStoreId(std::nullopt);
    settle();
    ASSERT_TRUE(credentials->waitForWrites(30s));
    copyX.reset();
    settle();
    for (const auto& binding : {old.binding(), rekeyed, readdressed, mixed})
        EXPECT_EQ(keptBound(*credentials, id, binding), std::nullopt)
            << (binding.address == old.at.baseUrl() ? "the old address" : "the new address") << " with "
            << binding.consumerKey;
    EXPECT_TRUE(moved.at.requests().empty());
    EXPECT_EQ(old.at.requests().size(), oldAsked);
}

INSTANTIATE_TEST_SUITE_P(Keyrings, PersonCopiesTest, ::testing::Values(Keyring::none, Keyring::gnome),
                         [](const auto& info) {
                             return info.param == Keyring::none ? "NoKeyring" : "GnomeKeyring";
                         });

} // namespace
