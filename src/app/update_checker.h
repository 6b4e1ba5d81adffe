#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QNetworkReply;

namespace ketro {

class UserSettings;

/// What one check found.
struct UpdateCheckResult {
    enum class Kind { upToDate, newer, failed };
    Kind kind = Kind::failed;
    QString version;    ///< newer: the feed's version
    QString notes;      ///< newer: the feed's notes (may be empty), outside text to show as plain text
    QUrl downloadPage;  ///< newer: an http(s) page, or empty when the feed gave none usable
    QString message;    ///< failed: one line saying why
};

/// Checks a small JSON feed for a newer version of the program; it never downloads or installs
/// anything. The feed is the setting "updateFeedURL" (or the project's default): an object with the
/// text "version" ("x.y.z", digits only), optional "notes" and optional "downloadPage" (only http and
/// https pages are kept). A feed that cannot be fetched, exceeds kFeedLimit bytes, is not that JSON or
/// has a malformed version gives a failed result and changes nothing. A whole check (connecting,
/// waiting, reading) lasts at most the check deadline, so that a server trickling its answer cannot
/// hold it.
///
/// One check at a time. After start(), while "automaticallyCheckForUpdates" is on (on when absent),
/// a check runs whenever the last one is a week old or more, looked at every hour. GUI thread.
class UpdateChecker final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::int64_t kFeedLimit = 64 * 1024;
    static constexpr std::int64_t kCheckInterval = 7 * 24 * 60 * 60;  ///< seconds
    static constexpr std::chrono::milliseconds kCheckDeadline{30000};
    using Clock = std::function<std::int64_t()>;

    /// `settings` outlives the checker; `runningVersion` is compared with the feed's.
    UpdateChecker(UserSettings& settings, QString runningVersion, QObject* parent = nullptr,
                  Clock clock = {});
    ~UpdateChecker() override;

    [[nodiscard]] bool automaticChecks() const;
    /// Writes the switch; turning it on lets the next look start a due check.
    void setAutomaticChecks(bool on);
    [[nodiscard]] QUrl feedUrl() const;

    /// Whether a check can start now (none is running).
    [[nodiscard]] bool canCheck() const noexcept { return reply_.isNull(); }
    /// Starts a check unless one runs; `checkFinished` follows. `userInitiated` is passed through.
    void checkNow(bool userInitiated = true);
    /// Begins the automatic checks: looks at once and every hour.
    void start();
    /// How long a check may last before it fails (kCheckDeadline unless set); for the next check.
    void setCheckDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

    /// The feed `body` read against `runningVersion`.
    [[nodiscard]] static UpdateCheckResult evaluateFeed(const QByteArray& body,
                                                        const QString& runningVersion);
    /// "x", "x.y", "x.y.z" or "x.y.z.w" of digits only; anything else is none.
    [[nodiscard]] static std::optional<QVersionNumber> parseVersion(const QString& text);

  signals:
    void checkFinished(const ketro::UpdateCheckResult& result, bool userInitiated);
    void canCheckChanged(bool canCheck);

  private:
    void checkIfDue();
    void replyProgress(qint64 received, qint64 total);
    void replyFinished();
    void deadlinePassed();
    void finish(const UpdateCheckResult& result);
    [[nodiscard]] std::int64_t now() const;

    UserSettings& settings_;
    QString runningVersion_;
    Clock clock_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    bool userInitiated_ = false;
    bool oversized_ = false;
    bool late_ = false;
    std::chrono::milliseconds deadline_ = kCheckDeadline;
    QTimer timer_;
    QTimer deadlineTimer_;
};

}  // namespace ketro

Q_DECLARE_METATYPE(ketro::UpdateCheckResult)
