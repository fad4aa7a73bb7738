#pragma once

#include "XQDate.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

// One record of the record store. Records are keyed by (application id, table, record id); the
// other fields are free for the caller.
struct LedraRecord {
    std::string table;
    std::string id;
    std::string userId;
    std::string str0, str1, str2, str3, str4;
    double num0 = 0, num1 = 0, num2 = 0;
    std::string url;
    std::optional<std::string> meta64;
    std::optional<Date> date0, date1;
    std::string username;
};

// What a select asks for: the records of one table, narrowed by every filter that is set.
struct LedraQuery {
    std::string table;
    std::optional<std::string> id;
    std::optional<std::string> str0, str1, str2, str3, str4;
    std::optional<double> num0;
    std::optional<std::string> username;
    std::optional<std::string> meta64;
    // Kept for callers: every select reads the store itself.
    bool useCache = false;
};

// Where the records live: an SQLite file, or a PostgreSQL database that several machines share.
struct LedraConfig {
    enum class Kind { SQLite, PostgreSQL, Unusable };
    Kind kind = Kind::Unusable;

    std::filesystem::path sqlitePath;

    // PostgreSQL: the host (a name, an address or the folder of a Unix socket), the port (0: the
    // default), the database and the user; a few connection options (sslmode, connect_timeout,
    // application_name, sslrootcert). Never a password: that comes from the credential store or
    // the standard PostgreSQL password file (~/.pgpass or $PGPASSFILE).
    std::string host;
    int port = 0;
    std::string database;
    std::string user;
    std::map<std::string, std::string> options;

    // Why the configuration cannot be used (Unusable), or a remark worth one line (a password in
    // the URL, which is ignored).
    std::string problem;

    // XQ_LEDRA_URL when set (postgresql://… or postgres://…), else the SQLite file
    // ${XDG_DATA_HOME:-~/.local/share}/XQWooTest/ledra.sqlite.
    static LedraConfig fromEnvironment();
    // A postgresql:// or postgres:// URL in libpq's form: postgresql://[user@][host][:port]/[db]
    // with the query keys host, port, user, dbname and the options above.
    static LedraConfig fromUrl(std::string_view url);
    static LedraConfig sqlite(std::filesystem::path file);

    // The default SQLite file.
    static std::filesystem::path defaultSqlitePath();

    // The place in words, for messages and as the key of a kept password (never the password).
    std::string describe() const;
};

// The record-store client seen by its callers: a write and a select. Blocking calls, meant for
// worker threads; safe to call from several threads at once.
class LedraClient {
public:
    virtual ~LedraClient() = default;
    // Writes the record under the client's application and user. With `writeOverKeyId` a record
    // with the same key is replaced; without, the write fails when one exists. Whether it was
    // written.
    virtual bool newRecord(const LedraRecord& record, bool writeOverKeyId) = 0;
    // Every record of the query's table for this application that matches its filters (of every
    // user when the client's user is `Ledra::allUserId`), oldest write first; nothing when the
    // store could not be read.
    virtual std::optional<std::vector<LedraRecord>> select(const LedraQuery& query) = 0;

    // The same as select, an empty list when nothing could be read.
    std::vector<LedraRecord> asyncSelect(const LedraQuery& query);
};

// The record store over QtSql: one table (named by `masterTable`) keyed by (app_id, table_name,
// record_id). Each call opens its own connection, so any thread may call.
class Ledra final : public LedraClient {
public:
    // The user id that stands for every user: records are written under it and selects are not
    // narrowed by user.
    static const std::string allUserId;

    // Looks up the password of a PostgreSQL configuration (the application hands in its
    // credential store); nothing lets libpq read the password file.
    using PasswordProvider = std::function<std::optional<std::string>(const LedraConfig&)>;

    Ledra(std::string appId, std::string userId, std::string masterTable,
          LedraConfig config = LedraConfig::fromEnvironment(), PasswordProvider passwords = {});
    ~Ledra() override;

    bool newRecord(const LedraRecord& record, bool writeOverKeyId) override;
    std::optional<std::vector<LedraRecord>> select(const LedraQuery& query) override;

    const LedraConfig& config() const { return m_config; }
    // The last failure in words (no secret in it), empty when the last call went well.
    std::string lastError() const;

    // One open database connection (of this thread, for one call).
    struct Connection;

private:
    bool ensureTable(Connection& connection);
    void setError(std::string text);

    std::string m_appId;
    std::string m_userId;
    std::string m_masterTable;
    LedraConfig m_config;
    PasswordProvider m_passwords;
    mutable std::mutex m_mutex;
    bool m_tableReady = false;
    std::string m_lastError;
};

// The application's one client for its extra data ("XQWooCommerce", all users, "Ledra"), made on
// first use from the environment, thread-safely, and kept for the run.
std::shared_ptr<LedraClient> sharedLedra();
// The password provider the shared client will use; set it before the first use.
void setSharedLedraPasswordProvider(Ledra::PasswordProvider passwords);

} // namespace xq
