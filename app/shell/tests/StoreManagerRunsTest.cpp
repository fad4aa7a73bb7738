// The shop list across runs of the program, one after the other: a run is a process of its own
// (xq-shoplist-run person), used as a person uses the window, which the test ends as the person
// would (its quit) or as a crash would (SIGKILL); the test's manager is the next start. Without a
// keyring and against the GNOME Keyring of scripts/with-services. Each shop's test shop records
// what every request carried.
#include "KeyringUnlock.h"
#include "MemoryCredentialStore.h"
#include "OtherRun.h"
#include "SecretServiceCredentialStore.h"
#include "ShellTestSupport.h"
#include "TestShop.h"
#include "XQId.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>

using namespace shelltest;
using namespace std::chrono_literals;
using Kind = xq::XQCredentialStore::Kind;

namespace {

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

// Without a keyring the runs keep the secrets for themselves only; with one, every run uses the
// GNOME Keyring of scripts/with-services.
enum class Keyring { none, gnome };

// The run's environment while it starts: without a session bus it finds no keyring.
struct NoBusForTheRun {
    explicit NoBusForTheRun(bool active) : active(active), before(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (active)
            qputenv("DBUS_SESSION_BUS_ADDRESS", xq::SecretServiceCredentialStore::noSessionBus);
    }
    ~NoBusForTheRun() {
        if (active)
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    }
    bool active;
    QByteArray before;
};

class PersonRunsTest : public ManagerFixture, public ::testing::WithParamInterface<Keyring> {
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

    std::unique_ptr<OtherRun> person() {
        const NoBusForTheRun noBus(GetParam() == Keyring::none);
        auto run = std::make_unique<OtherRun>(std::vector<std::string>{"person"});
        // Started, its list read, before the test's own steps.
        EXPECT_TRUE(run->said("ready")) << run->output();
        return run;
    }
    // Tells the run a step and waits for its answer, which names its shop's id.
    static std::string step(OtherRun& run, const std::string& line, const std::string& answer) {
        const std::string said = run.output();
        std::string command = line + "\n";
        EXPECT_TRUE(run.tell(command)) << run.output();
        EXPECT_TRUE(run.said(answer, said.size())) << run.output();
        const std::string out = run.output().substr(said.size());
        const auto at = out.find(answer + " ");
        const auto end = out.find('\n', at);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + answer.size() + 1, end - at - answer.size() - 1);
    }

    // The next start's steps, as the sidebar's "Add Store" and the shop's sheet make them.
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

// A secret is sent only with the address and key it was typed with. Each case starts from a shop
// added and typed in one run, then moves it: an earlier run points it at another shop (another
// address, key and secret) in its sheet, or this run gives it another address with Done, its key
// and secret as they were, and the secret moves with the shop. The shop's stores, in this run and
// at the next start, ask each address only with the key and secret typed for it (without a keyring
// the next start has none).
TEST_P(PersonRunsTest, ASecretIsSentOnlyWithTheAddressAndKeyItWasTypedWith) {
    const bool keyring = GetParam() == Keyring::gnome;
    struct Case {
        const char* name;
        // The credentials the shop's new address answers to.
        std::string newKey, newSecret;
        // Moves the shop; the manager is the run that added it, which a case may end.
        std::function<void(PersonRunsTest&, std::unique_ptr<XQWooStoreManager>&, Shop& old, Shop& moved)>
            move;
        // What the shop holds afterwards in this run (nothing: the run ended), and at the next start.
        std::optional<std::string> secretAfter;
        std::string secretNextRun;
    };
    const Case cases[] = {
        {"an earlier run points the shop at another shop", "ck_new", "cs_new",
         [](PersonRunsTest& t, std::unique_ptr<XQWooStoreManager>& manager, Shop&, Shop& moved) {
             manager.reset();
             settle();
             auto run = t.person();
             step(*run, "edit New Store", "editing");
             step(*run, "type " + moved.at.baseUrl() + " " + moved.key + " " + moved.secret, "typed");
             step(*run, "quit", "ended");
             EXPECT_TRUE(run->ended()) << run->output();
         },
         std::nullopt, keyring ? "cs_new" : ""},
        {"this run gives the shop another address, its key and secret as they were", "ck_old", "cs_old",
         [](PersonRunsTest&, std::unique_ptr<XQWooStoreManager>& manager, Shop& old, Shop& moved) {
             type(*manager, "New Store", moved.at.baseUrl(), old.key, old.secret);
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
        auto manager = makeManager();
        const std::string id = addStore(*manager);
        ASSERT_EQ(id, "New Store");
        type(*manager, id, old.at.baseUrl(), old.key, old.secret);
        download(*manager, id);

        c.move(*this, manager, old, moved);
        if (manager) {
            ASSERT_TRUE(record(*manager, id));
            EXPECT_EQ(record(*manager, id)->user.hidden, c.secretAfter);
            EXPECT_EQ(record(*manager, id)->serverUrl, moved.at.baseUrl());
            download(*manager, id);
            manager->setCurrentStoreId(std::nullopt);
            settle();
            manager.reset();
            settle();
        }

        // The next start.
        if (!keyring)
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        auto next = makeManager();
        ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
        ASSERT_TRUE(record(*next, id));
        EXPECT_EQ(record(*next, id)->serverUrl, moved.at.baseUrl());
        EXPECT_EQ(record(*next, id)->user.hidden, c.secretNextRun);
        EXPECT_EQ(next->secretNotKept(id), c.secretNextRun.empty());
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
// removal is made by a run that finds no keyring; the shops are added and typed by runs that use
// the GNOME Keyring.
TEST_P(PersonRunsTest, ARemovalNoKeyringMadeIsMadeAtTheNextRunAndALaterShopGetsNoOldSecret) {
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
        auto run = person();
        EXPECT_EQ(step(*run, "add", "added"), "New Store");
        step(*run, "type " + removed.at.baseUrl() + " " + removed.key + " " + removed.secret, "typed");
        step(*run, "quit", "ended");
    }
    ASSERT_EQ(keptFor(removed), "cs_h");
    {
        // No keyring answers this run's removal.
        const NoBusForTheRun noBus(true);
        OtherRun run({"remove", "New Store"});
        ASSERT_TRUE(run.said("removed")) << run.output();
        ASSERT_TRUE(run.ended()) << run.output();
    }
    EXPECT_EQ(savedShopIds(savedFile()), std::vector<std::string>{});
    EXPECT_NE(readFile(savedFile()).find("secretsToRemove"), std::string::npos) << readFile(savedFile());
    EXPECT_EQ(readFile(savedFile()).find("cs_h"), std::string::npos);
    {
        // The next run with the keyring: a shop under the id, its address and key typed, no secret.
        auto run = person();
        EXPECT_EQ(step(*run, "add", "added"), "New Store");
        step(*run, "type " + later.at.baseUrl() + " " + later.key + " -", "typed");
        step(*run, "quit", "ended");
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
// and the run ended before the sheet is done: the shop's secret stays bound to the shop it was
// typed for, nothing is bound to the new address and key, and the next start takes the record as
// the file holds it, without a secret: it says so and sends nothing to the new address. The item
// under the old address and key goes then.
TEST_P(PersonRunsTest, AnAddressAndKeyTypedInASheetNeverDoneTakeNoSecretAlong) {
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
        auto run = person();
        EXPECT_EQ(step(*run, "add", "added"), "New Store");
        step(*run, "type " + first.at.baseUrl() + " " + first.key + " " + first.secret, "typed");
        step(*run, "quit", "ended");
        EXPECT_TRUE(run->ended()) << run->output();
    }
    if (keyring) {
        ASSERT_EQ(keptFor(first.binding()), "cs_first");
    }
    {
        auto run = person();
        step(*run, "edit New Store", "editing");
        // Said once both fields are saved and whatever went to the keyring is there.
        step(*run, "type-open " + typed.at.baseUrl() + " " + typed.key, "typing");
        // The session ends before the sheet is done.
        ASSERT_EQ(::kill(run->pid(), SIGKILL), 0);
        EXPECT_FALSE(run->ended());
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
TEST_P(PersonRunsTest, ASecretKeptBeforeBindingReachesNoShopAddedLaterUnderItsId) {
    if (GetParam() != Keyring::gnome)
        GTEST_SKIP() << "the keyring's own case";
    Shop later("ck_j", "cs_j");
    // An id of this test's own: the keyring is shared with the tests that run beside it.
    const std::string id = "Shop " + xq::XQId::newId();
    ASSERT_TRUE(credentials->setSecret(id, Kind::ConsumerSecret, "cs_left_unbound"));
    {
        auto run = person();
        EXPECT_EQ(step(*run, "add " + id, "added"), id);
        step(*run, "type " + later.at.baseUrl() + " " + later.key + " -", "typed");
        step(*run, "quit", "ended");
        EXPECT_TRUE(run->ended()) << run->output();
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

// A GNOME Keyring whose login keyring has a password and is locked (locked-keyring-session: its
// unlock prompt is dismissed as soon as it comes up; the test unlocks it with its password).
class LockedKeyringRuns : public ManagerFixture {
protected:
    static constexpr const char* login = xq::test::loginCollection;
    static bool lock() { return xq::test::lockLoginKeyring(); }
};

// A run opened with the keyring unlocked; the keyring is locked since. A new consumer secret typed
// in a shop's sheet and confirmed with Done brings up the keyring's unlock prompt, and the run ends
// there (killed). The file names the secret as not confirmed, never its value. The next start, the
// keyring unlocked, takes nothing the keyring holds for the shop (the secret before), names the
// shop under the shop list, and asks its shop nothing; the secret typed again reaches the keyring
// and the mark and the line go.
TEST_F(LockedKeyringRuns, ASecretWhoseRunEndedAtTheKeyringsPromptIsToldAtTheNextStart) {
    const char* password = std::getenv("XQ_LOCKED_KEYRING_PASSWORD");
    if (!password)
        GTEST_SKIP() << "needs the locked keyring of tests/locked-keyring-session";
    ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
    auto store = std::make_shared<xq::SecretServiceCredentialStore>();
    credentials = store;
    factory = std::make_shared<NetworkStoreFactory>();
    factory->gate->open();
    xq::testshop::TestShop shop;
    ASSERT_TRUE(shop.start());
    shop.setCredentials("ck_k", "cs_new");
    const std::string id = "shop-" + xq::XQId::newId();
    const xq::XQCredentialStore::BoundKey key{id, Kind::ConsumerSecret, {shop.baseUrl(), "ck_k"}};
    {
        auto before = makeManager();
        before->appendStore(
            XQWoo(id, "Walk Shop", shop.baseUrl(), "ck_k", "cs_old", std::nullopt, std::nullopt));
        ASSERT_TRUE(store->waitForWrites(60s));
    }
    ASSERT_EQ(store->boundSecret(key), (xq::XQCredentialStore::Found{"cs_old"}));

    {
        OtherRun run({"person"});
        ASSERT_TRUE(run.said("ready")) << run.output();
        ASSERT_TRUE(lock());
        ASSERT_TRUE(run.ask("open " + id, "opened")) << run.output();
        ASSERT_TRUE(run.ask("secret cs_new", "secret")) << run.output();
        ASSERT_TRUE(run.ask("done-now", "done")) << run.output();
        ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
        EXPECT_FALSE(run.ended());
    }
    const std::string saved = readFile(savedFile());
    EXPECT_EQ(saved.find("cs_new"), std::string::npos) << saved;
    EXPECT_NE(saved.find("secretsUnconfirmed"), std::string::npos) << saved;

    ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
    const size_t asked = shop.requests().size();
    auto next = makeManager();
    ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
    ASSERT_EQ(next->wooList().size(), 1u);
    EXPECT_EQ(next->wooList().front().user.hidden, "");
    EXPECT_EQ(next->secretsLostAtEndNotice(),
              QStringLiteral("The consumer secret typed for “Walk Shop” before XQWooTest ended was not kept: "
                             "type it again."));
    next->setCurrentStoreId(id);
    settle();
    EXPECT_EQ(next->currentWooStore(), nullptr);
    EXPECT_EQ(shop.requests().size(), asked) << "the shop was asked with the secret before";

    next->beginEditing(id);
    XQWoo record = next->wooList().front();
    record.user.hidden = "cs_new";
    next->updateStore(record, id);
    next->endEditing(id);
    ASSERT_TRUE(store->waitForWrites(60s));
    ASSERT_TRUE(waitFor([&] {
        return readFile(savedFile()).find("secretsUnconfirmed") == std::string::npos;
    })) << readFile(savedFile());
    EXPECT_EQ(next->secretsLostAtEndNotice(), QString());
    EXPECT_EQ(store->boundSecret(key), (xq::XQCredentialStore::Found{"cs_new"}));
    ASSERT_TRUE(waitFor([&] {
        return next->currentWooStore() && next->currentWooStore()->productList().size() == 0 &&
               next->currentWooStore()->status() == XQWooStoreStatus::done;
    }));
    next->setCurrentStoreId(std::nullopt);
    settle();
    next.reset();
    settle();
    store->removeBoundSecret(key);
    const auto requests = shop.requests();
    for (size_t i = asked; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].header("Authorization"), basic("ck_k", "cs_new")) << requests[i].target;
}

// A shop removed while the keyring is locked and its unlock prompt is dismissed (locked at the
// run's start, or locked since): the keyring refuses the removal, and the list file names it. In
// the same run a shop is added again under the same id, address and consumer key, its secret never
// typed: the file still names the removal. The next start, the keyring unlocked, makes it: the
// removed shop's item is gone, and the shop added meanwhile has no secret, says so and asks its
// shop nothing.
TEST_F(LockedKeyringRuns, ARemovalTheKeyringRefusedIsMadeAtTheNextRunWhateverWasAddedMeanwhile) {
    const char* password = std::getenv("XQ_LOCKED_KEYRING_PASSWORD");
    if (!password)
        GTEST_SKIP() << "needs the locked keyring of tests/locked-keyring-session";
    struct Case {
        const char* name;
        bool lockedAtStart; // else locked once the run has read its secrets
        // The keyring is unlocked and asked again ("Try Again") after the shop was added: the
        // removal is made then, before the shop's secret is looked up.
        bool openedInTheRun;
    };
    const Case cases[] = {{"locked at the start", true, false},
                          {"locked since the start", false, false},
                          {"locked at the start, opened after the shop was added", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
        factory = std::make_shared<NetworkStoreFactory>();
        factory->gate->open();
        xq::testshop::TestShop shop;
        ASSERT_TRUE(shop.start());
        shop.setCredentials("ck_r", "cs_removed");
        const std::string id = "New Store";
        const xq::XQCredentialStore::BoundKey key{id, Kind::ConsumerSecret, {shop.baseUrl(), "ck_r"}};
        const auto removalNamed = [&] {
            const auto saved = nlohmann::json::parse(readFile(savedFile()));
            const auto removals = saved.value("secretsToRemove", nlohmann::json::array());
            return std::any_of(removals.begin(), removals.end(), [&](const nlohmann::json& removal) {
                return removal.value("id", "") == id && removal.value("serverUrl", "") == shop.baseUrl() &&
                       removal.value("consumerKey", "") == "ck_r";
            });
        };
        {
            auto store = std::make_shared<xq::SecretServiceCredentialStore>();
            credentials = store;
            auto before = makeManager();
            before->appendStore(
                XQWoo(id, id, shop.baseUrl(), "ck_r", "cs_removed", std::nullopt, std::nullopt));
            ASSERT_TRUE(store->waitForWrites(60s));
            before.reset();
            ASSERT_EQ(store->boundSecret(key), (xq::XQCredentialStore::Found{"cs_removed"}));
        }
        {
            if (c.lockedAtStart) {
                ASSERT_TRUE(lock());
            }
            auto store = std::make_shared<xq::SecretServiceCredentialStore>();
            credentials = store;
            auto manager = makeManager();
            ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
            if (!c.lockedAtStart) {
                ASSERT_TRUE(lock());
            }
            manager->removeStores(id);
            ASSERT_TRUE(store->waitForWrites(60s));
            settle();
            EXPECT_TRUE(removalNamed()) << readFile(savedFile());

            // "Add Store", the same address and key typed, no secret, Done.
            ASSERT_EQ(manager->appendStore(XQWoo(id, id, "", "", "", std::nullopt, std::nullopt)), id);
            manager->beginEditing(id);
            XQWoo record = manager->wooList().front();
            record.serverUrl = shop.baseUrl();
            manager->updateStore(record, id);
            record.user.user = "ck_r";
            manager->updateStore(record, id);
            manager->endEditing(id);
            ASSERT_TRUE(store->waitForWrites(60s));
            settle();
            EXPECT_TRUE(removalNamed()) << readFile(savedFile());
            if (c.openedInTheRun) {
                ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
                manager->askKeyringAgain();
                ASSERT_TRUE(
                    waitFor([&] { return !manager->askingKeyring() && !manager->secretsOnTheirWay(); }));
                EXPECT_FALSE(manager->keyringNotOpened());
                EXPECT_EQ(manager->wooList().front().user.hidden, "");
                EXPECT_EQ(manager->secretAbsence(id), XQWooStoreManager::SecretAbsence::notTyped);
                ASSERT_TRUE(store->waitForWrites(60s));
                EXPECT_EQ(store->boundSecret(key), std::nullopt) << "the removal was not made";
            }
            manager.reset();
            settle();
            EXPECT_EQ(removalNamed(), !c.openedInTheRun) << readFile(savedFile());
        }

        ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
        auto store = std::make_shared<xq::SecretServiceCredentialStore>();
        credentials = store;
        auto next = makeManager();
        ASSERT_TRUE(waitFor([&] { return !next->secretsOnTheirWay(); }));
        ASSERT_EQ(next->wooList().size(), 1u);
        EXPECT_EQ(next->wooList().front().user.hidden, "");
        EXPECT_TRUE(next->secretNotKept(id));
        next->setCurrentStoreId(id);
        settle();
        EXPECT_EQ(next->currentWooStore(), nullptr);
        ASSERT_TRUE(store->waitForWrites(60s));
        EXPECT_EQ(store->boundSecret(key), std::nullopt) << "the removal was not made";
        next->setCurrentStoreId(std::nullopt);
        settle();
        next.reset();
        settle();
        EXPECT_FALSE(removalNamed()) << readFile(savedFile());
        EXPECT_TRUE(shop.requests().empty()) << "the shop added meanwhile was asked";
        store->removeBoundSecret(key);
    }
}

INSTANTIATE_TEST_SUITE_P(Keyrings, PersonRunsTest, ::testing::Values(Keyring::none, Keyring::gnome),
                         [](const auto& info) {
                             return info.param == Keyring::none ? "NoKeyring" : "GnomeKeyring";
                         });

} // namespace
