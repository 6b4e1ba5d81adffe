/*
 * Tests UpdateChecker against FeedServer, a local server that plays back a canned HTTP response,
 * with the feed URL stored in a UserSettings file inside a scratch folder. A result arrives
 * through checkFinished: its first argument is an UpdateCheckResult and its second echoes the flag
 * given to checkNow, or false for a check made by start(). The checker works on the event loop, so
 * the tests pump events while they wait. The static evaluateFeed is tested on its own for version
 * comparison and for which download pages are kept. The weekly schedule is driven by a clock
 * injected through the constructor.
 */
#include "app/update_checker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <chrono>

#include "feed_server.h"
#include "settings/settings_keys.h"
#include "settings/user_settings.h"
#include "support/scratch_folder.h"

namespace ketro::testing {
namespace {

// Events are processed in 10 ms slices until the spy has caught a signal or timeoutMs has passed;
// the return value tells whether a signal came.
bool waitFor(QSignalSpy& spy, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (spy.isEmpty() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !spy.isEmpty();
}

// name becomes the test's suffix through the naming lambda of the suite, so it must be a valid
// identifier.
struct Case {
    const char* name;
    QByteArray response;
    UpdateCheckResult::Kind kind;
};

class UpdateCheckerFeed : public ::testing::TestWithParam<Case> {};

TEST_P(UpdateCheckerFeed, ReadsTheFeedAgainstTheRunningVersion) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    FeedServer server(GetParam().response);
    settings.setString(settings_keys::updateFeedURL, server.url());
    // Running version 1.4.0: the feed's 1.10.0 is newer, because versions are compared part by
    // part and 10 > 4, while "1.4" counts as the same version.
    UpdateChecker checker(settings, QStringLiteral("1.4.0"));
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    checker.checkNow(true);
    ASSERT_TRUE(waitFor(finished));
    const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
    EXPECT_EQ(result.kind, GetParam().kind) << result.message.toStdString();
    // The second argument is true because checkNow was called with true.
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_TRUE(checker.canCheck());
    // A failed check must explain itself in a single non-empty line.
    if (result.kind == UpdateCheckResult::Kind::failed) {
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_FALSE(result.message.contains(QLatin1Char('\n')));
    }
}

// The notes make the body about 100 KiB; the two cases that use it fail both when the length is
// announced and when the body is streamed without one.
const QByteArray kOversized = "{\"version\":\"9.0\",\"notes\":\"" + QByteArray(100 * 1024, 'x') + "\"}";

INSTANTIATE_TEST_SUITE_P(
    Feeds, UpdateCheckerFeed,
    ::testing::Values(
        Case{"newer", httpResponse(R"({"version":"1.10.0","notes":"n","downloadPage":"https://x.test/d"})"),
             UpdateCheckResult::Kind::newer},
        Case{"same", httpResponse(R"({"version":"1.4"})"), UpdateCheckResult::Kind::upToDate},
        Case{"older", httpResponse(R"({"version":"1.3.9"})"), UpdateCheckResult::Kind::upToDate},
        Case{"notJson", httpResponse("<html>moved</html>"), UpdateCheckResult::Kind::failed},
        Case{"badVersion", httpResponse(R"({"version":"2.0-beta"})"), UpdateCheckResult::Kind::failed},
        Case{"oversizedWithLength", httpResponse(kOversized), UpdateCheckResult::Kind::failed},
        Case{"oversizedStreamed", httpResponse(kOversized, false), UpdateCheckResult::Kind::failed},
        Case{"serverError", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
             UpdateCheckResult::Kind::failed}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(UpdateChecker, NewerResultKeepsOnlyWebDownloadPages) {
    const auto web = UpdateChecker::evaluateFeed(
        R"({"version":"2.0.1","notes":"Faster.","downloadPage":"https://x.test/get"})",
        QStringLiteral("2.0"));
    EXPECT_EQ(web.kind, UpdateCheckResult::Kind::newer);
    EXPECT_EQ(web.version, QStringLiteral("2.0.1"));
    EXPECT_EQ(web.notes, QStringLiteral("Faster."));
    EXPECT_EQ(web.downloadPage, QUrl(QStringLiteral("https://x.test/get")));
    // Only web pages are offered: a local file or another scheme is dropped, the newer version stays.
    for (const char* page : {"file:///bin/sh", "ftp://x.test/get", "smb://x.test/share/setup"}) {
        // The page is spliced into the JSON text, so each scheme is tested with an otherwise
        // identical feed.
        const QByteArray feed = QByteArray(R"({"version":"3","downloadPage":")") + page + "\"}";
        const auto other = UpdateChecker::evaluateFeed(feed, QStringLiteral("2.0"));
        EXPECT_EQ(other.kind, UpdateCheckResult::Kind::newer) << page;
        EXPECT_TRUE(other.downloadPage.isEmpty()) << page;
    }
}

// Missing parts count as zero (1.4 equals 1.4.0), and parts are compared as numbers (1.10 is newer
// than 1.9.9). A feed older than the running version, such as 0.9.12 against 1.0, also gives
// upToDate.
TEST(UpdateChecker, ComparesVersionsNumerically) {
    using Kind = UpdateCheckResult::Kind;
    const struct {
        const char* feed;
        const char* running;
        Kind kind;
    } cases[] = {
        {"1.4.0", "1.4.0", Kind::upToDate}, {"1.4", "1.4.0", Kind::upToDate},
        {"1.4.0", "1.4", Kind::upToDate},   {"1.10", "1.9.9", Kind::newer},
        {"1.4.1", "1.4", Kind::newer},      {"0.9.12", "1.0", Kind::upToDate},
    };
    for (const auto& c : cases) {
        const QByteArray feed = QByteArray(R"({"version":")") + c.feed + "\"}";
        EXPECT_EQ(UpdateChecker::evaluateFeed(feed, QString::fromLatin1(c.running)).kind, c.kind)
            << c.feed << " against " << c.running;
    }
}

TEST(UpdateChecker, UnreachableFeedFails) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    quint16 port = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    settings.setString(settings_keys::updateFeedURL, QStringLiteral("http://127.0.0.1:%1/f").arg(port));
    UpdateChecker checker(settings, QStringLiteral("1.0"));
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    checker.checkNow(false);
    ASSERT_TRUE(waitFor(finished));
    EXPECT_EQ(finished.at(0).at(0).value<UpdateCheckResult>().kind, UpdateCheckResult::Kind::failed);
}

TEST(UpdateChecker, OneCheckAtATime) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    FeedServer server(httpResponse(R"({"version":"1.0"})"));
    // With responses held, the first check stays open, so the second checkNow arrives while it is
    // still running.
    server.holdResponses = true;
    settings.setString(settings_keys::updateFeedURL, server.url());
    UpdateChecker checker(settings, QStringLiteral("1.0"));
    QSignalSpy canCheck(&checker, &UpdateChecker::canCheckChanged);
    checker.checkNow(false);
    EXPECT_FALSE(checker.canCheck());
    checker.checkNow(true);  // joins the running check: no second request
    QElapsedTimer timer;
    timer.start();
    // This waits until the request has reached the server, so a second request that arrives late
    // would also be counted.
    while (server.requests == 0 && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(server.requests, 1);
    // canCheckChanged fires only once, when the first check starts; the joined call does not
    // toggle it.
    EXPECT_EQ(canCheck.count(), 1);
    EXPECT_FALSE(checker.canCheck());
}

// A server that sends its answer a byte at a time keeps every transfer alive: the deadline of the
// whole check ends it, and the next check, against a feed that answers at once, reads that feed.
TEST(UpdateChecker, ACheckEndsAtItsDeadline) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    FeedServer server(httpResponse(R"({"version":"9.0","notes":")" + QByteArray(200, 'x') + R"("})"));
    server.trickleIntervalMs = 50;  // the whole answer takes about 15 s
    settings.setString(settings_keys::updateFeedURL, server.url());
    UpdateChecker checker(settings, QStringLiteral("1.0"));
    // The 500 ms limit is far shorter than the trickled answer, so the check must end on the
    // deadline rather than on the transfer.
    checker.setCheckDeadline(std::chrono::milliseconds(500));
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    checker.checkNow(true);
    ASSERT_TRUE(waitFor(finished, 60000));
    const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(result.message, QStringLiteral("The update feed did not answer in time."));
    EXPECT_TRUE(checker.canCheck());

    FeedServer fast(httpResponse(R"({"version":"9.0"})"));
    settings.setString(settings_keys::updateFeedURL, fast.url());
    // The default deadline is set back, so that the check against the fast feed is not cut short
    // at 500 ms.
    checker.setCheckDeadline(UpdateChecker::kCheckDeadline);
    QSignalSpy next(&checker, &UpdateChecker::checkFinished);
    checker.checkNow(true);
    ASSERT_TRUE(waitFor(next, 60000));
    const auto fresh = next.at(0).at(0).value<UpdateCheckResult>();
    EXPECT_EQ(fresh.kind, UpdateCheckResult::Kind::newer) << fresh.message.toStdString();
    EXPECT_EQ(fresh.version, QStringLiteral("9.0"));
}

TEST(UpdateChecker, AutomaticChecksRunWeeklyWhileOn) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    FeedServer server(httpResponse(R"({"version":"1.0"})"));
    settings.setString(settings_keys::updateFeedURL, server.url());
    // now is captured by reference in each clock lambda, so moving it between the blocks moves the
    // time that each new checker sees.
    std::int64_t now = 1'000'000'000;
    const auto runFor = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    {
        UpdateChecker checker(settings, QStringLiteral("1.0"), nullptr, [&now] { return now; });
        EXPECT_TRUE(checker.automaticChecks());  // on while the key is absent
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        checker.start();  // never checked: due now
        ASSERT_TRUE(waitFor(finished));
        EXPECT_FALSE(finished.at(0).at(1).toBool());
    }
    // The time of the check, as given by the injected clock, is saved to the settings, and the
    // next checker reads it from there.
    EXPECT_EQ(settings.integerValue(settings_keys::lastUpdateCheckTime), now);
    // One unit short of the interval is not yet due, so the 300 ms run below must send no request.
    now += UpdateChecker::kCheckInterval - 1;
    {
        UpdateChecker checker(settings, QStringLiteral("1.0"), nullptr, [&now] { return now; });
        checker.start();  // not yet a week
        // Running the loop for a while gives a check that was started in error the chance to reach
        // the server before the count is read.
        runFor(300);
    }
    EXPECT_EQ(server.requests, 1);
    // Now exactly one interval has passed since the last check, so a check is due.
    now += 1;
    {
        UpdateChecker checker(settings, QStringLiteral("1.0"), nullptr, [&now] { return now; });
        checker.setAutomaticChecks(false);
        checker.start();  // due, but switched off
        runFor(300);
    }
    EXPECT_EQ(server.requests, 1);
    // Switching checks off is saved to the settings, not only kept in the checker that was
    // destroyed.
    EXPECT_EQ(settings.boolValue(settings_keys::automaticallyCheckForUpdates), false);
    {
        UpdateChecker checker(settings, QStringLiteral("1.0"), nullptr, [&now] { return now; });
        checker.setAutomaticChecks(true);
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        checker.start();  // exactly a week: due
        ASSERT_TRUE(waitFor(finished));
    }
    // The only new request is the one from the last block, so the request from the block with
    // checks switched off never happened.
    EXPECT_EQ(server.requests, 2);
}

}  // namespace
}  // namespace ketro::testing
