#include "ui/convert_bar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "ui/add_files_actions.h"
#include "ui/elided_label.h"
#include "ui/file_list_header.h"
#include "ui/file_list_model.h"
#include "ui/file_list_view.h"
#include "ui/run_keeper.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

TEST(ConvertBarTexts, CountsAndProgress) {
    EXPECT_EQ(convertButtonText(0), QStringLiteral("Convert 0 files"));
    EXPECT_EQ(convertButtonText(1), QStringLiteral("Convert 1 file"));
    EXPECT_EQ(convertButtonText(2), QStringLiteral("Convert 2 files"));
    EXPECT_EQ(fileCountText(1), QStringLiteral("1 file"));
    EXPECT_EQ(fileCountText(12), QStringLiteral("12 files"));
    EXPECT_EQ(convertingText(1, 10, {}), QString::fromUtf8("Converting 1 of 10…"));
    EXPECT_EQ(convertingText(2, 10, QStringLiteral("~1.5 sec/file")),
              QString::fromUtf8("Converting 2 of 10…  ~1.5 sec/file"));
}

void addThroughDialog(WindowFixture& f, std::vector<std::filesystem::path> files) {
    f.files->next = std::move(files);
    f.window->addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !f.window->viewModel().isAddingFiles(); }, kUiWait));
}

/// Whether none of the first `rows` rows shows a file converting (no status symbol) any more, nor,
/// with `waitingToo`, one waiting for a run (a clock).
bool rowsShowNoRunLeft(const FileListModel& model, int rows, bool waitingToo = false) {
    for (int row = 0; row < rows; ++row) {
        const QString symbol = model.index(row).data(FileListModel::StatusSymbolRole).toString();
        if (symbol.isEmpty() || (waitingToo && symbol == QStringLiteral("clock"))) {
            return false;
        }
    }
    return true;
}

// The whole road through the real pipeline: progress, the Done line, rows, outputs on disk and a
// damaged file that fails with its message as the row's tooltip.
TEST(ConvertBar, RealBatchOfSmallFiles) {
    WindowFixture f(std::make_shared<PipelineBackend>());
    MainWindow& w = *f.window;
    ConvertBar& bar = *w.convertBar();
    writeImage(f.scratch / "in" / "one.png");
    writeImage(f.scratch / "in" / "two.jpg");
    writeImage(f.scratch / "in" / "three.PNG", 30, 90);
    writeBytes(f.scratch / "in" / "damaged.jpg", "this is not a JPEG");
    std::filesystem::create_directories(f.scratch / "out");
    w.viewModel().setOutputFolder(f.scratch / "out");
    addThroughDialog(f, {f.scratch / "in" / "one.png", f.scratch / "in" / "two.jpg",
                         f.scratch / "in" / "three.PNG", f.scratch / "in" / "damaged.jpg"});
    EXPECT_TRUE(bar.recipeText()->text().startsWith(QStringLiteral("JPEG · Q85")));

    bar.convertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().isConverting(); }, kUiWait));
    EXPECT_TRUE(bar.stopButton()->isVisibleTo(&w));
    EXPECT_FALSE(bar.convertButton()->isVisibleTo(&w));
    EXPECT_FALSE(bar.clearAllButton()->isVisibleTo(&w));
    EXPECT_FALSE(bar.recipeRow()->isVisibleTo(&w));
    EXPECT_TRUE(bar.progressLabel()->text().startsWith(QStringLiteral("Converting ")));
    EXPECT_TRUE(bar.progressLabel()->text().contains(QStringLiteral(" of 4…")));
    ASSERT_TRUE(waitUntil([&] { return !w.viewModel().isConverting(); }, kUiWait));
    // Row changes reach the list in batches, kRowSyncIntervalMs after the first.
    FileListModel& model = *w.fileListModel();
    EXPECT_TRUE(waitUntil([&] { return rowsShowNoRunLeft(model, 4, true); }, kUiWait));

    EXPECT_TRUE(bar.doneLabel()->isVisibleTo(&w));
    EXPECT_TRUE(bar.doneLabel()->text().startsWith(QString::fromUtf8("Done — 4 files in ")));
    EXPECT_TRUE(bar.doneLabel()->text().endsWith(QStringLiteral(" sec")));
    EXPECT_TRUE(bar.recipeRow()->isVisibleTo(&w));
    EXPECT_FALSE(bar.progressLabel()->isVisibleTo(&w));
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
        EXPECT_TRUE(std::filesystem::exists(f.scratch / "out" / name)) << name;
    }
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model.index(row).data(FileListModel::StatusSymbolRole).toString(),
                  QStringLiteral("checkmark.circle.fill"))
            << w.viewModel().items()[static_cast<std::size_t>(row)].status.message();
        EXPECT_TRUE(
            model.index(row).data(FileListModel::SizeChangeRole).toString().contains(QString::fromUtf8("→")));
    }
    const QModelIndex damaged = model.index(3);
    EXPECT_EQ(damaged.data(FileListModel::StatusSymbolRole).toString(), QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(damaged.data(Qt::ToolTipRole).toString().toStdString(),
              w.viewModel().items()[3].status.message());
    EXPECT_FALSE(damaged.data(Qt::ToolTipRole).toString().isEmpty());

    // Adding a file after the run keeps the Done line; Clear All removes it.
    addThroughDialog(f, {f.scratch / "in" / "later.jpg"});
    EXPECT_TRUE(bar.doneLabel()->isVisibleTo(&w));
    bar.clearAllButton()->click();
    EXPECT_FALSE(bar.doneLabel()->isVisibleTo(&w));
}

TEST(ConvertBar, ProgressAndStopMidRun) {
    auto gate = std::make_shared<GateBackend>();
    WindowFixture f(gate);
    MainWindow& w = *f.window;
    ConvertBar& bar = *w.convertBar();
    addThroughDialog(f, {f.scratch / "a.jpg", f.scratch / "b.jpg", f.scratch / "c.jpg"});
    bar.convertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().isConverting() && gate->started() > 0; }, kUiWait));
    // Row changes reach the list one event-loop turn later: wait until row 0 shows it is converting
    // (no status symbol) before asking it for its remove button.
    EXPECT_TRUE(waitUntil(
        [&] {
            return w.fileListModel()->index(0).data(FileListModel::StatusSymbolRole).toString().isEmpty();
        },
        kUiWait));
    EXPECT_EQ(bar.progressLabel()->text(), QString::fromUtf8("Converting 0 of 3…"));
    EXPECT_EQ(bar.progressBar()->maximum(), 3);
    EXPECT_FALSE(w.fileList()->pressRemoveButton(0));  // converting rows offer no remove button

    gate->openOne();
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().completedCount() == 1; }, kUiWait));
    EXPECT_TRUE(waitUntil(
        [&] { return bar.progressLabel()->text() == QString::fromUtf8("Converting 1 of 3…"); }, kUiWait))
        << bar.progressLabel()->text().toStdString();
    EXPECT_EQ(bar.progressBar()->value(), 1);

    bar.stopButton()->click();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(w.viewModel().isConverting());
    EXPECT_TRUE(waitUntil([&] { return rowsShowNoRunLeft(*w.fileListModel(), 3); }, kUiWait));
    EXPECT_TRUE(bar.convertButton()->isVisibleTo(&w));
    EXPECT_TRUE(bar.clearAllButton()->isVisibleTo(&w));
    EXPECT_TRUE(bar.recipeRow()->isVisibleTo(&w));
    EXPECT_FALSE(bar.doneLabel()->isVisibleTo(&w));
    EXPECT_FALSE(bar.stopButton()->isVisibleTo(&w));
    int pending = 0;
    for (int row = 0; row < 3; ++row) {
        const QString symbol = w.fileListModel()->index(row).data(FileListModel::StatusSymbolRole).toString();
        EXPECT_NE(symbol, QString());  // no row is left converting
        pending += symbol == QStringLiteral("clock") ? 1 : 0;
    }
    EXPECT_EQ(pending, 2);
}

void activate(MainWindow& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));
}

// By keyboard: Convert hands the focus to Stop and Stop back to Convert, and so does the end of a
// run; the progress bar reports its value; only a run that ends by itself is announced, by a line
// that is an alert to assistive technology.
TEST(ConvertBar, FocusFollowsTheRunAndItsEndIsAnnounced) {
    auto gate = std::make_shared<GateBackend>();
    WindowFixture f(gate);
    MainWindow& w = *f.window;
    ConvertBar& bar = *w.convertBar();
    addThroughDialog(f, {f.scratch / "a.jpg", f.scratch / "b.jpg", f.scratch / "c.jpg"});
    activate(w);
    QSignalSpy announced(bar.doneLabel(), &AnnouncementLabel::announced);
    QSignalSpy started(bar.runAnnouncer(), &AnnouncementLabel::announced);
    // A reader speaks a focus change over what it was saying: the end is said once the focus moved.
    QWidget* focusWhenDone = nullptr;
    QObject::connect(bar.doneLabel(), &AnnouncementLabel::announced,
                     [&focusWhenDone] { focusWhenDone = QApplication::focusWidget(); });
    QAccessibleInterface* done = QAccessible::queryAccessibleInterface(bar.doneLabel());
    const auto press = [](QPushButton* button) {
        ASSERT_TRUE(button->hasFocus()) << button->text().toStdString();
        QTest::keyClick(button, Qt::Key_Space);
    };

    bar.convertButton()->setFocus(Qt::TabFocusReason);
    press(bar.convertButton());
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().isConverting() && gate->started() > 0; }, kUiWait));
    EXPECT_EQ(QApplication::focusWidget(), bar.stopButton());
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("Converting 3 files"));
    QAccessibleInterface* starting = QAccessible::queryAccessibleInterface(bar.runAnnouncer());
    EXPECT_EQ(starting->role(), QAccessible::AlertMessage);
    EXPECT_EQ(starting->text(QAccessible::Name), QStringLiteral("Converting 3 files"));
    gate->openOne();
    ASSERT_TRUE(waitUntil([&] { return bar.progressBar()->value() == 1; }, kUiWait));
    QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(bar.progressBar());
    EXPECT_EQ(progress->text(QAccessible::Name), QStringLiteral("Conversion progress"));
    ASSERT_NE(progress->valueInterface(), nullptr);
    EXPECT_EQ(progress->valueInterface()->currentValue().toInt(), 1);
    EXPECT_EQ(progress->valueInterface()->maximumValue().toInt(), 3);

    press(bar.stopButton());
    ASSERT_FALSE(w.viewModel().isConverting());
    EXPECT_EQ(QApplication::focusWidget(), bar.convertButton());
    EXPECT_EQ(announced.count(), 0);  // a stopped run: no news
    EXPECT_TRUE(done->state().invisible);

    press(bar.convertButton());
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().isConverting(); }, kUiWait));
    EXPECT_EQ(QApplication::focusWidget(), bar.stopButton());
    gate->openAll();
    ASSERT_TRUE(waitUntil([&] { return !w.viewModel().isConverting(); }, kUiWait));
    EXPECT_EQ(QApplication::focusWidget(), bar.convertButton());
    EXPECT_EQ(focusWhenDone, bar.convertButton());
    EXPECT_EQ(started.count(), 2);  // each start is said
    const QString line = bar.doneLabel()->text();
    EXPECT_TRUE(line.startsWith(QString::fromUtf8("Done — 3 files in "))) << line.toStdString();
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), line);
    EXPECT_EQ(done->role(), QAccessible::AlertMessage);
    EXPECT_EQ(done->text(QAccessible::Name), line);
    EXPECT_FALSE(done->state().invisible);
}

// A run that ends with failures says how many failed.
TEST(ConvertBar, RunWithFailuresIsAnnouncedWithTheirNumber) {
    WindowFixture f(std::make_shared<PipelineBackend>());
    MainWindow& w = *f.window;
    ConvertBar& bar = *w.convertBar();
    writeImage(f.scratch / "in" / "one.png");
    writeBytes(f.scratch / "in" / "damaged.jpg", "this is not a JPEG");
    std::filesystem::create_directories(f.scratch / "out");
    w.viewModel().setOutputFolder(f.scratch / "out");
    addThroughDialog(f, {f.scratch / "in" / "one.png", f.scratch / "in" / "damaged.jpg"});
    w.show();
    QSignalSpy announced(bar.doneLabel(), &AnnouncementLabel::announced);
    bar.convertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return announced.count() > 0; }, kUiWait));
    const QString spoken = QAccessible::queryAccessibleInterface(bar.doneLabel())->text(QAccessible::Name);
    EXPECT_EQ(announced.at(0).at(0).toString(), spoken);
    EXPECT_TRUE(spoken.startsWith(QString::fromUtf8("Done — 2 files in "))) << spoken.toStdString();
    EXPECT_TRUE(spoken.endsWith(QStringLiteral(" sec, 1 failed"))) << spoken.toStdString();
    EXPECT_EQ(bar.doneLabel()->text() + QStringLiteral(", 1 failed"), spoken);  // the line shows no count
}

/// Fails at once every file whose name starts with "bad"; the others wait for the gate.
class FailingBackend final : public ConversionBackend {
  public:
    WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                         const std::optional<std::string>& relativePath, const ConversionSnapshot& snapshot,
                         const CancelFlag& cancelFlag) override {
        if (source.filename().string().starts_with("bad")) {
            return WorkerResult::failed(index, "not a picture");
        }
        return gate.convert(index, source, relativePath, snapshot, cancelFlag);
    }
    ThumbnailHandle thumbnail(const std::filesystem::path& /*path*/, int /*maxSize*/) override {
        return nullptr;
    }
    std::optional<PixelSize> pixelSize(const std::filesystem::path& /*path*/) override {
        return std::nullopt;
    }
    GateBackend gate;
};

// Failures during a run are said as they come, those close together as one announcement; the end's
// line counts them all and says none twice.
TEST(ConvertBar, FailedFilesAreSaidInGroupsDuringTheRun) {
    auto backend = std::make_shared<FailingBackend>();
    WindowFixture f(backend);
    MainWindow& w = *f.window;
    ConvertBar& bar = *w.convertBar();
    addThroughDialog(f, {f.scratch / "bad1.jpg", f.scratch / "bad2.jpg", f.scratch / "bad3.jpg",
                         f.scratch / "bad4.jpg", f.scratch / "good.jpg"});
    w.show();
    QSignalSpy said(bar.runAnnouncer(), &AnnouncementLabel::announced);
    QSignalSpy done(bar.doneLabel(), &AnnouncementLabel::announced);
    bar.convertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return said.count() >= 2; }, kUiWait));
    EXPECT_EQ(said.at(0).at(0).toString(), QStringLiteral("Converting 5 files"));
    EXPECT_EQ(said.at(1).at(0).toString(),
              QStringLiteral("4 files failed: bad1.jpg, bad2.jpg, bad3.jpg and 1 more"));
    EXPECT_TRUE(w.viewModel().isConverting());
    backend->gate.openAll();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, kUiWait));
    EXPECT_TRUE(done.at(0).at(0).toString().endsWith(QStringLiteral(", 4 failed")));
    QTest::qWait(ConvertBar::kFailureGroupMs + 200);
    EXPECT_EQ(said.count(), 2);
}

TEST(ConvertBarTexts, FailuresText) {
    EXPECT_EQ(failuresText({QStringLiteral("a.jpg")}), QStringLiteral("Failed: a.jpg"));
    EXPECT_EQ(failuresText({QStringLiteral("a.jpg"), QStringLiteral("b.nef")}),
              QStringLiteral("2 files failed: a.jpg, b.nef"));
    EXPECT_EQ(runStartText(1), QStringLiteral("Converting 1 file"));
}

// Closing a window during its run hands the view model to the keeper: the rest of the batch still
// converts, and the keeper reports when the last run has ended.
TEST(RunKeeper, ClosedWindowFinishesItsBatch) {
    auto gate = std::make_shared<GateBackend>();
    RunKeeper keeper;
    QSignalSpy ended(&keeper, &RunKeeper::allRunsEnded);
    auto f = std::make_unique<WindowFixture>(gate, &keeper);
    addThroughDialog(*f, {f->scratch / "a.jpg", f->scratch / "b.jpg"});
    ConversionViewModel& model = f->window->viewModel();
    QPointer<ConversionViewModel> vm(&model);
    model.startConversion();
    ASSERT_TRUE(waitUntil([&] { return model.isConverting() && gate->started() > 0; }, kUiWait));
    f->window.reset();
    ASSERT_FALSE(vm.isNull());
    EXPECT_EQ(keeper.activeRuns(), 1);

    gate->openAll();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, kUiWait));
    EXPECT_EQ(gate->started(), 2);  // the second file was still started after the window closed
    EXPECT_EQ(keeper.activeRuns(), 0);
    ASSERT_TRUE(waitUntil([&] { return vm.isNull(); }, kUiWait));
}

TEST(RunKeeper, IdleModelGoesAtOnce) {
    RunKeeper keeper;
    QSignalSpy ended(&keeper, &RunKeeper::allRunsEnded);
    ConversionViewModelServices services;
    services.backend = std::make_shared<GateBackend>();
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "s.json");
    services.settings = &settings;
    QPointer<ConversionViewModel> vm(new ConversionViewModel(services));
    keeper.adopt(vm);
    EXPECT_EQ(keeper.activeRuns(), 0);
    ASSERT_TRUE(waitUntil([&] { return vm.isNull(); }, kUiWait));
    EXPECT_EQ(ended.count(), 0);
}

}  // namespace
}  // namespace ketro::testing
