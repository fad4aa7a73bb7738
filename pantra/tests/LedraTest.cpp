/*
 * Tests the record store from its address to the rows it gives back. A LedraConfig comes from a
 * URL, the environment or an SQLite path; a Ledra built on it writes with newRecord and reads with
 * select or asyncSelect. The LedraStore tests run one body against SQLite and PostgreSQL, each run
 * under an application id of its own. Tests that talk to a PostgreSQL server are skipped unless
 * XQ_TEST_PG_URL is set. Environment variables belong to the whole process, so what one test sets
 * can reach the tests after it.
 */
#include "Ledra.h"

#include "XQId.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using xq::Ledra;
using xq::LedraConfig;
using xq::LedraQuery;
using xq::LedraRecord;

namespace {
// With no second argument the function object is empty and the query filters by table alone.
LedraQuery query(std::string table, const std::function<void(LedraQuery&)>& narrow = {}) {
    LedraQuery q;
    q.table = std::move(table);
    if (narrow)
        narrow(q);
    return q;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Where the records live

struct UrlCase {
    // Becomes the end of the test's name, so it must be unique and made of characters googletest
    // accepts there.
    const char* name;
    const char* url;
    LedraConfig::Kind kind;
    const char* host;
    int port;
    const char* database;
    const char* user;
    // True when the URL is still usable but config.problem must say something about it, as with a
    // password or an unknown option.
    bool remark;
};

class LedraUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(LedraUrl, ReadsLibpqStyleUrls) {
    const UrlCase& c = GetParam();
    const LedraConfig config = LedraConfig::fromUrl(c.url);
    EXPECT_EQ(config.kind, c.kind) << config.problem;
    // For an unusable URL only the kind is compared, so the remaining columns of those rows carry
    // no expectation.
    if (c.kind != LedraConfig::Kind::PostgreSQL)
        return;
    EXPECT_EQ(config.host, c.host);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.database, c.database);
    EXPECT_EQ(config.user, c.user);
    EXPECT_EQ(!config.problem.empty(), c.remark) << config.problem;
    // The rows with a password use "secret" for it, so this shows that the printable form leaves
    // it out.
    EXPECT_EQ(config.describe().find("secret"), std::string::npos);
}

// A query key wins over the same part of the path: "/x?dbname=y" gives the database y. Percent
// escapes are decoded, so the host %2Frun%2Fpg becomes the socket folder /run/pg. Port 99999 is
// above 65535 and makes the whole URL unusable, and so does an sslmode value that decodes to
// "disable host=evil", which would otherwise read as a second connection setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, LedraUrl,
    ::testing::Values(
        UrlCase{"hostPortDb", "postgresql://shop@db.example.com:6543/records", LedraConfig::Kind::PostgreSQL,
                "db.example.com", 6543, "records", "shop", false},
        UrlCase{"shortScheme", "postgres://db/records", LedraConfig::Kind::PostgreSQL, "db", 0, "records", "",
                false},
        UrlCase{"socketInQuery", "postgresql://postgres@/postgres?host=/tmp/pg%20dir",
                LedraConfig::Kind::PostgreSQL, "/tmp/pg dir", 0, "postgres", "postgres", false},
        UrlCase{"encodedSocketHost", "postgresql://%2Frun%2Fpg/db", LedraConfig::Kind::PostgreSQL, "/run/pg",
                0, "db", "", false},
        UrlCase{"ipv6", "postgresql://[::1]:5433/db", LedraConfig::Kind::PostgreSQL, "::1", 5433, "db", "",
                false},
        UrlCase{"queryKeys", "postgresql:///x?dbname=y&user=u&port=7000&sslmode=require",
                LedraConfig::Kind::PostgreSQL, "", 7000, "y", "u", false},
        UrlCase{"passwordIgnored", "postgresql://u:secret@h/db", LedraConfig::Kind::PostgreSQL, "h", 0, "db",
                "u", true},
        UrlCase{"passwordKeyIgnored", "postgresql://h/db?password=secret", LedraConfig::Kind::PostgreSQL, "h",
                0, "db", "", true},
        UrlCase{"unknownOption", "postgresql://h/db?options=-c%20x", LedraConfig::Kind::PostgreSQL, "h", 0,
                "db", "", true},
        UrlCase{"badPort", "postgresql://h:99999/db", LedraConfig::Kind::Unusable, "", 0, "", "", false},
        UrlCase{"optionInjection", "postgresql://h/db?sslmode=disable%20host%3Devil",
                LedraConfig::Kind::Unusable, "", 0, "", "", false},
        UrlCase{"otherScheme", "mysql://h/db", LedraConfig::Kind::Unusable, "", 0, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LedraConfigTest, DefaultsToAnSqliteFileInTheDataFolder) {
    // A value inherited from the shell would otherwise decide the result.
    unsetenv("XQ_LEDRA_URL");
    setenv("XDG_DATA_HOME", "/tmp/xq-data-home", 1);
    LedraConfig config = LedraConfig::fromEnvironment();
    EXPECT_EQ(config.kind, LedraConfig::Kind::SQLite);
    EXPECT_EQ(config.sqlitePath, fs::path("/tmp/xq-data-home/XQWooTest/ledra.sqlite"));

    // XDG_DATA_HOME is still set here, so this also shows that the URL outranks the default file.
    setenv("XQ_LEDRA_URL", "postgresql://h/db", 1);
    config = LedraConfig::fromEnvironment();
    EXPECT_EQ(config.kind, LedraConfig::Kind::PostgreSQL);
    unsetenv("XQ_LEDRA_URL");
    unsetenv("XDG_DATA_HOME");
}

// Building a Ledra on an unusable configuration succeeds; the failure shows in the calls.
// newRecord gives false, select gives no value, asyncSelect gives an empty list, and lastError
// holds a message.
TEST(LedraConfigTest, AnUnusableStoreReadsNothingAndWritesNothing) {
    Ledra ledra("app", Ledra::allUserId, "Ledra", LedraConfig::fromUrl("mysql://h/db"));
    LedraRecord record;
    record.table = "T";
    record.id = "1";
    EXPECT_FALSE(ledra.newRecord(record, true));
    EXPECT_FALSE(ledra.select(query("T")));
    // An empty list looks the same as a query without matches; select is the call that tells the
    // two apart.
    EXPECT_TRUE(ledra.asyncSelect(query("T")).empty());
    EXPECT_FALSE(ledra.lastError().empty());

    QTemporaryDir dir;
    // The path is a usable one, so it is the table name with its quote and semicolon that makes
    // the write fail.
    Ledra badTable("app", Ledra::allUserId, "Ledra\"; DROP TABLE x; --",
                   LedraConfig::sqlite(fs::path(dir.path().toStdString()) / "l.sqlite"));
    EXPECT_FALSE(badTable.newRecord(record, true));
}

// ---------------------------------------------------------------------------------------------
// The same behaviour over SQLite and PostgreSQL

enum class Backend { SQLite, PostgreSQL };

// Runs each test once per backend. SetUp chooses the configuration, and the tests open clients on
// it through client(), so two clients of one test share a store but not an object.
class LedraStore : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == Backend::SQLite) {
            // The "data" folder does not exist yet, so the store has to create it before its file.
            m_config = LedraConfig::sqlite(fs::path(m_dir.path().toStdString()) / "data" / "ledra.sqlite");
        } else {
            const char* url = std::getenv("XQ_TEST_PG_URL");
            // Unset and empty count alike. Skipping in SetUp keeps the test body from running.
            if (!url || !*url)
                GTEST_SKIP() << "no PostgreSQL server for tests: XQ_TEST_PG_URL is not set (scripts/test and "
                                "scripts/with-services start one)";
            m_config = LedraConfig::fromUrl(url);
            ASSERT_EQ(m_config.kind, LedraConfig::Kind::PostgreSQL) << m_config.problem;
        }
    }

    // A client of an application of the test's own, so tests running at the same time on one
    // database never see each other's records.
    std::unique_ptr<Ledra> client(const std::string& appId, const std::string& user = Ledra::allUserId) {
        return std::make_unique<Ledra>(appId, user, "Ledra", m_config);
    }

    // meta64 is set even when the text is empty; a test that wants an absent payload has to reset
    // it afterwards.
    static LedraRecord record(std::string table, std::string id, std::string meta64) {
        LedraRecord r;
        r.table = std::move(table);
        r.id = std::move(id);
        r.meta64 = std::move(meta64);
        return r;
    }

    // Keeps the order of the rows, so comparing with a list of ids checks the order as well as the
    // content.
    static std::vector<std::string> ids(const std::vector<LedraRecord>& records) {
        std::vector<std::string> out;
        for (const auto& r : records)
            out.push_back(r.id);
        return out;
    }

    LedraConfig m_config;
    // Deletes the folder, with any SQLite file in it, when the fixture is destroyed.
    QTemporaryDir m_dir;
    // googletest builds a new fixture for each test, so each gets a fresh id. Rows left in a
    // lasting PostgreSQL database by earlier runs stay out of its results.
    const std::string m_app = "test-" + xq::XQId::newId();
};

TEST_P(LedraStore, WritesOverAnIdOnlyWhenAskedTo) {
    auto ledra = client(m_app);
    ASSERT_TRUE(ledra->newRecord(record("T", "a", "one"), true)) << ledra->lastError();
    // The second argument says whether an existing id may be overwritten. A refused write must
    // leave the old row as it was, so "one" is expected below.
    EXPECT_FALSE(ledra->newRecord(record("T", "a", "two"), false));
    auto found = ledra->select(query("T"));
    ASSERT_TRUE(found) << ledra->lastError();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].meta64, "one");

    // Overwriting replaces the row instead of adding one: the count stays 1 and the payload goes
    // from "one" to "three".
    EXPECT_TRUE(ledra->newRecord(record("T", "a", "three"), true));
    found = ledra->select(query("T"));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].meta64, "three");
}

TEST_P(LedraStore, KeepsEveryFieldAndAnAbsentPayload) {
    auto ledra = client(m_app);
    LedraRecord full;
    full.table = "T";
    full.id = "full";
    full.str0 = "zero";
    // Quotes, a semicolon and dashes would end an SQL string if the value were pasted into the
    // statement, and the accented letters check the text encoding.
    full.str4 = "quatro ünïcode '\"; --";
    full.num0 = 1.5;
    // Both numbers are exactly representable as doubles, so the plain equality below is fair.
    full.num2 = -2.25e10;
    full.url = "https://example.com/x?y=1";
    full.meta64 = std::string(200000, 'Q');
    // The fraction goes down to microseconds; a store that kept whole seconds or milliseconds
    // would fail the comparison of date0.
    full.date0 = xq::Date::fromUnix(1797242400.123456);
    full.username = "u";
    ASSERT_TRUE(ledra->newRecord(full, true)) << ledra->lastError();
    ASSERT_TRUE(ledra->newRecord(record("T", "empty", ""), true));
    LedraRecord none = record("T", "none", "");
    // No payload at all, unlike the empty string of the record before it.
    none.meta64.reset();
    ASSERT_TRUE(ledra->newRecord(none, true));

    const auto found = ledra->select(query("T"));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);
    // The rows are read by position: "full", "empty", "none", the order in which they were
    // written.
    const LedraRecord& r = (*found)[0];
    EXPECT_EQ(r.id, "full");
    EXPECT_EQ(r.str0, "zero");
    EXPECT_EQ(r.str4, full.str4);
    EXPECT_EQ(r.num0, 1.5);
    EXPECT_EQ(r.num2, -2.25e10);
    EXPECT_EQ(r.url, full.url);
    EXPECT_EQ(r.meta64, full.meta64);
    EXPECT_EQ(r.date0, full.date0);
    // A field that was never set comes back without a value, not as some default date.
    EXPECT_FALSE(r.date1);
    EXPECT_EQ(r.username, "u");
    // An empty payload and an absent one must stay distinct through the store.
    EXPECT_EQ((*found)[1].meta64, "");
    EXPECT_FALSE((*found)[2].meta64);
}

// A record is identified by its application, its table and its id together. The test writes id "1"
// three times, to two tables and to two applications, and expects no write to replace another.
TEST_P(LedraStore, SelectsOneTableOfOneApplicationNarrowedByFilters) {
    auto ledra = client(m_app);
    auto other = client(m_app + "-other");
    ASSERT_TRUE(ledra->newRecord(record("T", "1", "x"), true)) << ledra->lastError();
    LedraRecord second = record("T", "2", "y");
    second.str1 = "tag";
    ASSERT_TRUE(ledra->newRecord(second, true));
    ASSERT_TRUE(ledra->newRecord(record("U", "3", "z"), true));
    ASSERT_TRUE(other->newRecord(record("T", "4", "w"), true));
    // One record id in two tables, and in two applications, is three records.
    ASSERT_TRUE(ledra->newRecord(record("U", "1", "u"), true));
    ASSERT_TRUE(other->newRecord(record("T", "1", "o"), true));

    EXPECT_EQ(ids(ledra->asyncSelect(query("T"))), (std::vector<std::string>{"1", "2"}));
    // "3" comes before "1" because it was written first; the rows are not sorted by id.
    EXPECT_EQ(ids(ledra->asyncSelect(query("U"))), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(ids(other->asyncSelect(query("T"))), (std::vector<std::string>{"4", "1"}));
    // Filters are added to the table and application conditions, so the "2" found here is the one
    // in T of this application.
    EXPECT_EQ(ids(ledra->asyncSelect(query("T", [](LedraQuery& q) { q.id = "2"; }))),
              (std::vector<std::string>{"2"}));
    EXPECT_EQ(ids(ledra->asyncSelect(query("T", [](LedraQuery& q) { q.str1 = "tag"; }))),
              (std::vector<std::string>{"2"}));
    EXPECT_TRUE(ledra->asyncSelect(query("none")).empty());

    // A client of one user sees that user's records; the all-users client sees every one.
    auto alice = client(m_app, "alice");
    ASSERT_TRUE(alice->newRecord(record("T", "5", "a"), true));
    EXPECT_EQ(ids(alice->asyncSelect(query("T"))), (std::vector<std::string>{"5"}));
    // Records 1 and 2 of the all-users client plus Alice's 5.
    EXPECT_EQ(ledra->asyncSelect(query("T")).size(), 3u);
}

// Four threads write the same ten ids, 40 writes in all, each through a client of its own. Every
// write must succeed, even when another is under way on the same row. Which thread's payload
// survives is left open, so only the number of rows is checked.
TEST_P(LedraStore, TakesWritesFromManyThreadsAndClients) {
    std::vector<std::thread> threads;
    // The loop variable is captured by value, since it changes while earlier threads are still
    // running.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            auto ledra = client(m_app);
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(ledra->newRecord(record("T", std::to_string(i), std::to_string(t)), true))
                    << ledra->lastError();
        });
    // All writes must be finished before the count, and destroying a joinable thread would end the
    // program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(client(m_app)->asyncSelect(query("T")).size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Backends, LedraStore, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST(LedraSqlite, KeepsItsFilePrivate) {
    QTemporaryDir dir;
    // Neither "new" nor "folder" exists, so the store creates the folders itself and their modes
    // are its own doing.
    const fs::path file = fs::path(dir.path().toStdString()) / "new" / "folder" / "ledra.sqlite";
    Ledra ledra("app", Ledra::allUserId, "Ledra", LedraConfig::sqlite(file));
    LedraRecord r;
    r.table = "T";
    r.id = "1";
    ASSERT_TRUE(ledra.newRecord(r, true)) << ledra.lastError();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 077 keeps the permission bits of group and others: 0600 leaves 0 and passes, 0644
    // leaves 044 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// The password comes from the password file (PGPASSFILE) or from the provider the application
// hands in, never from the URL.
TEST(LedraPostgreSQL, TakesThePasswordFromThePasswordFileOrTheProvider) {
    const char* url = std::getenv("XQ_TEST_PG_URL");
    const char* passfile = std::getenv("PGPASSFILE");
    if (!url || !*url || !passfile || !*passfile)
        GTEST_SKIP()
            << "no PostgreSQL server for tests: XQ_TEST_PG_URL or PGPASSFILE is not set (scripts/test "
               "and scripts/with-services start one)";
    std::string line;
    {
        std::ifstream in(passfile);
        std::getline(in, line);
    }
    // A password file line is host:port:database:user:password, so the text after the last colon
    // is the password, provided that it contains no colon itself.
    const std::string password = line.substr(line.rfind(':') + 1);
    const std::string app = "test-" + xq::XQId::newId();
    const LedraConfig config = LedraConfig::fromUrl(url);

    // The control case: with the inherited password file the server lets the client in, so the
    // refusals below come from the missing password.
    Ledra fromFile(app, Ledra::allUserId, "Ledra", config);
    EXPECT_TRUE(fromFile.select(query("T"))) << fromFile.lastError();

    QTemporaryDir dir;
    // An empty password file. It gets mode 0600 because libpq ignores a password file that group
    // or others can access.
    const std::string emptyFile = dir.path().toStdString() + "/empty";
    std::ofstream(emptyFile).close();
    ::chmod(emptyFile.c_str(), 0600);
    setenv("PGPASSFILE", emptyFile.c_str(), 1);
    Ledra without(app, Ledra::allUserId, "Ledra", config);
    EXPECT_FALSE(without.select(query("T")));
    // The message may say what went wrong but must not quote the password.
    EXPECT_EQ(without.lastError().find(password), std::string::npos);

    // PGPASSFILE still names the empty file, so the password can come only from this function. It
    // receives the configuration and may answer with no value.
    Ledra provided(app, Ledra::allUserId, "Ledra", config, [&](const LedraConfig& asked) {
        EXPECT_EQ(asked.user, "postgres");
        return std::optional<std::string>(password);
    });
    EXPECT_TRUE(provided.select(query("T"))) << provided.lastError();

    // A password written into the URL is not used.
    std::string withPassword = url;
    const std::string prefix = "postgresql://postgres@";
    ASSERT_TRUE(withPassword.starts_with(prefix)) << withPassword;
    withPassword = "postgresql://postgres:" + password + "@" + withPassword.substr(prefix.size());
    const LedraConfig inUrl = LedraConfig::fromUrl(withPassword);
    // The URL stays usable, but the ignored password is reported in problem.
    EXPECT_FALSE(inUrl.problem.empty());
    Ledra fromUrl(app, Ledra::allUserId, "Ledra", inUrl);
    // The right password is in the URL, yet the client is refused, since neither the file nor a
    // provider supplies one.
    EXPECT_FALSE(fromUrl.select(query("T")));
    // The variable would otherwise go on naming a file in a folder that is about to be deleted.
    setenv("PGPASSFILE", passfile, 1);
}
