// Walks the application as a new user would, through its real windows, menus and controls, under an X
// server, and saves a screenshot after each step: three JPEGs queued, WebP lossless converted, CMYK
// with an intent, an output folder, naming tokens, a resize, a conversion to "Done", Stop on a larger
// batch, a damaged file, the Settings tabs (with a refused link install and an update message), About,
// Help and a second window, then the window and the Settings, About and Help windows in a dark
// palette. Prints one line per step; exits non-zero when a step did not reach its
// expected state.
// Usage: ketro_app_walk SHOTS_FOLDER WORK_FOLDER CLI_PROGRAM JPEG JPEG JPEG DAMAGED LARGE...

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/application_icon.h"
#include "app/privileged_runner.h"
#include "app/window_manager.h"
#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "presets/preset_store.h"
#include "settings/settings_keys.h"
#include "settings/user_settings.h"
#include "ui/add_files_actions.h"
#include "ui/check_row.h"
#include "ui/segmented_control.h"

namespace {

namespace fs = std::filesystem;

/// Answers the file and folder dialogs with what the walk puts up next.
class ScriptedChooser final : public ketro::FileChooser {
  public:
    // Calls back at once with whatever `files` holds at that moment, so the walk must set `files`
    // before it triggers an action that asks for files; the filter and parent are ignored.
    void chooseFiles(QWidget* /*parent*/, const QString& /*filter*/,
                     std::function<void(std::vector<fs::path>)> accepted) override {
        accepted(files);
    }
    // Always answers with a one-element list holding `folder`, which the walk sets before each
    // click on "Choose folder...".
    void chooseFolder(QWidget* /*parent*/, std::function<void(std::vector<fs::path>)> accepted) override {
        accepted({folder});
    }
    // Left public on purpose of use here: main keeps the shared pointer and rewrites these fields
    // between steps, while the application holds the same object as its file chooser.
    std::vector<fs::path> files;
    fs::path folder;
};

/// Records the pages and messages the links would open instead of starting a browser.
class RecordingOpener final : public ketro::UrlOpener {
  public:
    // Prints each URL instead of opening it, so no browser starts and every link the walk follows
    // shows up in the log under its step.
    void open(const QUrl& url) override { std::printf("  would open %s\n", qPrintable(url.toString())); }
};

/// A loopback update feed that announces a newer version.
class NewerFeed final : public QObject {
  public:
    // Listens on the loopback address with no port given, so the system picks a free port; url()
    // reads it afterwards.
    NewerFeed() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one newConnection signal can stand for more
            // than one.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Replies only when a read contains the blank line that ends the HTTP request
                    // headers; a read without it returns with no answer.
                    if (!socket->readAll().contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray body =
                        R"({"version":"9.1.0","notes":"Faster JPEG XL and a new watermark font.",)"
                        R"("downloadPage":"https://ketroconvert.app/download"})";
                    // Content-Length is taken from the body's own size, and "Connection: close"
                    // with disconnectFromHost ends the exchange once the queued reply has been
                    // written.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // Valid only after listen() in the constructor has bound a port; main stores this address as
    // the update feed before any window is opened.
    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort());
    }

  private:
    QTcpServer server_;
};

// Runs the event loop for at least `ms`; each processEvents call may take up to 10 ms, so the real
// wait can run a little past `ms`.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Checks `done` before the timeout, so a condition already true returns true at once; otherwise
// polls every 20 ms of event processing and returns false once more than `timeoutMs` has passed
// with `done` still false.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        settle(20);
    }
    return true;
}

// Collects the outcome of every step: a failed shot or expectation is printed and remembered but
// never stops the walk, and ok() decides the exit code at the end.
class Walk {
  public:
    explicit Walk(fs::path shots) : shots_(std::move(shots)) {}

    // Lets 350 ms of events run before the grab so that pending layout and painting reach the
    // picture; the file is written under the shots folder.
    void shot(QWidget& widget, const char* name) {
        settle(350);
        const bool saved = widget.grab().save(QString::fromStdString((shots_ / name).string()));
        std::printf("%s %s\n", saved ? "saved" : "FAILED to save", name);
        ok_ = ok_ && saved;
    }
    // Prints one indented line per check and folds `condition` into the overall result with a
    // logical AND.
    void expect(bool condition, const char* what) {
        std::printf("  %s: %s\n", condition ? "ok" : "WRONG", what);
        ok_ = ok_ && condition;
    }
    [[nodiscard]] bool ok() const { return ok_; }

  private:
    fs::path shots_;
    bool ok_ = true;
};

// Returns the first visible child of type `T` whose accessible name matches exactly, or nullptr;
// hidden widgets with the same name are skipped.
template <class T>
T* byAccessibleName(QWidget& root, const QString& name) {
    for (T* widget : root.findChildren<T*>()) {
        if (widget->accessibleName() == name && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Text must match exactly, so "Choose folder..." with three dots differs from a label with an
// ellipsis character.
QAbstractButton* buttonWithText(QWidget& root, const QString& text) {
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// Matches on the row's label text and skips rows that are not visible, returning nullptr when none
// fits.
ketro::CheckRow* rowWithLabel(QWidget& root, const QString& label) {
    for (ketro::CheckRow* row : root.findChildren<ketro::CheckRow*>()) {
        if (row->label()->text() == label && row->isVisible()) {
            return row;
        }
    }
    return nullptr;
}

/// Picks `text` in the visible combo box named `name`, as a click on the entry does.
bool choose(QWidget& root, const QString& name, const QString& text) {
    // Returns false without touching anything when the combo box is missing or has no entry with
    // exactly this text.
    auto* combo = byAccessibleName<QComboBox>(root, name);
    if (combo == nullptr || combo->findText(text) < 0) {
        return false;
    }
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    // setCurrentIndex alone emits only currentIndexChanged; activated is the signal Qt sends for a
    // user's pick, so it is emitted by hand to reach handlers that listen for user choices.
    emit combo->activated(index);
    settle(50);
    return true;
}

/// Clicks the check box of the row labelled `label` when its state differs from `on`.
bool tick(QWidget& root, const QString& label, bool on) {
    // Returns true when the row ends in the wanted state, including when it already was and no
    // click happened.
    ketro::CheckRow* row = rowWithLabel(root, label);
    if (row == nullptr) {
        return false;
    }
    if (row->isChecked() != on) {
        // Clicks 8 pixels in from the check box's left edge at half its height, a point inside the
        // box's own area rather than the row around it.
        QTest::mouseClick(row->checkBox(), Qt::LeftButton, {}, QPoint(8, row->checkBox()->height() / 2));
    }
    settle(50);
    return row->isChecked() == on;
}

/// Types `text` into the field named `name` and presses Return.
bool type(QWidget& root, const QString& name, const QString& text) {
    // Returns true once the keys are sent, whether or not the field accepted the value; callers
    // check the view model afterwards.
    auto* field = byAccessibleName<QLineEdit>(root, name);
    if (field == nullptr) {
        return false;
    }
    field->setFocus();
    // Selecting all first makes the typed text replace the field's current content instead of
    // adding to it.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    settle(50);
    return true;
}

/// Scrolls the settings column so that `widget` shows, as a user scrolls to a card.
void scrollTo(QWidget* widget) {
    // Walks up the parent chain to the nearest QScrollArea and scrolls it with a 120-pixel
    // vertical margin; a null widget or one outside any scroll area leaves everything as it is.
    for (QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr; parent != nullptr;
         parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            area->ensureWidgetVisible(widget, 0, 120);
            settle(50);
            return;
        }
    }
}

// Searches one level deep, the items of each top-level menu, and returns the first exact text
// match or nullptr.
QAction* menuAction(QMainWindow& window, const QString& text) {
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->menu() == nullptr) {
            continue;
        }
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == text) {
                return item;
            }
        }
    }
    return nullptr;
}

struct Counts {
    int done = 0;
    int failed = 0;
    int pending = 0;
};

// Any status other than done or failed counts as pending, so queued, running and stopped items all
// land there; each failure is printed with its file name and message.
Counts counts(const ketro::ConversionViewModel& vm) {
    Counts c;
    for (const ketro::ConversionItem& item : vm.items()) {
        switch (item.status.kind()) {
            case ketro::ConversionStatus::Kind::done:
                ++c.done;
                break;
            case ketro::ConversionStatus::Kind::failed:
                ++c.failed;
                std::printf("  failed: %s: %s\n", item.sourceURL().filename().c_str(),
                            item.status.message().c_str());
                break;
            default:
                ++c.pending;
                break;
        }
    }
    return c;
}

// Returns false without clicking when the convert button is missing or disabled; otherwise waits
// up to 300000 ms (five minutes) for the batch to end.
bool convertAndWait(QWidget& window, ketro::ConversionViewModel& vm) {
    QAbstractButton* convert = window.findChild<QAbstractButton*>(QStringLiteral("convertButton"));
    if (convert == nullptr || !convert->isEnabled()) {
        return false;
    }
    convert->click();
    settle(50);
    return waitUntil([&vm] { return !vm.isConverting(); }, 300000);
}

// Returns the first visible top-level QMessageBox, or nullptr when none is showing.
QWidget* visibleMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Needs at least eight arguments after the program name: shots, work folder, CLI program,
    // three JPEGs, the damaged file and one or more large files; fewer exits with status 2.
    if (argc < 9) {
        std::fprintf(stderr,
                     "usage: %s SHOTS_FOLDER WORK_FOLDER CLI_PROGRAM JPEG JPEG JPEG DAMAGED LARGE...\n",
                     argv[0]);
        return 2;
    }
    const fs::path shots = argv[1];
    const fs::path work = argv[2];
    const QString cliProgram = QString::fromLocal8Bit(argv[3]);
    const std::vector<fs::path> jpegs{argv[4], argv[5], argv[6]};
    const fs::path damaged = argv[7];
    std::vector<fs::path> large;
    for (int i = 8; i < argc; ++i) {
        large.emplace_back(argv[i]);
    }
    fs::create_directories(shots);
    // The Fusion style is set before any window exists, so every screenshot is drawn in that style
    // whatever this machine's default is.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Ketro Convert"));
    Walk walk(shots);

    // The services the application itself uses, but for the dialogs the walk answers, a browser that
    // is not started, the link kept inside the work folder and a loopback update feed.
    NewerFeed feed;
    // Points the update feed at the loopback server before the window manager and any updater are
    // created.
    ketro::UserSettings::standard().setString(ketro::settings_keys::updateFeedURL, feed.url());
    ketro::PresetStore presets(ketro::UserSettings::standard(), [](const std::string&) { return false; });
    auto chooser = std::make_shared<ScriptedChooser>();
    ketro::ApplicationServices services;
    services.presets = &presets;
    services.backend = std::make_shared<ketro::PipelineBackend>();
    services.desktop = ketro::standardDesktopServices();
    services.desktop.files = chooser;
    services.desktop.urls = std::make_shared<RecordingOpener>();
    services.icon = ketro::applicationIcon();
    // The link path lies under the work folder, whose bin directory is created right below.
    services.cliLinkPath = QString::fromStdString((work / "bin" / "ketroconvert-cli").string());
    services.cliProgramPath = cliProgram;
    fs::create_directories(work / "bin");
    ketro::WindowManager windows(std::move(services));
    QApplication::setWindowIcon(ketro::applicationIcon());
    ketro::MainWindow* window = windows.openMainWindow();
    window->resize(1240, 880);
    ketro::ConversionViewModel& vm = window->viewModel();
    settle(500);

    // Three JPEGs through "Add Files".
    chooser->files = jpegs;
    window->addFilesActions().addFilesAction()->trigger();
    walk.expect(waitUntil([&vm] { return vm.items().size() == 3; }, 5000), "three files queued");
    // Two seconds for thumbnails to arrive before the first picture.
    settle(2000);  // thumbnails
    walk.shot(*window, "31-three-jpegs.png");

    // WebP, lossless, converted next to a folder of its own.
    const fs::path webpFolder = work / "out-webp";
    fs::create_directories(webpFolder);
    chooser->folder = webpFolder;
    walk.expect(buttonWithText(*window, QStringLiteral("Choose folder...")) != nullptr, "folder button");
    if (QAbstractButton* folderButton = buttonWithText(*window, QStringLiteral("Choose folder..."))) {
        folderButton->click();
    }
    walk.expect(choose(*window, QStringLiteral("Format"), QStringLiteral("WebP")), "WebP chosen");
    if (auto* lossless = buttonWithText(*window, QStringLiteral("Lossless"))) {
        // click() toggles the button, so it is pressed only when lossless is still off.
        if (!lossless->isChecked()) {
            lossless->click();
        }
    }
    settle(100);
    walk.expect(vm.lossless() && vm.selectedFormat() == ketro::OutputFormat::webp, "WebP lossless set");
    walk.shot(*window, "32-webp-lossless.png");
    walk.expect(convertAndWait(*window, vm), "WebP batch ran");
    walk.expect(counts(vm).done == 3, "three WebP files done");
    walk.shot(*window, "33-webp-done.png");

    // JPEG in CMYK with the relative colorimetric intent.
    walk.expect(choose(*window, QStringLiteral("Format"), QStringLiteral("JPEG")), "JPEG chosen");
    // The Color entry is found by the substring "CMYK" because choose() needs an entry's exact
    // text; the first entry containing it is used.
    auto* color = byAccessibleName<QComboBox>(*window, QStringLiteral("Color"));
    QString cmykEntry;
    if (color != nullptr) {
        for (int i = 0; i < color->count(); ++i) {
            if (color->itemText(i).contains(QStringLiteral("CMYK"))) {
                cmykEntry = color->itemText(i);
                break;
            }
        }
    }
    walk.expect(!cmykEntry.isEmpty() && choose(*window, QStringLiteral("Color"), cmykEntry), "CMYK chosen");
    settle(100);
    if (auto* intent = byAccessibleName<ketro::SegmentedControl>(*window, QStringLiteral("Intent"))) {
        // Segment 1 of the Intent control is picked the way choose() picks a combo entry, and the
        // expectation below confirms it means relative colorimetric.
        intent->setCurrentIndex(1);
        emit intent->activated(1);
    }
    settle(100);
    walk.expect(vm.colorProfile() == ketro::OutputColorProfile::cmyk && vm.cmykRelativeColorimetric(),
                "CMYK, relative colorimetric");
    walk.shot(*window, "34-cmyk-intent.png");

    // Output folder, naming tokens and a resize.
    const fs::path outFolder = work / "out-cmyk";
    fs::create_directories(outFolder);
    chooser->folder = outFolder;
    if (QAbstractButton* folderButton = buttonWithText(*window, QStringLiteral("Choose folder..."))) {
        folderButton->click();
    }
    settle(100);
    walk.expect(vm.outputFolder() == outFolder, "output folder chosen");
    scrollTo(rowWithLabel(*window, QStringLiteral("Custom")));
    walk.shot(*window, "35-output-folder.png");
    QStringList tokenLabels;
    for (const ketro::NameToken& token : vm.nameTokens()) {
        tokenLabels << QString::fromStdString(token.label);
    }
    std::printf("  tokens: %s\n", qPrintable(tokenLabels.join(QStringLiteral(", "))));
    // Ticks every token except the first and the last label; with tokens A, B, C and D only B and
    // C are ticked, and with two or fewer tokens none are.
    for (const QString& label : tokenLabels) {
        if (label != tokenLabels.first() && label != tokenLabels.last()) {
            walk.expect(tick(*window, label, true), qPrintable(QStringLiteral("token ticked: ") + label));
        }
    }
    walk.shot(*window, "36-name-tokens.png");
    scrollTo(rowWithLabel(*window, QStringLiteral("Enable target size")));
    walk.expect(tick(*window, QStringLiteral("Enable resize"), true), "resize on");
    // A pause of 1.5 s so the first file's size can be read for the linked edge before the long
    // edge is typed.
    settle(1500);  // the first file's size is read for the linked edge
    walk.expect(type(*window, QStringLiteral("Long edge"), QStringLiteral("800")), "long edge typed");
    walk.expect(vm.resizeEnabled() && vm.resizeLongEdge() == 800, "resize to 800 long edge");
    walk.shot(*window, "37-resize.png");
    walk.expect(convertAndWait(*window, vm), "CMYK batch ran");
    walk.expect(counts(vm).done == 3, "three CMYK JPEGs done");
    walk.shot(*window, "38-done.png");

    // A larger batch, stopped after its first files.
    vm.clearAll();
    chooser->files = large;
    window->addFilesActions().addFilesAction()->trigger();
    // Waits up to ten seconds for every large file to appear in the list.
    walk.expect(waitUntil([&vm, &large] { return vm.items().size() == large.size(); }, 10000),
                "large batch queued");
    settle(1000);
    if (auto* convert = window->findChild<QAbstractButton*>(QStringLiteral("convertButton"))) {
        convert->click();
    }
    // Waits up to two minutes for at least two files to finish, then presses Stop while the batch
    // is still running.
    walk.expect(waitUntil([&vm] { return counts(vm).done >= 2; }, 120000), "first files converted");
    QAbstractButton* stop = window->findChild<QAbstractButton*>(QStringLiteral("stopButton"));
    walk.expect(stop != nullptr && stop->isVisible(), "Stop shown while converting");
    if (stop != nullptr) {
        stop->click();
    }
    walk.expect(waitUntil([&vm] { return !vm.isConverting(); }, 60000), "batch stopped");
    const Counts stopped = counts(vm);
    std::printf("  after Stop: %d done, %d failed, %d not converted of %zu\n", stopped.done, stopped.failed,
                stopped.pending, large.size());
    // Holds only when the large batch has more files than finish before Stop takes effect.
    walk.expect(stopped.pending > 0, "Stop left files unconverted");
    walk.shot(*window, "39-stopped.png");

    // A damaged file among good ones.
    vm.clearAll();
    chooser->files = {jpegs[0], damaged};
    window->addFilesActions().addFilesAction()->trigger();
    // The result is not checked here; convertAndWait and the counts below decide whether this step
    // went right.
    waitUntil([&vm] { return vm.items().size() == 2; }, 5000);
    settle(1000);
    walk.expect(convertAndWait(*window, vm), "batch with a damaged file ran");
    const Counts broken = counts(vm);
    walk.expect(broken.done == 1 && broken.failed == 1, "one done, one failed");
    walk.shot(*window, "40-damaged-file.png");

    // Settings, through its menu command: each tab, a refused link install, a newer version.
    QAction* settingsAction = menuAction(*window, QString::fromUtf8("Settings…"));
    walk.expect(settingsAction != nullptr, "Settings… in the menu");
    walk.expect(windows.existingUpdater() == nullptr, "no updater before Settings");
    // Automatic update checks are switched off before Settings opens, so the update message
    // expected below follows the explicit "Check for Updates Now" click.
    ketro::UserSettings::standard().setBool(ketro::settings_keys::automaticallyCheckForUpdates, false);
    if (settingsAction != nullptr) {
        settingsAction->trigger();
    }
    // Gives the Settings window the menu command opened, so it can be grabbed and searched.
    QWidget* settings = windows.showAuxiliaryWindow(ketro::AuxiliaryWindowKind::settings);
    walk.shot(*settings, "41-settings-cache.png");
    auto* tabs = settings->findChild<QTabWidget*>();
    if (tabs != nullptr) {
        tabs->setCurrentIndex(1);
        settle(100);
        if (QAbstractButton* install = buttonWithText(*settings, QStringLiteral("Install CLI Tool"))) {
            install->click();
            // The button is expected to become enabled again within 20 s once the install attempt
            // has finished.
            walk.expect(waitUntil([install] { return install->isEnabled(); }, 20000),
                        "Install gave its button back");
        }
        walk.shot(*settings, "42-settings-cli.png");
        tabs->setCurrentIndex(2);
        settle(100);
        walk.shot(*settings, "43-settings-updates.png");
        if (QAbstractButton* check = buttonWithText(*settings, QStringLiteral("Check for Updates Now"))) {
            // The click makes the application ask the loopback feed, which always answers with
            // version 9.1.0.
            check->click();
        }
        walk.expect(waitUntil([] { return visibleMessageBox() != nullptr; }, 10000), "update message shown");
        if (QWidget* box = visibleMessageBox()) {
            walk.shot(*box, "44-update-available.png");
            box->close();
        }
    }

    // About and Help through the Help menu.
    if (QAction* about = menuAction(*window, QStringLiteral("About Ketro Convert"))) {
        about->trigger();
    }
    walk.shot(*windows.showAuxiliaryWindow(ketro::AuxiliaryWindowKind::about), "45-about.png");
    if (QAction* help = menuAction(*window, QStringLiteral("Ketro Convert Help"))) {
        help->trigger();
    }
    walk.shot(*windows.showAuxiliaryWindow(ketro::AuxiliaryWindowKind::help), "46-help.png");

    // A second window: its own empty list and default settings, the first one unchanged.
    if (QAction* newWindow = menuAction(*window, QStringLiteral("New Window"))) {
        newWindow->trigger();
    }
    settle(500);
    walk.expect(windows.mainWindows().size() == 2, "second window open");
    if (windows.mainWindows().size() == 2) {
        ketro::MainWindow* second = windows.mainWindows().back();
        // The first window still holds the two files of the damaged-file step, while the new one
        // starts empty.
        walk.expect(second->viewModel().items().empty() && vm.items().size() == 2, "lists are separate");
        walk.shot(*second, "47-second-window.png");
    }

    // The first window in a dark palette with the CMYK block and the inspector.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x7c, 0xf6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(dark);
    vm.setIsInspectorPresented(true);
    // The auxiliary windows opened anew in the dark palette, beside the main window in one picture.
    for (const auto kind : {ketro::AuxiliaryWindowKind::settings, ketro::AuxiliaryWindowKind::about,
                            ketro::AuxiliaryWindowKind::help}) {
        // Each auxiliary window is closed first; the next loop shows each one again after the
        // palette change and grabs it.
        windows.showAuxiliaryWindow(kind)->close();
    }
    settle(200);
    std::vector<QPixmap> side;
    for (const auto kind : {ketro::AuxiliaryWindowKind::settings, ketro::AuxiliaryWindowKind::about,
                            ketro::AuxiliaryWindowKind::help}) {
        QWidget* shown = windows.showAuxiliaryWindow(kind);
        settle(300);
        side.push_back(shown->grab());
    }
    settle(300);
    const QPixmap main = window->grab();
    // Stacked height with an 8-pixel gap after each grab: grabs 300, 200 and 400 pixels high give
    // 924.
    int sideHeight = 0;
    for (const QPixmap& part : side) {
        sideHeight += part.height() + 8;
    }
    // The side column is a fixed 400 pixels wide after an 8-pixel gap, so wider grabs are cut off
    // at the right; the height is the taller of the main window and the stack, and uncovered areas
    // stay black.
    QPixmap composite(main.width() + 8 + 400, std::max(main.height(), sideHeight));
    composite.fill(Qt::black);
    {
        QPainter painter(&composite);
        painter.drawPixmap(0, 0, main);
        int y = 0;
        for (const QPixmap& part : side) {
            painter.drawPixmap(main.width() + 8, y, part);
            y += part.height() + 8;
        }
    }
    const bool saved = composite.save(QString::fromStdString((shots / "48-dark.png").string()));
    std::printf("%s 48-dark.png\n", saved ? "saved" : "FAILED to save");
    walk.expect(saved, "dark composite saved");

    std::printf("%s\n", walk.ok() ? "walk finished" : "walk finished with WRONG steps");
    // Exits 0 only when every shot was saved and every expectation held.
    return walk.ok() ? 0 : 1;
}
