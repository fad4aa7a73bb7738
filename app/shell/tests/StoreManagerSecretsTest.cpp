#include "KeyringUnlock.h"
#include "SecretServiceCredentialStore.h"
#include "ShellTestSupport.h"
#include "XQId.h"

#include <cstdlib>
#include <fstream>

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

// The secrets of the saved shops, against a fake keyring and against a real GNOME Keyring
// (scripts/with-services starts a private one and sets XQ_TEST_KEYRING).
class StoreManagerSecretsTest : public KeeperFixture {
protected:
    void SetUp() override {
        KeeperFixture::SetUp();
        if (IsSkipped())
            return;
        secretA = "cs_first_" + suffix;
        secretB = "cs_second_" + suffix;
        passwordB = "wp pass " + suffix;
    }

    void TearDown() override {
        for (const auto& id : {idA(), idB()})
            for (auto kind : {xq::XQCredentialStore::Kind::ConsumerSecret,
                              xq::XQCredentialStore::Kind::WordPressPassword})
                credentials->removeSecret(id, kind);
        ManagerFixture::TearDown();
    }

    // A manager as a new run makes it, once the keyring (read off the window's thread) has handed
    // over the secrets.
    std::unique_ptr<XQWooStoreManager> restart() {
        auto manager = makeManager();
        // The real keyring is read off the window's thread: the manager is made before it answers.
        if (GetParam() == Keeper::keyring) {
            EXPECT_TRUE(manager->secretsOnTheirWay());
        }
        EXPECT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
        return manager;
    }

    std::string idA() const { return "a-" + suffix; }
    std::string idB() const { return "b-" + suffix; }

    std::vector<XQWoo> twoShops() const {
        return {shop(idA(), "Shop A", secretA),
                XQWoo(idB(), "Shop B", "http://127.0.0.1:1", "ck_b", secretB, "editor", passwordB)};
    }

    std::string secretA, secretB, passwordB;
};

TEST_P(StoreManagerSecretsTest, NoSavedFileHoldsASecretAndARestartGetsThemBack) {
    {
        auto manager = makeManager();
        manager->setWooList(twoShops());
        manager->setCurrentStoreId(idB());
        drain();
    }
    ASSERT_TRUE(std::filesystem::exists(savedFile()));
    for (const auto& secret : {secretA, secretB, passwordB})
        EXPECT_TRUE(filesContaining(configHome(), secret).empty()) << secret;
    EXPECT_NE(readFile(savedFile()).find("ck_b"), std::string::npos);

    auto manager = restart();
    ASSERT_EQ(manager->wooList().size(), 2u);
    EXPECT_EQ(manager->wooList()[0].user.hidden, secretA);
    EXPECT_EQ(manager->wooList()[1].user.hidden, secretB);
    ASSERT_TRUE(manager->wooList()[1].wpUser);
    EXPECT_EQ(manager->wooList()[1].wpUser->hidden, passwordB);
}

TEST_P(StoreManagerSecretsTest, AListSavedWithInlineSecretsIsReadMovedAndSavedAgainWithoutThem) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& woo : twoShops())
        list.push_back(woo);
    std::filesystem::create_directories(savedFile().parent_path());
    std::ofstream(savedFile()) << nlohmann::ordered_json{{"wooList", list}, {"currentStoreId", idA()}}.dump();

    auto manager = restart();
    ASSERT_EQ(manager->wooList().size(), 2u);
    EXPECT_EQ(manager->wooList()[0].user.hidden, secretA);
    EXPECT_EQ(manager->wooList()[1].wpUser->hidden, passwordB);
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>(idA()));
    for (const auto& secret : {secretA, secretB, passwordB})
        EXPECT_TRUE(filesContaining(configHome(), secret).empty()) << secret;
    EXPECT_EQ(credentials->secret(idA(), xq::XQCredentialStore::Kind::ConsumerSecret), secretA);
}

TEST_P(StoreManagerSecretsTest, AnEmptiedSecretStaysEmptyAfterARestart) {
    {
        auto manager = makeManager();
        manager->setWooList(twoShops());
        XQWoo edited = manager->wooList()[0];
        edited.user.hidden.clear();
        manager->updateStore(edited);
    }
    auto manager = restart();
    EXPECT_EQ(manager->wooList()[0].user.hidden, "");
    EXPECT_EQ(manager->wooList()[1].user.hidden, secretB);
}

TEST_P(StoreManagerSecretsTest, ARemovedShopsSecretsLeaveTheStore) {
    auto manager = makeManager();
    manager->setWooList(twoShops());
    manager->removeStores(idA());
    EXPECT_FALSE(credentials->secret(idA(), xq::XQCredentialStore::Kind::ConsumerSecret));
    EXPECT_EQ(credentials->secret(idB(), xq::XQCredentialStore::Kind::ConsumerSecret), secretB);
}

INSTANTIATE_TEST_SUITE_P(Keepers, StoreManagerSecretsTest, ::testing::Values(Keeper::fake, Keeper::keyring),
                         [](const auto& info) {
                             return info.param == Keeper::fake ? "FakeKeyring" : "GnomeKeyring";
                         });

// Without a Secret Service the secrets live for the run only: a list that carries its secrets
// inline (an older list, the demo's) keeps them through every save, so the next start still signs
// in; a shop removed takes its secrets out of the file with it.
class NoKeyringTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", xq::SecretServiceCredentialStore::noSessionBus);
    }
    void TearDown() override {
        if (m_hadBus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ManagerFixture::TearDown();
    }

    // The application's credential store, and the line it says.
    std::shared_ptr<xq::XQCredentialStore> applicationStore() {
        testing::internal::CaptureStdout();
        std::shared_ptr<xq::XQCredentialStore> store = xq::makeCredentialStore();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("No Secret Service answered: shop credentials are kept for this run only"),
                  std::string::npos)
            << said;
        return store;
    }

private:
    QByteArray m_bus;
    bool m_hadBus = false;
};

TEST_F(NoKeyringTest, AListsInlineSecretsStayInItThroughSavesAndARestart) {
    const std::vector<XQWoo> shops{
        shop("a", "Shop A", "cs_first"),
        XQWoo("b", "Shop B", "http://127.0.0.1:1", "ck_b", "cs_second", "editor", "wp pass")};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& woo : shops)
        list.push_back(woo);
    std::filesystem::create_directories(savedFile().parent_path());
    std::ofstream(savedFile()) << nlohmann::ordered_json{{"wooList", list}}.dump();

    {
        XQWooStoreManager manager(applicationStore(), factory);
        ASSERT_EQ(manager.wooList().size(), 2u);
        // A click on a shop, a renamed title: ordinary saves.
        manager.setCurrentStoreId("a");
        XQWoo renamed = manager.wooList()[1];
        renamed.title = "Shop B renamed";
        manager.updateStore(renamed);
        ASSERT_FALSE(manager.savePending());
        drain();
    }
    const std::string saved = readFile(savedFile());
    for (const char* secret : {"cs_first", "cs_second", "wp pass"})
        EXPECT_NE(saved.find(secret), std::string::npos) << secret << " left the file: " << saved;

    XQWooStoreManager restarted(applicationStore(), factory);
    ASSERT_EQ(restarted.wooList().size(), 2u);
    EXPECT_EQ(restarted.wooList()[0].user.hidden, "cs_first");
    EXPECT_EQ(restarted.wooList()[1].title, "Shop B renamed");
    EXPECT_EQ(restarted.wooList()[1].user.hidden, "cs_second");
    ASSERT_TRUE(restarted.wooList()[1].wpUser);
    EXPECT_EQ(restarted.wooList()[1].wpUser->hidden, "wp pass");
    EXPECT_TRUE(restarted.secretsForThisRunOnly());

    restarted.removeStores("b");
    const std::string afterRemoval = readFile(savedFile());
    EXPECT_NE(afterRemoval.find("cs_first"), std::string::npos);
    EXPECT_EQ(afterRemoval.find("cs_second"), std::string::npos);
    EXPECT_EQ(afterRemoval.find("wp pass"), std::string::npos);
}

// A GNOME Keyring whose login keyring has a password and is locked (locked-keyring-session: its
// unlock prompt is dismissed as soon as it comes up).
class LockedKeyring : public ManagerFixture {
protected:
    static constexpr const char* login = xq::test::loginCollection;
    static bool lock() { return xq::test::lockLoginKeyring(); }
};

// A shop's address and key typed over in its sheet, each field saved at its pause, while the
// keyring is locked: nothing goes to the keyring while the sheet is open (a store would put up its
// unlock prompt over the fields, and the prompt dismissed leaves the keyring not opened). Done
// moves the shop's secret, and the prompt comes then. Unlocked and asked again, the keyring keeps
// the secret bound to the new address and key, and the old item goes with the next save.
TEST_F(LockedKeyring, NothingGoesToTheKeyringWhileTheSheetIsOpen) {
    const char* password = std::getenv("XQ_LOCKED_KEYRING_PASSWORD");
    if (!password)
        GTEST_SKIP() << "needs the locked keyring of tests/locked-keyring-session";
    using Kind = xq::XQCredentialStore::Kind;
    using Availability = xq::XQCredentialStore::Availability;
    ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
    auto store = std::make_shared<xq::SecretServiceCredentialStore>();
    credentials = store;
    const std::string id = "shop-" + xq::XQId::newId();
    const xq::XQCredentialStore::Binding old{"http://127.0.0.1:1", "ck_old"},
        typed{"http://127.0.0.1:2", "ck_typed"};
    auto manager = makeManager();
    manager->appendStore(
        XQWoo(id, "Shop", old.address, old.consumerKey, "cs_old", std::nullopt, std::nullopt));
    ASSERT_TRUE(store->waitForWrites(60s));
    ASSERT_EQ(store->availability(), Availability::answering);
    ASSERT_EQ(store->boundSecret({id, Kind::ConsumerSecret, old}), (xq::XQCredentialStore::Found{"cs_old"}));
    ASSERT_TRUE(lock());

    manager->beginEditing(id);
    for (int field = 0; field < 2; ++field) {
        XQWoo record = manager->wooList().front();
        (field == 0 ? record.serverUrl : record.user.user) = field == 0 ? typed.address : typed.consumerKey;
        manager->updateStore(record, id);
        ASSERT_FALSE(manager->savePending());
        ASSERT_TRUE(store->waitForWrites(60s));
        EXPECT_EQ(store->availability(), Availability::answering) << "the keyring was asked while typing";
    }
    drain();
    EXPECT_EQ(store->availability(), Availability::answering) << "the keyring was asked while typing";

    // Done: the secret moves, and the keyring's prompt comes up now (dismissed).
    manager->endEditing(id);
    ASSERT_TRUE(store->waitForWrites(60s));
    EXPECT_EQ(store->availability(), Availability::notOpened);
    drain();
    EXPECT_TRUE(manager->keyringNotOpened());
    EXPECT_EQ(manager->wooList().front().user.hidden, "cs_old");

    ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
    manager->askKeyringAgain();
    ASSERT_TRUE(waitFor([&] { return !manager->askingKeyring(); }));
    ASSERT_EQ(store->availability(), Availability::answering);
    manager->setCurrentStoreId(std::nullopt);
    ASSERT_TRUE(store->waitForWrites(60s));
    EXPECT_EQ(store->boundSecret({id, Kind::ConsumerSecret, typed}),
              (xq::XQCredentialStore::Found{"cs_old"}));
    EXPECT_EQ(store->boundSecret({id, Kind::ConsumerSecret, old}), std::nullopt);
    manager.reset();
    store->removeBoundSecret({id, Kind::ConsumerSecret, typed});
    store->removeBoundSecret({id, Kind::ConsumerSecret, old});
}

} // namespace
