#include "SecretServiceCredentialStore.h"
#include "ShellTestSupport.h"
#include "XQId.h"

#include <fstream>

using namespace shelltest;

namespace {

enum class Keeper { fake, keyring };

// The secrets of the saved shops, against a fake keyring and against a real GNOME Keyring
// (scripts/with-services starts a private one and sets XQ_TEST_KEYRING).
class StoreManagerSecretsTest : public ManagerFixture, public ::testing::WithParamInterface<Keeper> {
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
        if (GetParam() == Keeper::keyring)
            EXPECT_TRUE(manager->secretsOnTheirWay());
        EXPECT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
        return manager;
    }

    std::string idA() const { return "a-" + suffix; }
    std::string idB() const { return "b-" + suffix; }

    std::vector<XQWoo> twoShops() const {
        return {shop(idA(), "Shop A", secretA),
                XQWoo(idB(), "Shop B", "http://127.0.0.1:1", "ck_b", secretB, "editor", passwordB)};
    }

    std::string suffix, secretA, secretB, passwordB;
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

} // namespace
