// Another copy of the program on the same configuration, for the store manager's tests: a process
// of its own, as a second copy is. It works on the shop list under $XDG_CONFIG_HOME and, for the
// secrets, on the Secret Service of the session bus it inherits (scripts/with-services).
//
//   xq-shoplist-copy hold-lock   takes the shop list's lock as a copy's save does, says "locked",
//                                and holds it until a line comes on standard input (or it ends);
//                                then lets go of it and says "released"
//   xq-shoplist-copy remove <id> a copy that starts, removes the shop with the id (its secrets
//                                leave the keyring) and quits; says "removed" at its end
//
// Every line it says goes to standard output; "copy failed: ..." goes to standard error and the
// status is 1.
#include "SecretServiceCredentialStore.h"
#include "XQSaveable.h"
#include "XQWooStoreManager.h"

#include <QCoreApplication>
#include <QLockFile>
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

int removeShop(const std::string& id) {
    if (!xq::SecretServiceCredentialStore::sessionBusConfigured())
        return fail("no session bus");
    auto credentials = std::make_shared<xq::SecretServiceCredentialStore>(
        xq::SecretServiceCredentialStore::collectionFromEnvironment());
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
    std::fprintf(stderr, "usage: xq-shoplist-copy hold-lock | remove <id>\n");
    return 2;
}
