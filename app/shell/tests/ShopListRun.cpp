// A run of the program on the test's configuration, before or after the test's own (never beside
// it), for the store manager's tests: a process of its own, which the test may end as a crash
// would. It works on the shop list under $XDG_CONFIG_HOME and, for the secrets, on the Secret
// Service of the session bus it inherits (scripts/with-services), or without a session bus on
// secrets of its own run.
//
//   xq-shoplist-run remove <id>  a run that starts, removes the shop with the id (its secrets leave
//                                the keyring) and quits; says "removed" at its end
//   xq-shoplist-run person       a run used as a person uses the window; says "ready" once started,
//                                then is told one step at a time on standard input, each step
//                                answered on standard output:
//       add [<id>]               "Add Store": an empty "New Store" (the first such name free, or the
//                                id given) is saved at once and selected; says "added <id>"
//       edit <id>                selects the listed shop with the id, whose sheet the next steps type
//                                into; says "editing <id>"
//       type <url> <key> <secret>
//                                types the address, consumer key and secret into the shop's sheet;
//                                the sheet closes and the selected shop's stores ask that address
//                                ("-": a field left empty); says "typed <id>"
//       type-open <url> <key>    types the address and the consumer key over the shop's in its sheet,
//                                each field saved at its pause, and leaves the sheet open (the
//                                test ends the run there); says "typing <id>"
//       open <id>                selects the listed shop with the id and opens its sheet; says
//                                "opened <id>"
//       secret <secret>          types the consumer secret into the open sheet; says "secret <id>"
//       done                     closes the open sheet; says "done <id>"
//       done-now                 closes the open sheet and says "done <id>" once the list is saved,
//                                without waiting for the keyring (its prompt may be up: the test
//                                ends the run there)
//       quit                     ends (the list saved, the secrets written); says "ended"
//
// Every line it says goes to standard output; "run failed: ..." goes to standard error and the
// status is 1.
#include "MemoryCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "XQQuit.h"
#include "XQSaveable.h"
#include "XQShopStoreFactory.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"
#include "XQWooStoreManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "run failed: %s\n", what);
    return 1;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

std::shared_ptr<xq::XQCredentialStore> credentialStore() {
    if (!xq::SecretServiceCredentialStore::sessionBusConfigured())
        return std::make_shared<xq::MemoryCredentialStore>();
    return std::make_shared<xq::SecretServiceCredentialStore>(
        xq::SecretServiceCredentialStore::collectionFromEnvironment());
}

bool turnUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60000);
    for (;;) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// Until the secrets on their way have arrived and the list is saved.
bool settle(XQWooStoreManager& manager) {
    return turnUntil([&] { return !manager.secretsOnTheirWay() && !manager.savePending(); });
}

// Turns the run's loop until the selected shop's downloads have ended (a minute at most): its
// requests have reached the shop and been answered before the step is said done, so that a test
// counting what the shop received from then on counts none of this run's.
bool downloadsEnded(XQWooStoreManager& manager) {
    return turnUntil([&] {
        // A store of a shop without an address asks nothing.
        const auto& products = manager.currentWooStore();
        const auto& coupons = manager.currentCouponStore();
        const bool productsEnded = !products || products->woo().serverUrl.empty() ||
                                   products->status() == XQWooStoreStatus::done ||
                                   products->productsFailureReason();
        const bool couponsEnded =
            !coupons || !coupons->woo() || coupons->woo()->serverUrl.empty() || !coupons->isDownloading();
        return productsEnded && couponsEnded;
    });
}

int person() {
    auto credentials = credentialStore();
    {
        XQWooStoreManager manager(credentials, std::make_shared<XQDefaultShopStoreFactory>());
        // The shop this run works on.
        std::string id;
        // The record of the shop this run works on; nothing while the list holds none.
        const auto current = [&]() -> const XQWoo* {
            const auto& list = manager.wooList();
            const auto found =
                std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
            return found == list.end() ? nullptr : &*found;
        };
        // One change of the record, committed as the sheet commits each field; false when the list
        // holds no such shop.
        const auto commit = [&](const std::function<void(XQWoo&)>& change) {
            const XQWoo* found = current();
            if (!found)
                return false;
            XQWoo record = *found;
            change(record);
            manager.updateStore(record, id);
            return true;
        };
        // Started: the list is read and its secrets are in.
        if (!settle(manager))
            return fail("the secrets did not come");
        say("ready");
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            std::string reply;
            if (!settle(manager))
                return fail("the list was not saved");
            if (command == "add") {
                std::set<std::string> ids;
                for (const XQWoo& woo : manager.wooList())
                    ids.insert(woo.id);
                std::string name;
                std::getline(words >> std::ws, name);
                if (name.empty())
                    name = ids.count("New Store") ? XQShopListFile::nextFreeId("New Store", ids)
                                                  : std::string("New Store");
                id = manager.appendStore(XQWoo(name, name, "", "", "", std::nullopt, std::nullopt));
                manager.setCurrentStoreId(id);
                reply = "added ";
            } else if (command == "edit") {
                std::getline(words >> std::ws, id);
                manager.setCurrentStoreId(id);
                reply = "editing ";
            } else if (command == "type") {
                std::string url, key, secret;
                words >> url >> key >> secret;
                for (std::string* word : {&url, &key, &secret})
                    if (*word == "-")
                        word->clear();
                manager.beginEditing(id);
                // Field by field, as the sheet commits each one.
                if (!commit([&](XQWoo& record) { record.serverUrl = url; }) ||
                    !commit([&](XQWoo& record) { record.user.user = key; }) ||
                    !commit([&](XQWoo& record) { record.user.hidden = secret; }))
                    return fail("the shop is not in the list");
                manager.endEditing(id);
                // The person looks at the shop's products: they come from its address.
                if (!secret.empty() && !turnUntil([&] {
                        return manager.currentWooStore() && !manager.currentWooStore()->productList().empty();
                    }))
                    return fail("the shop's products did not come");
                reply = "typed ";
            } else if (command == "type-open") {
                std::string url, key;
                words >> url >> key;
                manager.beginEditing(id);
                if (!commit([&](XQWoo& record) { record.serverUrl = url; }) ||
                    !commit([&](XQWoo& record) { record.user.user = key; }))
                    return fail("the shop is not in the list");
                reply = "typing ";
            } else if (command == "open") {
                std::getline(words >> std::ws, id);
                manager.setCurrentStoreId(id);
                manager.beginEditing(id);
                reply = "opened ";
            } else if (command == "secret") {
                std::string secret;
                words >> secret;
                if (!commit([&](XQWoo& record) { record.user.hidden = secret; }))
                    return fail("the shop is not in the list");
                reply = "secret ";
            } else if (command == "done") {
                manager.endEditing(id);
                reply = "done ";
            } else if (command == "done-now") {
                manager.endEditing(id);
                if (!settle(manager))
                    return fail("the list was not saved");
                say(("done " + id).c_str());
                continue;
            } else if (command == "quit") {
                break;
            }
            if (!settle(manager))
                return fail("the list was not saved");
            if (!downloadsEnded(manager))
                return fail("the shop's downloads did not end");
            // Said once the step is saved, its shop's downloads have ended and its secrets are in the
            // keyring.
            if (!credentials->waitForWrites(std::chrono::seconds(60)))
                return fail("the keyring did not take the secrets");
            say((reply + id).c_str());
        }
        manager.setCurrentStoreId(std::nullopt);
    }
    if (!credentials->waitForWrites(std::chrono::seconds(60)))
        return fail("the keyring did not take the secrets");
    say("ended");
    return 0;
}

int removeShop(const std::string& id) {
    auto credentials = credentialStore();
    {
        XQWooStoreManager manager(credentials, nullptr);
        const auto& list = manager.wooList();
        if (std::none_of(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; }))
            return fail("the shop is not in the list");
        manager.removeStores(id);
        if (manager.savePending())
            return fail("the list was not saved");
    }
    // The manager's end waited for its secrets' removal.
    if (!credentials->waitForWrites(std::chrono::seconds(60)))
        return fail("the keyring did not take the removal");
    say("removed");
    return 0;
}

} // namespace

namespace {

int run(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "remove") == 0)
        return removeShop(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "person") == 0)
        return person();
    std::fprintf(stderr, "usage: xq-shoplist-run remove <id> | person\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int status = run(argc, argv);
    // Ends as the application does: the pool's, the network's and the keyring's threads end
    // before the process, rather than being torn down under its exit.
    return xq::finishQuit(status);
}
