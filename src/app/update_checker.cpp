/*
 * Asks an update feed over HTTP whether a newer version exists and turns its JSON into an
 * UpdateCheckResult. start() arms an hourly timer that calls checkIfDue, which calls checkNow once
 * the stored last-check time is kCheckInterval old. checkNow records the time, sends one GET and
 * arms a deadline timer. The progress slot and the deadline share reply_, oversized_ and late_
 * with replyFinished: each aborts the reply and sets its flag, and replyFinished reads the flags
 * to pick the failure message before reading the body. finish clears reply_, which canCheck reads,
 * so a new check can start only after it.
 */
#include "app/update_checker.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "settings/user_settings.h"

namespace ketro {

namespace {

// Qt's transfer timeout fails the request when no data moves for 30 s; the deadline timer
// separately caps the whole check.
constexpr int kTransferTimeoutMs = 30000;
// One hour: 60 × 60 × 1000 = 3,600,000 ms between looks.
constexpr int kLookIntervalMs = 60 * 60 * 1000;

// A failed result carries only the message; version, notes and downloadPage stay empty.
UpdateCheckResult failure(const QString& message) {
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::failed;
    result.message = message;
    return result;
}

}  // namespace

// An empty clock makes now() use the system time; a given clock replaces it everywhere the checker
// reads the time.
UpdateChecker::UpdateChecker(UserSettings& settings, QString runningVersion, QObject* parent, Clock clock)
    : QObject(parent),
      settings_(settings),
      runningVersion_(std::move(runningVersion)),
      clock_(std::move(clock)) {
    timer_.setInterval(kLookIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &UpdateChecker::checkIfDue);
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, &UpdateChecker::deadlinePassed);
}

UpdateChecker::~UpdateChecker() {
    // Disconnecting before the abort keeps the finished signal that abort emits from reaching
    // replyFinished on a checker being destroyed.
    if (QNetworkReply* reply = reply_.data(); reply != nullptr) {
        reply->disconnect(this);
        reply->abort();
    }
}

bool UpdateChecker::automaticChecks() const {
    return settings_.automaticallyCheckForUpdates();
}

void UpdateChecker::setAutomaticChecks(bool on) {
    settings_.setAutomaticallyCheckForUpdates(on);
}

QUrl UpdateChecker::feedUrl() const {
    return QUrl(settings_.updateFeedURL());
}

void UpdateChecker::start() {
    // checkIfDue runs at once, so a due check does not wait for the first hour to pass.
    timer_.start();
    checkIfDue();
}

std::int64_t UpdateChecker::now() const {
    return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch();
}

void UpdateChecker::checkIfDue() {
    if (!automaticChecks() || !canCheck()) {
        return;
    }
    const std::optional<qint64> last = settings_.lastUpdateCheckTime();
    // A last time in the future (a clock set back) counts as due, so checks never stop for good.
    if (!last || now() - *last >= kCheckInterval || *last > now()) {
        checkNow(false);
    }
}

void UpdateChecker::checkNow(bool userInitiated) {
    if (!canCheck()) {
        // The running check answers this request too.
        userInitiated_ = userInitiated_ || userInitiated;
        return;
    }
    const QUrl url = feedUrl();
    userInitiated_ = userInitiated;
    oversized_ = false;
    late_ = false;
    // The time is stored before the address is checked, so a bad feed address also counts as a
    // check and is not retried until a week has passed.
    settings_.setLastUpdateCheckTime(now());
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http"))) {
        // reply_ stays null here, so canCheck stays true and no canCheckChanged is sent.
        emit checkFinished(failure(tr("The update feed address is not a web address.")), userInitiated);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // This policy refuses redirects from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateChecker::replyProgress);
    connect(reply, &QNetworkReply::finished, this, &UpdateChecker::replyFinished);
    // deadline_ is read here, so setCheckDeadline takes effect from the next check.
    deadlineTimer_.start(deadline_);
    emit canCheckChanged(false);
}

void UpdateChecker::replyProgress(qint64 received, qint64 total) {
    QNetworkReply* reply = reply_.data();
    // total is -1 when the server gives no size; either a declared size or the bytes received
    // above 65,536 abort the transfer.
    if (reply != nullptr && (received > kFeedLimit || total > kFeedLimit)) {
        oversized_ = true;
        reply->abort();
    }
}

void UpdateChecker::deadlinePassed() {
    // A null reply means no check is running, so a late timeout does nothing.
    if (QNetworkReply* reply = reply_.data(); reply != nullptr) {
        late_ = true;
        reply->abort();  // finished follows, and says why
    }
}

void UpdateChecker::replyFinished() {
    QNetworkReply* reply = reply_.data();
    if (reply == nullptr) {
        return;
    }
    // Deleted later because this slot runs inside the reply's own signal.
    reply->deleteLater();
    // Both deliberate aborts leave the reply with an error, so the flags are checked first to give
    // the real reason.
    if (late_) {
        finish(failure(tr("The update feed did not answer in time.")));
        return;
    }
    if (oversized_) {
        finish(failure(tr("The update feed is larger than expected.")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(failure(tr("The update feed could not be reached: %1").arg(reply->errorString())));
        return;
    }
    // Reading one byte more than the limit shows an oversized body even if no progress signal
    // caught it: 65,537 bytes read means failure.
    const QByteArray body = reply->read(kFeedLimit + 1);
    if (body.size() > kFeedLimit) {
        finish(failure(tr("The update feed is larger than expected.")));
        return;
    }
    finish(evaluateFeed(body, runningVersion_));
}

void UpdateChecker::finish(const UpdateCheckResult& result) {
    deadlineTimer_.stop();
    // reply_ is cleared before the signals, so a slot receiving checkFinished finds canCheck true
    // and may start another check.
    reply_.clear();
    emit canCheckChanged(true);
    emit checkFinished(result, userInitiated_);
}

std::optional<QVersionNumber> UpdateChecker::parseVersion(const QString& text) {
    // Each part has one to nine digits, so it fits an int: "1.4.0" matches, "v1.4", "1.4.0-beta"
    // and "1.2.3.4.5" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QVersionNumber::fromString(text);
}

UpdateCheckResult UpdateChecker::evaluateFeed(const QByteArray& body, const QString& runningVersion) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return failure(tr("The update feed is not readable."));
    }
    const QJsonObject feed = document.object();
    const std::optional<QVersionNumber> latest =
        parseVersion(feed.value(QStringLiteral("version")).toString());
    const std::optional<QVersionNumber> running = parseVersion(runningVersion);
    if (!latest) {
        return failure(tr("The update feed names no valid version."));
    }
    if (!running) {
        return failure(tr("This program's own version is not valid."));
    }
    UpdateCheckResult result;
    // Trailing zeros do not make a version newer: "1.4" and "1.4.0" are the same release.
    if (QVersionNumber::compare(latest->normalized(), running->normalized()) <= 0) {
        result.kind = UpdateCheckResult::Kind::upToDate;
        return result;
    }
    result.kind = UpdateCheckResult::Kind::newer;
    result.version = latest->toString();
    result.notes = feed.value(QStringLiteral("notes")).toString();
    // A page that is not a valid http(s) address with a host is dropped, but the result stays
    // newer, with an empty downloadPage.
    const QUrl page(feed.value(QStringLiteral("downloadPage")).toString(), QUrl::StrictMode);
    if (page.isValid() && !page.host().isEmpty() &&
        (page.scheme() == QStringLiteral("https") || page.scheme() == QStringLiteral("http"))) {
        result.downloadPage = page;
    }
    return result;
}

}  // namespace ketro
