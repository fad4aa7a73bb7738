// Another copy of the program on the same configuration, for the store manager's tests: a process
// of its own, as a second copy is. It works on the shop list under $XDG_CONFIG_HOME and, for the
// secrets, on the Secret Service of the session bus it inherits (scripts/with-services), or
// without a session bus on secrets of its own run.
//
//   xq-shoplist-copy hold-lock   takes the shop list's lock as a copy's save does, says "locked",
//                                and holds it until a line comes on standard input (or it ends);
//                                then lets go of it and says "released"
//   xq-shoplist-copy remove <id> a copy that starts, removes the shop with the id (its secrets
//                                leave the keyring) and quits; says "removed" at its end
//   xq-shoplist-copy readdress <id> <url>
//                                a copy that starts, gives the shop with the id that server
//                                address and quits; says "readdressed" at its end
//   xq-shoplist-copy add <id> <title> <url> <key> <secret>
//                                a copy that starts, adds that shop (its secret goes to the
//                                keyring) and quits; says "added <id it is listed under>" at its end
//
// Every line it says goes to standard output; "copy failed: ..." goes to standard error and the
// status is 1.
#include "MemoryCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "XQSaveable.h"
#include "XQWooStoreManager.h"

#include <QCoreApplication>
#include <QLockFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "copy failed: %s\n", what);
    return 1;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

std::filesystem::path listFile() {
    return xq::saveablePath(
        {XQWooStoreManager::appName, std::string(XQWooStoreManager::subSettings), "default"});
}

int holdLock() {
    const auto file = listFile();
    std::filesystem::create_directories(file.parent_path());
    QLockFile lock(QString::fromStdString(file.string() + ".lock"));
    if (!lock.lock())
        return fail("the lock could not be taken");
    say("locked");
    std::string line;
    std::getline(std::cin, line);
    lock.unlock();
    say("released");
    return 0;
}

std::shared_ptr<xq::XQCredentialStore> credentialStore() {
    if (!xq::SecretServiceCredentialStore::sessionBusConfigured())
        return std::make_shared<xq::MemoryCredentialStore>();
    return std::make_shared<xq::SecretServiceCredentialStore>(
        xq::SecretServiceCredentialStore::collectionFromEnvironment());
}

int readdressShop(const std::string& id, const std::string& url) {
    XQWooStoreManager manager(credentialStore(), nullptr);
    const auto& list = manager.wooList();
    const auto found = std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
    if (found == list.end())
        return fail("the shop is not in the list");
    XQWoo record = *found;
    record.serverUrl = url;
    manager.updateStore(record);
    if (manager.savePending())
        return fail("the list was not saved");
    say("readdressed");
    return 0;
}

int addShop(char** words) {
    auto credentials = credentialStore();
    std::string id;
    {
        XQWooStoreManager manager(credentials, nullptr);
        id = manager.appendStore(
            XQWoo(words[0], words[1], words[2], words[3], words[4], std::nullopt, std::nullopt));
        if (manager.savePending())
            return fail("the list was not saved");
    }
    if (!credentials->waitForWrites(std::chrono::seconds(60)))
        return fail("the keyring did not take the secret");
    say(("added " + id).c_str());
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "hold-lock") == 0)
        return holdLock();
    if (argc == 3 && std::strcmp(argv[1], "remove") == 0)
        return removeShop(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "readdress") == 0)
        return readdressShop(argv[2], argv[3]);
    if (argc == 7 && std::strcmp(argv[1], "add") == 0)
        return addShop(argv + 2);
    std::fprintf(stderr, "usage: xq-shoplist-copy hold-lock | remove <id> | readdress <id> <url> | add <id> "
                         "<title> <url> <key> <secret>\n");
    return 2;
}
