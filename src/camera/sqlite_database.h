#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace ketro {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

/// One prepared statement. Binding indexes count from 1, columns from 0. Move-only; one thread at
/// a time (the thread that uses its connection). Never throws except std::bad_alloc.
class SqliteStatement final {
  public:
    explicit SqliteStatement(sqlite3_stmt* statement) noexcept : statement_(statement) {}

    [[nodiscard]] bool bindText(int index, const QString& text);
    [[nodiscard]] bool bindBlob(int index, const QByteArray& bytes);
    [[nodiscard]] bool bindInt64(int index, std::int64_t value);

    /// SQLITE_ROW, SQLITE_DONE or an error code.
    [[nodiscard]] int step();

    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] QString textColumn(int column) const;
    [[nodiscard]] QByteArray blobColumn(int column) const;
    [[nodiscard]] std::int64_t int64Column(int column) const;

  private:
    std::unique_ptr<sqlite3_stmt, SqliteFinalizer> statement_;
};

/// One SQLite connection, closed on destruction. Every connection gets a busy timeout so that a
/// writer and readers in several threads wait for each other instead of failing at once.
/// Move-only; one thread at a time. Never throws except std::bad_alloc.
class SqliteConnection final {
  public:
    enum class Mode { readWriteCreate, readOnly };

    /// How long a statement waits by default for another connection's lock before it fails.
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    /// Opens `path` (created when missing in readWriteCreate mode); none when SQLite cannot open it.
    [[nodiscard]] static std::optional<SqliteConnection> open(const std::filesystem::path& path, Mode mode,
                                                              int busyTimeoutMs = kDefaultBusyTimeoutMs);

    /// The extended result code of the connection's last failed call.
    [[nodiscard]] int lastError() const noexcept { return sqlite3_extended_errcode(db_.get()); }

    /// Runs one or more statements without arguments; false on any error.
    [[nodiscard]] bool execute(std::string_view sql);

    /// Prepares one statement; none on a syntax or schema error.
    [[nodiscard]] std::optional<SqliteStatement> prepare(std::string_view sql);

    [[nodiscard]] sqlite3* get() const noexcept { return db_.get(); }

  private:
    explicit SqliteConnection(sqlite3* db) noexcept : db_(db) {}
    std::unique_ptr<sqlite3, SqliteCloser> db_;
};

/// Runs the statements of one write transaction: BEGIN IMMEDIATE on construction, ROLLBACK on
/// destruction unless commit() succeeded.
class SqliteTransaction final {
  public:
    explicit SqliteTransaction(SqliteConnection& connection);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    [[nodiscard]] bool began() const noexcept { return began_; }
    [[nodiscard]] bool commit();

  private:
    SqliteConnection& connection_;
    bool began_ = false;
    bool finished_ = false;
};

}  // namespace ketro
