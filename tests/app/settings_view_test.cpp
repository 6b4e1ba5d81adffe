/*
 * Tests for the settings window and the parts behind its three tabs: installing and removing the
 * command-line tool's link, the pkexec runner's outcomes, the cache retention and size controls,
 * and the update switch. Two runners take the place of pkexec: FakeRunner records each request and
 * either runs it or answers a fixed outcome on the next event loop turn, while WaitingRunner
 * records requests and stays silent until the test ends them. CliFixture and CacheFixture build
 * the scratch program, link path, thumbnail cache and settings file that each test hands to a
 * CliLinkInstaller, CacheSettingsModel, UpdateChecker and SettingsView. Every asynchronous step is
 * awaited with waitUntil, bounded by kSettingsWait.
 */
#include "app/settings_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/cache_settings_model.h"
#include "app/cli_link_installer.h"
#include "app/update_checker.h"
#include "camera/thumbnail_disk_cache.h"
#include "settings/settings_keys.h"
#include "settings/user_settings.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"

namespace ketro::testing {
namespace {

namespace fs = std::filesystem;

// Ten seconds of waiting for each waitUntil below; the real pkexec test gives itself twenty
// instead.
const EventLoopWait kSettingsWait{.timeoutMs = 10000};

/// Runs the requested program without privileges (the test's files are its own), or, with `answer`
/// set, runs nothing and answers that (as pkexec does when it is refused). Records every request.
class FakeRunner final : public PrivilegedRunner {
  public:
    // The request is recorded before anything else, so a test can count calls even when a fixed
    // answer is given.
    void start(const QString& program, const QStringList& arguments) override {
        requests << (QStringList{program} + arguments);
        if (answer) {
            // Queued, so finished arrives only after start has returned and the installer has
            // become busy, as with a real asynchronous command; a direct emit would end the
            // request inside install().
            QMetaObject::invokeMethod(
                this, [this, outcome = *answer] { emit finished(outcome); }, Qt::QueuedConnection);
            return;
        }
        // Parented to the runner, so a process that never finishes is still destroyed along with
        // the runner.
        auto* process = new QProcess(this);
        connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            // deleteLater rather than delete, because the process is still inside its own finished
            // signal here.
            process->deleteLater();
            // Only a normal exit with code 0 counts as success; a non-zero code or a crash is
            // reported as failed, never as refused or dismissed.
            emit finished(status == QProcess::NormalExit && code == 0 ? PrivilegedOutcome::succeeded
                                                                      : PrivilegedOutcome::failed);
        });
        process->start(program, arguments);
    }
    QList<QStringList> requests;
    // When set, start runs nothing and every request gets this outcome.
    std::optional<PrivilegedOutcome> answer;
};

// Members are built in declaration order, so scratch exists before the constructor body creates
// folders in it; runner is destroyed first, taking any child process with it before the folder
// goes.
struct CliFixture {
    CliFixture() {
        // A program path with a quote, a blank, a dollar sign and a semicolon stays one argument.
        const fs::path folder = scratch.path() / "Ketro's \"app\" $HOME; x";
        fs::create_directories(folder);
        fs::create_directories(scratch.path() / "bin");
        program = QString::fromStdString((folder / "ketroconvert-cli").string());
        // A plain file with a shell line and default permissions; the tests only need it to exist
        // at the program path.
        std::ofstream(program.toStdString()) << "#!/bin/sh\n";
        // The link's folder exists but the link does not, so a fresh installer starts as not
        // installed.
        link = QString::fromStdString((scratch.path() / "bin" / "ketroconvert-cli").string());
    }
    ScratchFolder scratch;
    QString program;
    QString link;
    FakeRunner runner;
};

TEST(CliLinkInstaller, InstallsAndRemovesTheLinkWithArgumentVectors) {
    CliFixture f;
    CliLinkInstaller cli(f.link, f.program, f.runner);
    EXPECT_FALSE(cli.isInstalled());
    cli.install();
    EXPECT_TRUE(cli.isBusy());
    // Must not add a second request: the count check below expects exactly one.
    cli.install();  // ignored while busy
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    ASSERT_EQ(f.runner.requests.size(), 1);
    // "--" ends option parsing so a path starting with '-' is not read as an option; -sfn replaces
    // an existing link at the target without following it.
    EXPECT_EQ(f.runner.requests[0], (QStringList{"/bin/ln", "-sfn", "--", f.program, f.link}));
    EXPECT_TRUE(cli.isInstalled());
    EXPECT_EQ(fs::read_symlink(f.link.toStdString()).string(), f.program.toStdString());
    EXPECT_TRUE(fs::exists(f.program.toStdString()));  // nothing but the link made
    // The bin folder holds exactly one entry, the new link.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.scratch.path() / "bin"), fs::directory_iterator()), 1);

    cli.remove();
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    EXPECT_EQ(f.runner.requests.back(), (QStringList{"/bin/rm", "--", f.link}));
    EXPECT_FALSE(cli.isInstalled());
    EXPECT_FALSE(fs::is_symlink(f.link.toStdString()));
    EXPECT_TRUE(fs::exists(f.program.toStdString()));
}

// A plain file, and a link to some other program, both count as installed, yet remove refuses both
// at once: no request, no busy state, one problem, and the entry is still there (symlink_status,
// so the link itself is checked and not its target).
TEST(CliLinkInstaller, ForeignFileAtTheLinkIsLeftAlone) {
    CliFixture f;
    const fs::path other = f.scratch.path() / "other-tool";
    std::ofstream(other) << "mine";
    for (const bool asLink : {false, true}) {
        fs::remove(f.link.toStdString());
        if (asLink) {
            fs::create_symlink(other, f.link.toStdString());
        } else {
            std::ofstream(f.link.toStdString()) << "user's own file";
        }
        CliLinkInstaller cli(f.link, f.program, f.runner);
        EXPECT_TRUE(cli.isInstalled());
        QSignalSpy problems(&cli, &CliLinkInstaller::problem);
        cli.remove();
        EXPECT_FALSE(cli.isBusy());
        EXPECT_EQ(problems.count(), 1);
        EXPECT_TRUE(f.runner.requests.isEmpty());
        EXPECT_TRUE(fs::exists(fs::symlink_status(f.link.toStdString())));
    }
}

// A link that points nowhere is not reported as installed, and ln -sfn overwrites it with a link
// to the program.
TEST(CliLinkInstaller, DanglingLinkIsNotInstalledAndInstallReplacesIt) {
    CliFixture f;
    fs::create_symlink(f.scratch.path() / "moved-away", f.link.toStdString());
    CliLinkInstaller cli(f.link, f.program, f.runner);
    EXPECT_FALSE(cli.isInstalled());
    cli.install();
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    EXPECT_TRUE(cli.isInstalled());
    EXPECT_EQ(fs::read_symlink(f.link.toStdString()).string(), f.program.toStdString());
}

TEST(CliLinkInstaller, NothingRunsWithoutTheProgramOrTheLinkFolder) {
    CliFixture f;
    {
        // The program is checked before any command is run: with it missing, install neither
        // becomes busy nor sends a request.
        CliLinkInstaller cli(f.link, f.program + QStringLiteral(".missing"), f.runner);
        cli.install();
        EXPECT_FALSE(cli.isBusy());
        EXPECT_TRUE(f.runner.requests.isEmpty());
    }
    // A missing link folder is not created: the command fails and the state stays.
    const QString nowhere = QString::fromStdString((f.scratch.path() / "no-such-dir" / "k").string());
    // Here the command does run; ln fails on the missing folder, which leads to one problem and no
    // change of state.
    CliLinkInstaller cli(nowhere, f.program, f.runner);
    QSignalSpy problems(&cli, &CliLinkInstaller::problem);
    cli.install();
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    EXPECT_FALSE(cli.isInstalled());
    EXPECT_EQ(problems.count(), 1);
    EXPECT_FALSE(fs::exists(f.scratch.path() / "no-such-dir"));
}

TEST(SettingsView, CliTabRefusedCommandGivesTheButtonBack) {
    CliFixture f;
    // Every click gets refused on the next event loop turn.
    f.runner.answer = PrivilegedOutcome::refused;
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    ThumbnailDiskCache::Options options;
    options.databasePath = scratch.path() / "thumbnails.db";
    ThumbnailDiskCache cache(std::move(options));
    CacheSettingsModel cacheModel(cache, settings);
    CliLinkInstaller cli(f.link, f.program, f.runner);
    UpdateChecker updater(settings, QStringLiteral("1.0"));
    SettingsView view(cacheModel, cli, updater);

    auto* button = view.findChild<QPushButton*>(QStringLiteral("cliButton"));
    auto* status = view.findChild<QLabel*>(QStringLiteral("cliStatus"));
    auto* problem = view.findChild<QLabel*>(QStringLiteral("cliProblem"));
    ASSERT_TRUE(button != nullptr && status != nullptr && problem != nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Install CLI Tool"));
    EXPECT_EQ(status->text(), QStringLiteral("Not installed"));
    // The colour before any click, compared after each refusal.
    const QColor statusColor = status->palette().color(QPalette::WindowText);
    // Two rounds, so a second press must work after the first was refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        button->click();
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, kSettingsWait));
        EXPECT_EQ(status->text(), QStringLiteral("Not installed"));
        EXPECT_FALSE(problem->text().isEmpty());
        // Each state change paints the same colour, never a paler one.
        EXPECT_EQ(status->palette().color(QPalette::WindowText), statusColor);
    }
}

// The cache is held in an optional so a test can close it and open the same database file again;
// settings is declared after scratch because its initializer uses scratch's path.
struct CacheFixture {
    CacheFixture() {
        ThumbnailDiskCache::Options options;
        options.databasePath = scratch.path() / "thumbnails.db";
        cache.emplace(std::move(options));
    }
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::optional<ThumbnailDiskCache> cache;
    FakeRunner runner;
};

/// Records each command and leaves it waiting, as pkexec does while its password dialog is open,
/// until the test ends them all.
class WaitingRunner final : public PrivilegedRunner {
  public:
    // Records and returns; finished is only ever emitted from finishAll.
    void start(const QString& program, const QStringList& arguments) override {
        requests << (QStringList{program} + arguments);
    }
    // Emits one finished for each request not yet ended and advances finishedCount, so a second
    // call ends only newer requests. Example: two requests and none ended gives two emissions and
    // a count of 2; another call with no new request emits nothing.
    void finishAll(PrivilegedOutcome outcome) {
        for (qsizetype i = finishedCount; i < requests.size(); ++i) {
            emit finished(outcome);
        }
        finishedCount = requests.size();
    }
    QList<QStringList> requests;
    qsizetype finishedCount = 0;
};

TEST(CliLinkInstaller, PollGivesUpAfterItsAttemptsWhileTheCommandStillWaits) {
    CliFixture f;
    WaitingRunner runner;
    constexpr std::chrono::milliseconds interval{10};
    // A 10 ms poll interval keeps the give-up time short; the installer looks for the link on each
    // tick while the command is silent.
    CliLinkInstaller cli(f.link, f.program, runner, nullptr, interval);
    QSignalSpy problems(&cli, &CliLinkInstaller::problem);
    QElapsedTimer timer;
    timer.start();
    cli.install();
    EXPECT_TRUE(cli.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    // Twenty looks, one per interval: not before the last of them.
    EXPECT_GE(timer.elapsed(), CliLinkInstaller::kPollAttempts * interval.count() - interval.count());
    EXPECT_FALSE(cli.isInstalled());
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(
        problems.at(0).at(0).toString(),
        QStringLiteral("The command-line tool was not installed: the request for administrator rights was "
                       "not answered in time."));

    // The buttons are back: a second press runs a second command beside the first.
    cli.install();
    EXPECT_TRUE(cli.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    EXPECT_EQ(runner.requests.size(), 2);

    // The password typed at last: the link the late command made shows when it ends, and the
    // problem told before is withdrawn.
    fs::create_symlink(f.program.toStdString(), f.link.toStdString());
    // Both pending commands end now, after the installer had given up on them; their late success
    // still updates the state, and an empty problem text clears the message shown before.
    runner.finishAll(PrivilegedOutcome::succeeded);
    EXPECT_TRUE(cli.isInstalled());
    EXPECT_FALSE(cli.isBusy());
    EXPECT_EQ(problems.last().at(0).toString(), QString());
}

TEST(CliLinkInstaller, PollSeesTheLinkBeforeTheCommandReports) {
    CliFixture f;
    WaitingRunner runner;
    // Here the poll, not the command, has to end the busy state.
    CliLinkInstaller cli(f.link, f.program, runner, nullptr, std::chrono::milliseconds(10));
    cli.install();
    // Made by hand right after install, as if the command had made it.
    fs::create_symlink(f.program.toStdString(), f.link.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    EXPECT_TRUE(cli.isInstalled());

    cli.remove();
    EXPECT_TRUE(cli.isBusy());
    fs::remove(f.link.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
    EXPECT_FALSE(cli.isInstalled());
    // No command ever reported, so both the install and the removal were ended by the poll alone.
    EXPECT_EQ(runner.finishedCount, 0);
}

// findProgram takes the application's folder, the build tree's application folder and the build
// tree's CLI program, and returns where the CLI program is expected.
TEST(CliLinkInstaller, FindsTheProgramBesideItselfOrInItsOwnBuildTree) {
    ScratchFolder scratch;
    const fs::path installed = scratch.path() / "usr" / "bin";
    const fs::path buildApp = scratch.path() / "build" / "src" / "app";
    const fs::path buildCli = scratch.path() / "build" / "src" / "cli" / "ketroconvert-cli";
    const fs::path copied = scratch.path() / "opt" / "bin";
    for (const fs::path& folder : {installed, buildApp, buildCli.parent_path(), copied}) {
        fs::create_directories(folder);
    }
    std::ofstream(installed / "ketroconvert-cli") << "#!/bin/sh\n";
    std::ofstream(buildCli) << "#!/bin/sh\n";
    // A link to the build tree's application folder; the third case expects it to be treated as
    // that folder.
    fs::create_directory_symlink(buildApp, scratch.path() / "app-link");
    // Converts a filesystem path to the QString that findProgram takes.
    const auto q = [](const fs::path& path) { return QString::fromStdString(path.string()); };
    struct Case {
        fs::path applicationDir;
        fs::path buildTreeProgram;
        fs::path expected;
    };
    const std::vector<Case> cases{
        // Installed: beside the application, whatever the build tree holds.
        {installed, buildCli, installed / "ketroconvert-cli"},
        // Run from the build tree (also through a link to its folder): the tree's own program.
        {buildApp, buildCli, buildCli},
        {scratch.path() / "app-link", buildCli, buildCli},
        // The build tree without its program: the path beside, which Install then refuses.
        {buildApp, buildCli.parent_path() / "missing", buildApp / "ketroconvert-cli"},
        // A copy elsewhere never links into a build tree that happens to exist.
        {copied, buildCli, copied / "ketroconvert-cli"},
    };
    // The application folder is streamed on failure to show which case went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(CliLinkInstaller::findProgram(q(c.applicationDir), q(buildApp), q(c.buildTreeProgram)),
                  q(c.expected))
            << c.applicationDir;
    }
}

TEST(SettingsView, CliTabReadsTheLinkEachTimeItIsShown) {
    CliFixture f;
    CacheFixture c;
    CacheSettingsModel cacheModel(*c.cache, c.settings);
    CliLinkInstaller cli(f.link, f.program, f.runner);
    UpdateChecker updater(c.settings, QStringLiteral("1.0"));
    SettingsView view(cacheModel, cli, updater);
    view.show();
    auto* status = view.findChild<QLabel*>(QStringLiteral("cliStatus"));
    auto* button = view.findChild<QPushButton*>(QStringLiteral("cliButton"));
    ASSERT_TRUE(status != nullptr && button != nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Not installed"));

    // Made elsewhere (a terminal, another window) while the Cache tab is shown.
    fs::create_symlink(f.program.toStdString(), f.link.toStdString());
    // Index 1 is the CLI Tool tab (the tab order is checked in the retention picker test);
    // switching to it makes the view read the link again.
    view.setCurrentIndex(1);
    EXPECT_EQ(status->text(), QStringLiteral("\u2713 Installed at %1").arg(f.link));
    EXPECT_EQ(button->text(), QStringLiteral("Remove CLI Tool"));

    view.setCurrentIndex(0);
    fs::remove(f.link.toStdString());
    // Switching tabs while the window is hidden, then showing it, checks that showing alone reads
    // the link again.
    view.hide();
    view.setCurrentIndex(1);
    view.show();  // the window opened again on the CLI tab
    EXPECT_EQ(status->text(), QStringLiteral("Not installed"));
    EXPECT_EQ(button->text(), QStringLiteral("Install CLI Tool"));
}

TEST(PkexecRunner, FailsWithoutAnAuthenticationAgentInsteadOfHanging) {
    // No polkit agent runs for the tests (and pkexec may be absent): the command fails at once.
    if (qEnvironmentVariableIsSet("KETRO_POLKIT_AGENT_PRESENT")) {
        GTEST_SKIP() << "an authentication agent would ask";
    }
    CliFixture f;
    PkexecRunner runner;
    QSignalSpy finished(&runner, &PrivilegedRunner::finished);
    runner.start(QStringLiteral("/bin/ln"),
                 {QStringLiteral("-sfn"), QStringLiteral("--"), f.program, f.link});
    // A longer bound than kSettingsWait, since a real pkexec may take a while to fail.
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, {.timeoutMs = 20000}));
    // Refused without an agent, or not there at all.
    const auto outcome = finished.at(0).at(0).value<PrivilegedOutcome>();
    EXPECT_TRUE(outcome == PrivilegedOutcome::refused || outcome == PrivilegedOutcome::unavailable);
    // Neither outcome may leave a link behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.link.toStdString())));
}

// pkexec's own statuses and a pkexec that cannot be started each come back as their outcome.
TEST(PkexecRunner, TellsItsOutcomesApart) {
    ScratchFolder scratch;
    // Writes a shell script with owner read, write and execute, used in place of pkexec; its exit
    // status or signal decides the outcome.
    const auto stand = [&](const char* name, const std::string& body) {
        const fs::path path = scratch.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return QString::fromStdString(path.string());
    };
    const struct {
        QString pkexec;
        PrivilegedOutcome outcome;
    } cases[] = {
        {stand("runs", "exec \"$@\""), PrivilegedOutcome::succeeded},
        {stand("dismissed", "exit 126"), PrivilegedOutcome::dismissed},
        {stand("refused", "exit 127"), PrivilegedOutcome::refused},
        {stand("command-fails", "exit 3"), PrivilegedOutcome::failed},
        {stand("crashes", "kill -SEGV $$"), PrivilegedOutcome::failed},
        {QString::fromStdString((scratch.path() / "not-installed").string()), PrivilegedOutcome::unavailable},
    };
    for (const auto& c : cases) {
        PkexecRunner runner(c.pkexec);
        QSignalSpy finished(&runner, &PrivilegedRunner::finished);
        runner.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, kSettingsWait)) << c.pkexec.toStdString();
        EXPECT_EQ(finished.at(0).at(0).value<PrivilegedOutcome>(), c.outcome) << c.pkexec.toStdString();
        // Pending events are delivered before counting, so a second finished for the same command
        // would be caught.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 1) << c.pkexec.toStdString();
    }
}

// A command that did not do what was asked is told with its reason, for installing and removing.
TEST(CliLinkInstaller, EachFailureSaysWhy) {
    const struct {
        PrivilegedOutcome outcome;
        const char* reason;
    } cases[] = {
        {PrivilegedOutcome::unavailable,
         "pkexec, which asks for administrator rights, could not be started (is it installed?)"},
        {PrivilegedOutcome::dismissed, "the request for administrator rights was dismissed"},
        {PrivilegedOutcome::refused,
         "administrator rights were refused (not authorised, or no authentication agent is running)"},
        {PrivilegedOutcome::failed, "the command failed"},
    };
    // Each outcome is checked for install and for remove, each time with a fresh fixture.
    for (const auto& c : cases) {
        for (const bool installing : {true, false}) {
            CliFixture f;
            if (!installing) {
                // Removal needs a link that counts as installed to start from.
                fs::create_symlink(f.program.toStdString(), f.link.toStdString());
            }
            f.runner.answer = c.outcome;
            CliLinkInstaller cli(f.link, f.program, f.runner);
            QSignalSpy problems(&cli, &CliLinkInstaller::problem);
            // Conditional expression used only to choose which call to make.
            installing ? cli.install() : cli.remove();
            ASSERT_TRUE(waitUntil([&] { return !cli.isBusy(); }, kSettingsWait));
            ASSERT_EQ(problems.count(), 1) << c.reason;
            EXPECT_EQ(problems.at(0).at(0).toString(),
                      (installing ? QStringLiteral("The command-line tool was not installed: %1.")
                                  : QStringLiteral("The command-line tool was not removed: %1."))
                          .arg(QString::fromUtf8(c.reason)));
            // A failure never changes the state: installing stays not installed, removing stays
            // installed.
            EXPECT_EQ(cli.isInstalled(), !installing);
        }
    }
}

TEST(SettingsView, RetentionPickerShowsAndWritesTheSetting) {
    CacheFixture f;
    CacheSettingsModel model(*f.cache, f.settings);
    // Paths that cannot exist, so the CLI tab shows not installed and never runs anything.
    CliLinkInstaller cli(QStringLiteral("/nonexistent/k"), QStringLiteral("/nonexistent/p"), f.runner);
    UpdateChecker updater(f.settings, QStringLiteral("1.0"));
    {
        // Scoped so this view is gone before the second one is built from the same model.
        SettingsView view(model, cli, updater);
        // Three tabs, each with its text and a drawn icon (a bare session has no icon theme).
        ASSERT_EQ(view.count(), 3);
        for (int tab = 0; tab < view.count(); ++tab) {
            EXPECT_EQ(view.tabText(tab), (QStringList{"Cache", "CLI Tool", "Updates"}).at(tab));
            // An icon counts as drawn if a 16×16 pixmap of it is not null.
            EXPECT_FALSE(view.tabIcon(tab).pixmap(16, 16).toImage().isNull()) << tab;
        }
        auto* picker = view.findChild<QComboBox*>(QStringLiteral("retentionPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->currentText(), QStringLiteral("30 days"));  // absent key
        QStringList entries;
        for (int i = 0; i < picker->count(); ++i) {
            entries << picker->itemText(i);
        }
        EXPECT_EQ(entries, (QStringList{"Don't cache", "7 days", "30 days", "Keep forever"}));
        picker->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt emits only on user choice, so the
        // signal is sent by hand to reach the code that writes the setting.
        emit picker->activated(1);
        EXPECT_EQ(f.settings.stringValue(settings_keys::cacheRetentionPolicy), QStringLiteral("7days"));
    }
    // A value that is not one of the picker's four choices.
    f.settings.setString(settings_keys::cacheRetentionPolicy, QStringLiteral("fortnight"));
    SettingsView view(model, cli, updater);
    // An unknown stored value selects no entry at all rather than falling back to the default.
    EXPECT_EQ(view.findChild<QComboBox*>(QStringLiteral("retentionPicker"))->currentIndex(), -1);
}

TEST(CacheSettingsModel, SizeTextInMebibytes) {
    // Bytes divided by 1048576 and shown with one decimal: 1572864 is exactly 1.5; 104857 is just
    // under 0.1 and rounds up to it; 0 shows as 0.0.
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {1572864, "Thumbnail cache: 1.5 MB"},
        {0, "Thumbnail cache: 0.0 MB"},
        {104857, "Thumbnail cache: 0.1 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(CacheSettingsModel::sizeText(bytes), text) << bytes;
    }
}

TEST(SettingsView, ClearCacheShowsSpinnerThenTheSmallerSize) {
    CacheFixture f;
    // Each pixel depends on x, y and i, so every one of the sixty images differs and the database
    // grows well past 100 KiB.
    QImage image(256, 256, QImage::Format_RGB32);
    for (int i = 0; i < 60; ++i) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgb((x * 7 + i) & 255, (y * 13 + i * 3) & 255, (x ^ y ^ i) & 255));
            }
        }
        f.cache->store(QStringLiteral("key-%1").arg(i), image);
    }
    // Reopened as at a later start: closing moved the journal's pages into the database file.
    const fs::path path = f.cache->databasePath();
    // Destroying the cache closes the database; emplace opens the same file again, whose size is
    // what cacheSize then reports.
    f.cache.reset();
    ThumbnailDiskCache::Options options;
    options.databasePath = path;
    f.cache.emplace(std::move(options));
    CacheSettingsModel model(*f.cache, f.settings);
    CliLinkInstaller cli(QStringLiteral("/nonexistent/k"), QStringLiteral("/nonexistent/p"), f.runner);
    UpdateChecker updater(f.settings, QStringLiteral("1.0"));
    SettingsView view(model, cli, updater);
    view.show();
    const std::int64_t before = model.cacheSize();
    EXPECT_GT(before, 100 * 1024);
    auto* size = view.findChild<QLabel*>(QStringLiteral("cacheSize"));
    EXPECT_EQ(size->text(), CacheSettingsModel::sizeText(before));

    auto* clear = view.findChild<QPushButton*>(QStringLiteral("clearCache"));
    // Clearing runs asynchronously: the button is hidden while it runs and shown again when it
    // ends.
    clear->click();
    EXPECT_TRUE(model.isClearing());
    EXPECT_FALSE(clear->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !model.isClearing(); }, kSettingsWait));
    EXPECT_TRUE(clear->isVisible());
    // Clearing must shrink the file itself, not just empty the table: under a quarter of its
    // earlier size and equal to the size on disk.
    EXPECT_LT(model.cacheSize(), before / 4);
    EXPECT_EQ(model.cacheSize(), static_cast<std::int64_t>(fs::file_size(f.cache->databasePath())));
    EXPECT_EQ(size->text(), CacheSettingsModel::sizeText(model.cacheSize()));
    EXPECT_TRUE(f.cache->allKeys().isEmpty());
}

TEST(SettingsView, UpdatesTabSwitchWritesTheSetting) {
    CacheFixture f;
    CacheSettingsModel model(*f.cache, f.settings);
    CliLinkInstaller cli(QStringLiteral("/nonexistent/k"), QStringLiteral("/nonexistent/p"), f.runner);
    UpdateChecker updater(f.settings, QStringLiteral("1.0"));
    SettingsView view(model, cli, updater);
    auto* automatic = view.findChild<QCheckBox*>(QStringLiteral("automaticChecks"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isChecked());  // absent key: on
    EXPECT_EQ(automatic->text(), QStringLiteral("Automatically check for updates (weekly)"));
    automatic->click();
    // One click turns the switch off and writes false straight away.
    EXPECT_EQ(f.settings.boolValue(settings_keys::automaticallyCheckForUpdates), false);
    // Checking by hand stays available with automatic checks turned off.
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("checkNow"))->isEnabled());
}

}  // namespace
}  // namespace ketro::testing
