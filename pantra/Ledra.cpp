/*
 * Stores and reads records in one SQL table, in an SQLite file or a PostgreSQL database, through
 * QtSql. A configuration is worked out first, from the environment or a URL, and an unusable one
 * is carried along with its reason rather than thrown. A write or a select opens a connection of
 * its own, makes sure the table exists, runs one prepared statement and drops the connection on
 * return. Failures come back as false or an empty optional, with their words kept under a mutex
 * for lastError. The shared client is built once, on first use, with the password provider set by
 * then.
 */
#include "Ledra.h"

#include "XQFolders.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xq {

namespace fs = std::filesystem;

namespace {

// Turns %XX into its byte, so "a%2Fb" gives "a/b". A % without two characters after it that parse
// whole as hexadecimal stays as it stands: "%4" and "%zz" come out unchanged. A + is not turned
// into a space.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int value = 0;
            auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            // The end is compared as well because from_chars stops quietly at the first bad digit:
            // for "%4g" it reads 4 without an error, one character short.
            if (ec == std::errc() && end == text.data() + i + 3) {
                out += char(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Writes `port` on success alone. The whole text must be a number from 1 to 65535, so "", "5432x"
// and "70000" are refused; 0 is refused too, as it stands for the default port in the
// configuration.
bool parsePort(std::string_view text, int& port) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

// Option values go into libpq's connection text: only plain characters, so that no value can
// add a parameter of its own.
bool plainOptionValue(std::string_view value) {
    if (value.empty())
        return false;
    for (char c : value) {
        // Refusing ';', '=' and spaces matters most here: openConnection writes the options as
        // key=value and joins them with ';'.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.' || c == '/';
        if (!plain)
            return false;
    }
    return true;
}

// A table name cannot be bound as a statement value and is pasted into the SQL between double
// quotes, so it must be 1 to 60 ASCII letters, digits and underscores, not starting with a digit.
bool validIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 60)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// An unset value becomes a null QVariant of the column's type, which is bound as SQL NULL; select
// turns NULL back into an unset optional.
QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(qs(*text)) : QVariant(QMetaType(QMetaType::QString));
}

QVariant optionalDate(const std::optional<Date>& date) {
    return date ? QVariant(date->secondsSince1970) : QVariant(QMetaType(QMetaType::Double));
}

// Numbers the QtSql connections. Their names are global to the process, and adding one under a
// name in use would replace the other, so concurrent calls need different numbers.
std::atomic<unsigned long long> connectionCounter{0};

} // namespace

// ---------------------------------------------------------------------------------------------
// Configuration

fs::path LedraConfig::defaultSqlitePath() {
    fs::path base;
    // A relative or empty XDG_DATA_HOME is passed over, and the folder under the home folder is
    // used.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else
        base = homeFolder() / ".local" / "share";
    return base / "XQWooTest" / "ledra.sqlite";
}

LedraConfig LedraConfig::sqlite(fs::path file) {
    LedraConfig config;
    config.kind = Kind::SQLite;
    config.sqlitePath = std::move(file);
    return config;
}

LedraConfig LedraConfig::fromEnvironment() {
    // An empty variable counts as unset. A URL that cannot be used does not fall back to the
    // SQLite file: the result is Unusable, so records do not silently land in another store.
    if (const char* url = std::getenv("XQ_LEDRA_URL"); url && *url)
        return fromUrl(url);
    return sqlite(defaultSqlitePath());
}

LedraConfig LedraConfig::fromUrl(std::string_view url) {
    LedraConfig config;
    // Stays Unusable until all parts are read, so an early return only has to fill in `problem`.
    config.kind = Kind::Unusable;
    std::string_view rest;
    if (url.starts_with("postgresql://"))
        rest = url.substr(13);
    else if (url.starts_with("postgres://"))
        rest = url.substr(11);
    else {
        config.problem = "XQ_LEDRA_URL must start with postgresql://";
        return config;
    }

    std::string_view query;
    // The query is cut off before '/' and '@' are looked for, because its values may hold them, as
    // in sslrootcert=/etc/ca.pem.
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view authority = rest;
    std::string_view path;
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path = rest.substr(slash + 1);
    }

    std::vector<std::string> remarks;
    // The last '@' ends the user part, so a user name with an unescaped '@' in it still leaves the
    // right host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (auto colon = userInfo.find(':'); colon != std::string_view::npos) {
            remarks.push_back(
                "the password in XQ_LEDRA_URL is ignored (keep it in ~/.pgpass or the keyring)");
            // The password is dropped here and never reaches the configuration, which is why
            // describe can print the user part as it is.
            userInfo = userInfo.substr(0, colon);
        }
        config.user = percentDecode(userInfo);
    }
    std::string_view hostPart = authority;
    std::string_view portPart;
    // An IPv6 address has colons of its own, so it comes in brackets: "[::1]:5433" gives the host
    // "::1" and the port "5433". Without brackets the last colon starts the port.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            config.problem = "XQ_LEDRA_URL has an unclosed [ in its host";
            return config;
        }
        hostPart = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            portPart = authority.substr(close + 2);
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        portPart = authority.substr(colon + 1);
    }
    // Decoded after the splitting, so an escaped separator is not taken for a real one: the host
    // "%2Frun%2Fpg" becomes the socket folder "/run/pg".
    config.host = percentDecode(hostPart);
    // An empty port, as in "db.local:", leaves 0 in place, the default.
    if (!portPart.empty() && !parsePort(portPart, config.port)) {
        config.problem = "XQ_LEDRA_URL has an invalid port";
        return config;
    }
    config.database = percentDecode(path);

    // Runs after the parts before the '?' are stored, so host, port, user and dbname given here
    // replace them, and of a repeated key the last one counts. Empty items, as in "a=1&&b=2", are
    // skipped.
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (item.empty())
            continue;
        auto eq = item.find('=');
        const std::string key = percentDecode(item.substr(0, eq));
        // A key without '=' gets an empty value, which is refused for a port or a connection
        // option and clears a host, user or database name.
        const std::string value =
            eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1));
        if (key == "host")
            config.host = value;
        else if (key == "port") {
            if (!parsePort(value, config.port)) {
                config.problem = "XQ_LEDRA_URL has an invalid port";
                return config;
            }
        } else if (key == "user")
            config.user = value;
        else if (key == "dbname")
            config.database = value;
        else if (key == "password")
            remarks.push_back(
                "the password in XQ_LEDRA_URL is ignored (keep it in ~/.pgpass or the keyring)");
        else if (key == "sslmode" || key == "connect_timeout" || key == "application_name" ||
                 key == "sslrootcert") {
            if (!plainOptionValue(value)) {
                config.problem = "XQ_LEDRA_URL has an unusable value for " + key;
                return config;
            }
            config.options[key] = value;
        } else
            remarks.push_back("XQ_LEDRA_URL option " + key + " is not supported and is ignored");
    }
    // Without a limit of its own libpq could wait very long for a host that does not answer, and
    // the calls here block their thread.
    if (!config.options.contains("connect_timeout"))
        config.options["connect_timeout"] = "10";

    config.kind = Kind::PostgreSQL;
    // The remarks share the field that holds the reason of an Unusable configuration. A usable one
    // can therefore have a non-empty `problem`, and `kind` is what tells the two apart.
    for (size_t i = 0; i < remarks.size(); ++i)
        config.problem += (i ? "; " : "") + remarks[i];
    return config;
}

std::string LedraConfig::describe() const {
    switch (kind) {
    case Kind::SQLite:
        return "sqlite:" + sqlitePath.string();
    case Kind::PostgreSQL: {
        std::string text = "postgresql://";
        if (!user.empty())
            text += user + "@";
        text += host.empty() ? "(default host)" : host;
        if (port)
            text += ":" + std::to_string(port);
        text += "/" + database;
        return text;
    }
    case Kind::Unusable:
        break;
    }
    return "(no record store)";
}

// Runs select in the calling thread and waits for it. A failed read and a read without matches
// look the same to the caller; use select where the difference matters.
std::vector<LedraRecord> LedraClient::asyncSelect(const LedraQuery& query) {
    auto records = select(query);
    return records ? std::move(*records) : std::vector<LedraRecord>{};
}

// ---------------------------------------------------------------------------------------------
// The client

const std::string Ledra::allUserId = "*";

// Owns one named QtSql connection and takes its name out of Qt's global list at the end. It cannot
// be copied, since two owners would remove the same name.
struct Ledra::Connection {
    QString name;
    QSqlDatabase db;
    bool postgres = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (db.isValid())
            db.close();
        // The handle is let go before the name is removed: removeDatabase expects that no
        // QSqlDatabase or query still uses the connection.
        db = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);
    }
};

namespace {

// The order is a contract: newRecord binds its values in it and select reads them back by
// position, app_id being 0 and written_at 17. A new column must also go into the table's
// definition, the placeholders, the update list and both of those places.
const char* const columns =
    "app_id, table_name, record_id, user_id, str0, str1, str2, str3, str4, num0, num1, "
    "num2, url, meta64, date0, date1, username, written_at";

} // namespace

Ledra::Ledra(std::string appId, std::string userId, std::string masterTable, LedraConfig config,
             PasswordProvider passwords)
    : m_appId(std::move(appId)), m_userId(std::move(userId)), m_masterTable(std::move(masterTable)),
      m_config(std::move(config)), m_passwords(std::move(passwords)) {
    // The constructor does not fail on a bad table name. It makes the configuration Unusable, so
    // openConnection turns down each later call with this text before any SQL is built.
    if (!validIdentifier(m_masterTable)) {
        m_config.kind = LedraConfig::Kind::Unusable;
        m_config.problem = "the record store's table name is not a plain name";
    }
}

Ledra::~Ledra() = default;

// Returns a copy taken under the lock. The text belongs to the client and not to a thread: with
// several threads at work it may come from another one's call.
std::string Ledra::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void Ledra::setError(std::string text) {
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(text);
}

// Creates the table if needed and remembers success for the client's lifetime, so later calls skip
// the statement. A failure is not remembered, and the next call tries again.
bool Ledra::ensureTable(Connection& connection) {
    {
        // The lock covers the flag alone and not the SQL. Two threads may both go on to create the
        // table, which IF NOT EXISTS and the retries below allow for.
        std::lock_guard lock(m_mutex);
        if (m_tableReady)
            return true;
    }
    const QString create =
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" ("
                       "app_id TEXT NOT NULL, table_name TEXT NOT NULL, record_id TEXT NOT NULL, "
                       "user_id TEXT NOT NULL, str0 TEXT NOT NULL, str1 TEXT NOT NULL, str2 TEXT NOT NULL, "
                       "str3 TEXT NOT NULL, str4 TEXT NOT NULL, num0 DOUBLE PRECISION NOT NULL, "
                       "num1 DOUBLE PRECISION NOT NULL, num2 DOUBLE PRECISION NOT NULL, url TEXT NOT NULL, "
                       "meta64 TEXT, date0 DOUBLE PRECISION, date1 DOUBLE PRECISION, "
                       "username TEXT NOT NULL, written_at DOUBLE PRECISION NOT NULL, "
                       "PRIMARY KEY (app_id, table_name, record_id))")
            .arg(qs(m_masterTable));
    // Two clients creating the table at the same moment: PostgreSQL may refuse the second one
    // even with IF NOT EXISTS; by the next attempt the table is there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QSqlQuery query(connection.db);
        if (query.exec(create)) {
            std::lock_guard lock(m_mutex);
            m_tableReady = true;
            return true;
        }
        // Left by a failed attempt even if a later one succeeds; newRecord and select clear it
        // when they finish well.
        setError("could not create the record table: " + query.lastError().text().toStdString());
        ::usleep(50000);
    }
    return false;
}

namespace {

// Gives an open connection, or null with the reason in `error`. Declared here because the methods
// below use it before its definition.
std::unique_ptr<Ledra::Connection>
openConnection(const LedraConfig& config, const Ledra::PasswordProvider& passwords, std::string& error);

} // namespace

// Writes with a single statement, so the check for an existing key and the write cannot be split
// by another client. The key has no user in it: a record of the same application, table and id
// conflicts even when another user wrote it.
bool Ledra::newRecord(const LedraRecord& record, bool writeOverKeyId) {
    std::string error;
    auto connection = openConnection(m_config, m_passwords, error);
    if (!connection) {
        setError(error);
        return false;
    }
    if (!ensureTable(*connection))
        return false;
    // Covers all columns outside the key. written_at is among them, so a replaced record moves to
    // the end of select's order.
    const QString updates = QStringLiteral(
        "user_id = excluded.user_id, str0 = excluded.str0, str1 = excluded.str1, str2 = excluded.str2, "
        "str3 = excluded.str3, str4 = excluded.str4, num0 = excluded.num0, num1 = excluded.num1, "
        "num2 = excluded.num2, url = excluded.url, meta64 = excluded.meta64, date0 = excluded.date0, "
        "date1 = excluded.date1, username = excluded.username, written_at = excluded.written_at");
    QString sql = QStringLiteral(
                      "INSERT INTO \"%1\" (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (app_id, table_name, record_id) ")
                      .arg(qs(m_masterTable), QString::fromLatin1(columns));
    sql += writeOverKeyId ? QStringLiteral("DO UPDATE SET ") + updates : QStringLiteral("DO NOTHING");

    // Declared after `connection` so that it is destroyed first, before the connection's name is
    // removed.
    QSqlQuery query(connection->db);
    if (!query.prepare(sql)) {
        setError("could not prepare the write: " + query.lastError().text().toStdString());
        return false;
    }
    const QVariantList values{qs(m_appId),
                              qs(record.table),
                              qs(record.id),
                              qs(m_userId),
                              qs(record.str0),
                              qs(record.str1),
                              qs(record.str2),
                              qs(record.str3),
                              qs(record.str4),
                              record.num0,
                              record.num1,
                              record.num2,
                              qs(record.url),
                              optionalText(record.meta64),
                              optionalDate(record.date0),
                              optionalDate(record.date1),
                              qs(record.username),
                              Date::now().secondsSince1970};
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        setError("could not write the record: " + query.lastError().text().toStdString());
        return false;
    }
    // An existing key under DO NOTHING is no SQL error; it shows only as 0 rows changed. An insert
    // or a replacement counts as 1.
    if (query.numRowsAffected() != 1) {
        setError("a record with this id exists already");
        return false;
    }
    setError({});
    return true;
}

// Builds the WHERE clause and the list of values side by side. For the user "bob" and a query for
// table "orders" with id "7", the conditions are app_id, table_name, user_id and record_id, and
// the values follow in that order.
std::optional<std::vector<LedraRecord>> Ledra::select(const LedraQuery& filter) {
    std::string error;
    auto connection = openConnection(m_config, m_passwords, error);
    if (!connection) {
        setError(error);
        return std::nullopt;
    }
    if (!ensureTable(*connection))
        return std::nullopt;

    QString sql = QStringLiteral("SELECT %1 FROM \"%2\" WHERE app_id = ? AND table_name = ?")
                      .arg(QString::fromLatin1(columns), qs(m_masterTable));
    QVariantList values{qs(m_appId), qs(filter.table)};
    // Adds a condition and its value together, which keeps the placeholders and `values` in step.
    // The column names are constants from this method; what the caller passes is bound.
    auto narrow = [&](const char* column, const QVariant& value) {
        sql += QStringLiteral(" AND %1 = ?").arg(QString::fromLatin1(column));
        values.push_back(value);
    };
    if (m_userId != allUserId)
        narrow("user_id", qs(m_userId));
    if (filter.id)
        narrow("record_id", qs(*filter.id));
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"str0", &filter.str0},    {"str1", &filter.str1}, {"str2", &filter.str2},
        {"str3", &filter.str3},    {"str4", &filter.str4}, {"username", &filter.username},
        {"meta64", &filter.meta64}};
    // A filter set to an empty string still narrows, to records whose column is empty; only an
    // unset one is left out.
    for (const auto& [column, value] : texts)
        if (*value)
            narrow(column, qs(**value));
    if (filter.num0)
        narrow("num0", *filter.num0);
    // record_id settles the order of records written at the same time, so repeated reads agree.
    sql += QStringLiteral(" ORDER BY written_at, record_id");

    QSqlQuery query(connection->db);
    // The rows are read once from first to last, so the driver need not keep them for going back.
    // This has to be set before the query runs.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        setError("could not prepare the select: " + query.lastError().text().toStdString());
        return std::nullopt;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        setError("could not read the records: " + query.lastError().text().toStdString());
        return std::nullopt;
    }
    std::vector<LedraRecord> records;
    while (query.next()) {
        LedraRecord r;
        // The numbers are positions in `columns`. Position 0, app_id, is skipped because the WHERE
        // clause already fixes it.
        r.table = query.value(1).toString().toStdString();
        r.id = query.value(2).toString().toStdString();
        r.userId = query.value(3).toString().toStdString();
        r.str0 = query.value(4).toString().toStdString();
        r.str1 = query.value(5).toString().toStdString();
        r.str2 = query.value(6).toString().toStdString();
        r.str3 = query.value(7).toString().toStdString();
        r.str4 = query.value(8).toString().toStdString();
        r.num0 = query.value(9).toDouble();
        r.num1 = query.value(10).toDouble();
        r.num2 = query.value(11).toDouble();
        r.url = query.value(12).toString().toStdString();
        if (!query.value(13).isNull())
            r.meta64 = query.value(13).toString().toStdString();
        if (!query.value(14).isNull())
            r.date0 = Date::fromUnix(query.value(14).toDouble());
        if (!query.value(15).isNull())
            r.date1 = Date::fromUnix(query.value(15).toDouble());
        r.username = query.value(16).toString().toStdString();
        records.push_back(std::move(r));
    }
    // next() returns false at the end and on an error alike. Without this check a read broken off
    // halfway would pass for a complete, shorter list.
    if (query.lastError().isValid()) {
        setError("could not read the records: " + query.lastError().text().toStdString());
        return std::nullopt;
    }
    setError({});
    return records;
}

namespace {

std::unique_ptr<Ledra::Connection>
openConnection(const LedraConfig& config, const Ledra::PasswordProvider& passwords, std::string& error) {
    // A default-made configuration is Unusable without a reason, hence the general text.
    if (config.kind == LedraConfig::Kind::Unusable) {
        error = config.problem.empty() ? "no record store is configured" : config.problem;
        return nullptr;
    }
    // QtSql readies its table of drivers at the first use, unguarded: two threads that first use it
    // at once each register its clean-up, and the application object's end then runs them for
    // ever (each run of the second registers it anew). One thread readies it first.
    static std::once_flag driversReady;
    std::call_once(driversReady, [] { (void)QSqlDatabase::drivers(); });
    // From here on an early return destroys this object, which closes the connection and removes
    // its name.
    auto connection = std::make_unique<Ledra::Connection>();
    connection->name = QStringLiteral("xq-ledra-%1").arg(++connectionCounter);
    if (config.kind == LedraConfig::Kind::SQLite) {
        // SQLite creates a missing file but not the folder it lies in.
        if (!makePrivateFolders(config.sqlitePath.parent_path())) {
            error = "could not make the folder of " + config.sqlitePath.string();
            return nullptr;
        }
        connection->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection->name);
        connection->db.setDatabaseName(QString::fromStdString(config.sqlitePath.string()));
        // Another process or thread may be writing: wait for it rather than fail.
        connection->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        connection->postgres = true;
        connection->db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection->name);
        // Host, port, database and user are set only when given; libpq fills in its own defaults
        // for the rest.
        if (!config.host.empty())
            connection->db.setHostName(QString::fromStdString(config.host));
        if (config.port)
            connection->db.setPort(config.port);
        if (!config.database.empty())
            connection->db.setDatabaseName(QString::fromStdString(config.database));
        if (!config.user.empty())
            connection->db.setUserName(QString::fromStdString(config.user));
        // Asked for at each opening, so a password changed during the run is picked up. Without
        // one none is set, and libpq turns to its password file.
        if (passwords)
            if (auto password = passwords(config))
                connection->db.setPassword(QString::fromStdString(*password));
        // Gives, for example, "connect_timeout=10;sslmode=require", in the map's key order.
        QStringList options;
        for (const auto& [key, value] : config.options)
            options << QString::fromStdString(key + "=" + value);
        connection->db.setConnectOptions(options.join(QLatin1Char(';')));
    }
    // addDatabase does not fail when the driver plugin is absent; it gives an invalid handle, and
    // opening that would bring a less helpful message.
    if (!connection->db.isValid()) {
        error = "the Qt SQL driver for " + config.describe() + " is not installed";
        return nullptr;
    }
    if (!connection->db.open()) {
        error =
            "could not open " + config.describe() + ": " + connection->db.lastError().text().toStdString();
        return nullptr;
    }
    // Done after the opening, which creates a missing file: its owner alone may then read and
    // write it.
    if (config.kind == LedraConfig::Kind::SQLite)
        ::chmod(config.sqlitePath.c_str(), 0600);
    return connection;
}

// Guards sharedPasswords, which one thread may set while another makes the shared client.
std::mutex sharedMutex;
Ledra::PasswordProvider sharedPasswords;

} // namespace

// The shared client takes its own copy when it is made, so a provider set later does not reach it.
void setSharedLedraPasswordProvider(Ledra::PasswordProvider passwords) {
    std::lock_guard lock(sharedMutex);
    sharedPasswords = std::move(passwords);
}

std::shared_ptr<LedraClient> sharedLedra() {
    // The language runs this initialiser once, and threads that arrive meanwhile wait for it.
    // Later changes to the environment have no effect on the client.
    static const std::shared_ptr<LedraClient> instance = [] {
        Ledra::PasswordProvider passwords;
        {
            // Held just for the copy, so the lock is free again while the environment is read and
            // the client is made.
            std::lock_guard lock(sharedMutex);
            passwords = sharedPasswords;
        }
        auto config = LedraConfig::fromEnvironment();
        // Prints both the reason of an unusable configuration and the remarks on a usable one. The
        // client is made either way; with an unusable one its calls fail and lastError gives the
        // reason.
        if (!config.problem.empty()) {
            std::printf("Record store: %s.\n", config.problem.c_str());
            std::fflush(stdout);
        }
        return std::make_shared<Ledra>("XQWooCommerce", Ledra::allUserId, "Ledra", std::move(config),
                                       std::move(passwords));
    }();
    return instance;
}

} // namespace xq
