/*
 * Thin owning wrappers over the SQLite C API. A connection opens a database with a busy timeout
 * and extended result codes, runs plain SQL and prepares statements; statements bind values and
 * read columns; a transaction brackets writes. Binds use SQLITE_TRANSIENT, so SQLite copies the
 * value and the Qt buffers may go away after the call. A transaction works through its
 * connection's execute, and its destructor rolls back unless commit succeeded.
 */
#include "camera/sqlite_database.h"

#include <climits>

namespace ketro {
// Binds the UTF-8 bytes with an explicit length, so embedded NUL characters are kept.
bool SqliteStatement::bindText(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text64(statement_.get(), index, utf8.constData(),
                               static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
}

bool SqliteStatement::bindBlob(int index, const QByteArray& bytes) {
    // A zero-length blob still has to be a blob, not NULL: give SQLite a valid pointer.
    static const char empty = 0;
    const char* data = bytes.isEmpty() ? &empty : bytes.constData();
    return sqlite3_bind_blob64(statement_.get(), index, data, static_cast<sqlite3_uint64>(bytes.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqliteStatement::bindInt64(int index, std::int64_t value) {
    return sqlite3_bind_int64(statement_.get(), index, static_cast<sqlite3_int64>(value)) == SQLITE_OK;
}

int SqliteStatement::step() {
    return sqlite3_step(statement_.get());
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

// The byte count is read after the text pointer, so it refers to the UTF-8 form. A NULL column
// gives an empty QString.
QString SqliteStatement::textColumn(int column) const {
    const auto* text = sqlite3_column_text(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    if (text == nullptr) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(text), size);
}

QByteArray SqliteStatement::blobColumn(int column) const {
    const void* data = sqlite3_column_blob(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    // NULL and zero-length blobs both come back empty; isNull tells them apart.
    if (data == nullptr || size <= 0) {
        return {};
    }
    return QByteArray(static_cast<const char*>(data), size);
}

std::int64_t SqliteStatement::int64Column(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

std::optional<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, Mode mode,
                                                       int busyTimeoutMs) {
    // With NOMUTEX, SQLite does not serialize the connection, which relies on the
    // one-thread-at-a-time rule.
    const int flags =
        (mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is wrapped before the status check because sqlite3_open_v2 can return a handle
    // even when it fails, and that handle must still be closed.
    SqliteConnection connection(raw);  // owns the handle also when opening failed
    if (status != SQLITE_OK || raw == nullptr) {
        return std::nullopt;
    }
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    sqlite3_extended_result_codes(raw, 1);
    return connection;
}

bool SqliteConnection::execute(std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    // sqlite3_exec needs a NUL-terminated string, which a string_view need not be.
    const std::string text(sql);
    return sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    sqlite3_stmt* raw = nullptr;
    // The length is passed explicitly, so the view needs no terminator. The size check above keeps
    // the int cast in range.
    const int status = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteStatement statement(raw);
    if (status != SQLITE_OK || raw == nullptr) {
        return std::nullopt;
    }
    return statement;
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock at once, so a competing writer waits here, up to the busy
    // timeout, instead of failing partway through.
    began_ = connection_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (began_ && !finished_) {
        // A failed ROLLBACK is ignored; a destructor has no way to report it.
        static_cast<void>(connection_.execute("ROLLBACK"));
    }
}

bool SqliteTransaction::commit() {
    if (!began_ || finished_) {
        return false;
    }
    // A failed COMMIT leaves finished_ false, so the destructor still rolls back.
    finished_ = connection_.execute("COMMIT");
    return finished_;
}

}  // namespace ketro
