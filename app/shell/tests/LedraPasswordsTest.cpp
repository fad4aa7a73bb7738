/*
 * Checks that a record store's password is looked up in a credential store under a key derived
 * from the store's configuration. The first test runs in memory: it fixes the key's form, then
 * asks one provider before and after a secret is saved. The second saves the server's real
 * password in a keyring, takes the password file away from libpq, and compares a connection
 * without a provider to one with it.
 */
#include "MemoryCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQId.h"
#include "XQLedraPasswords.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using xq::LedraConfig;
using xq::XQCredentialStore;

namespace {
// Nothing here writes to T: the tests check only whether the select succeeds, not which rows it
// returns.
xq::LedraQuery tableQuery() {
    xq::LedraQuery query;
    query.table = "T";
    return query;
}
} // namespace

TEST(LedraPasswords, ComeFromTheCredentialStoreUnderTheStoresPlace) {
    auto credentials = std::make_shared<xq::MemoryCredentialStore>();
    const LedraConfig config = LedraConfig::fromUrl("postgresql://shop@db.example.com:5433/records");
    EXPECT_EQ(xq::ledraCredentialKey(config), "ledra:postgresql://shop@db.example.com:5433/records");
    // A password in the URL changes neither the key nor what is used.
    EXPECT_EQ(
        xq::ledraCredentialKey(LedraConfig::fromUrl("postgresql://shop:pw@db.example.com:5433/records")),
        xq::ledraCredentialKey(config));

    const auto passwords = xq::ledraPasswordProvider(credentials);
    EXPECT_FALSE(passwords(config));
    // The provider was made before this secret exists, so the next expectation also shows that it
    // looks the secret up at each call.
    credentials->setSecret(xq::ledraCredentialKey(config), XQCredentialStore::Kind::RecordStorePassword,
                           "s3cret");
    EXPECT_EQ(passwords(config), "s3cret");
    // Only the user differs, which is enough to give another key and so no password.
    EXPECT_FALSE(passwords(LedraConfig::fromUrl("postgresql://other@db.example.com:5433/records")));
    EXPECT_FALSE(passwords(LedraConfig::sqlite("/tmp/x.sqlite")));
    EXPECT_STREQ(xq::credentialKindName(XQCredentialStore::Kind::RecordStorePassword),
                 "record-store-password");
}

// Against the private keyring and the PostgreSQL server of scripts/with-services: with no
// password file, the password kept in the keyring opens the database.
TEST(LedraPasswords, OpenThePostgreSQLStoreFromTheKeyring) {
    const char* url = std::getenv("XQ_TEST_PG_URL");
    const char* passfile = std::getenv("PGPASSFILE");
    if (!std::getenv("XQ_TEST_KEYRING") || !url || !passfile)
        GTEST_SKIP() << "needs the keyring and the PostgreSQL server that scripts/with-services starts";
    std::string line;
    std::getline(std::ifstream(passfile), line);
    // The password is the last colon-separated field: "h:5433:db:u:pw" gives "pw".
    const std::string password = line.substr(line.rfind(':') + 1);
    const LedraConfig config = LedraConfig::fromUrl(url);

    auto keyring = std::make_shared<xq::SecretServiceCredentialStore>(
        xq::SecretServiceCredentialStore::collectionFromEnvironment());
    const std::string key = xq::ledraCredentialKey(config);
    ASSERT_TRUE(keyring->setSecret(key, XQCredentialStore::Kind::RecordStorePassword, password));

    QTemporaryDir dir;
    const std::string emptyFile = dir.path().toStdString() + "/pgpass";
    std::ofstream(emptyFile).close();
    ::chmod(emptyFile.c_str(), 0600);
    // Must come before either connection below, since libpq reads the variable when it connects.
    setenv("PGPASSFILE", emptyFile.c_str(), 1);

    const std::string app = "test-" + xq::XQId::newId();
    // The control case: its failure shows that the server demands a password, so the success below
    // must come from the keyring.
    xq::Ledra without(app, xq::Ledra::allUserId, "Ledra", config);
    EXPECT_FALSE(without.select(tableQuery()));
    xq::Ledra withKeyring(app, xq::Ledra::allUserId, "Ledra", config, xq::ledraPasswordProvider(keyring));
    EXPECT_TRUE(withKeyring.select(tableQuery())) << withKeyring.lastError();

    keyring->removeSecret(key, XQCredentialStore::Kind::RecordStorePassword);
    setenv("PGPASSFILE", passfile, 1);
}
