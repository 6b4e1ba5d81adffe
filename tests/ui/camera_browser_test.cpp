/*
 * Tests the camera and card browser, from its list model up to the main window. The fixture gives
 * each test a scratch folder, a thumbnail disk cache inside it and a shared in-memory thumbnail
 * cache cleared before and after. `cameraService` wraps the fixture's fake camera in an import
 * service whose temporary and keep folders are redirected into the scratch folder. Most tests push
 * files into that service, drive a `CameraBrowserModel` or `CameraBrowserView` through clicks,
 * keys and filter changes, then release downloads one at a time with `answerDownload`. Because
 * downloads, thumbnails and batch list updates arrive through queued work, tests use `waitUntil`
 * or `drain` before checking what the user would see.
 */
#include "ui/camera_browser_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "camera/camera_detection_service.h"
#include "camera/fake_camera.h"
#include "camera/thumbnail_disk_cache.h"
#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "support/qt_path.h"
#include "ui/camera_source_banner_view.h"
#include "ui/segmented_control.h"
#include "ui_test_support.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::drain;
using testing::FakeCameraDevice;
using testing::fileItem;
using testing::kUiWait;
using testing::pathOf;
using testing::solid;
using testing::waitUntil;

using testing::qpath;

// Keeps the files' order, so comparing with a QStringList checks both which files are listed and
// their order.
QStringList namesOf(const CameraFileList& files) {
    QStringList names;
    for (const CameraFile& file : files) {
        names.append(file.name);
    }
    return names;
}

// The members are declared in the order the tests need: the scratch folder comes first, so it
// exists before the disk cache opens its database inside it and is removed only after the cache is
// destroyed.
class CameraBrowserTest : public ::testing::Test {
  protected:
    // The disk cache sits in an optional so it can be built here from options that point into this
    // test's own folder.
    CameraBrowserTest() {
        ThumbnailDiskCache::Options options;
        options.databasePath = folder.path() / "thumbnails.db";
        options.policy = [] { return std::optional<QString>("forever"); };
        cache.emplace(std::move(options));
        // The memory cache is reached through a static accessor and outlives each test, so it is
        // cleared first; otherwise thumbnails stored by an earlier test would appear here at once
        // and hide what this test checks.
        CameraImportService::memoryCache().clear();
        // The temporary and keep folders must exist before `cameraService` points each import
        // service at them.
        fs::create_directories(folder / "tmp");
        fs::create_directories(folder / "keep");
    }
    ~CameraBrowserTest() override {
        // Pending queued work is run before the shared memory cache is cleared, so that nothing
        // arriving late puts a thumbnail back for the next test.
        drain();
        CameraImportService::memoryCache().clear();
    }

    // Builds a PTP source named "Body" over the fixture's fake device, with thumbnail keys taken
    // from the device's port and that name, so keys built the same way in a test match the ones
    // the service uses.
    std::shared_ptr<CameraImportService> cameraService(const CameraItemList& items) {
        CameraSource source{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device};
        auto service = std::make_shared<CameraImportService>(
            source, ThumbnailKeys::forCamera(device->port(), "Body"), *cache);
        // Imports then write into the scratch folder; the import tests look for their results
        // under "keep".
        service->setFoldersForTesting(qpath(folder / "tmp"), qpath(folder / "keep"));
        // With no items the service never receives a file list, which leaves a view in its loading
        // state (the file area test relies on this).
        if (!items.isEmpty()) {
            service->updateFiles(items);
        }
        return service;
    }

    /// Ids of the listed files with these names.
    static QList<QUuid> idsOf(const CameraImportService& service, const QStringList& names) {
        // Follows the service's own file order; names missing from the service are skipped, and a
        // name listed twice yields both ids.
        QList<QUuid> ids;
        for (const CameraFile& file : service.files()) {
            if (names.contains(file.name)) {
                ids.append(file.id);
            }
        }
        return ids;
    }

    testing::ScratchFolder folder;
    std::optional<ThumbnailDiskCache> cache;
    // Starts with an empty catalogue: tests give the service their files through `cameraService`,
    // not through the device.
    std::shared_ptr<FakeCameraDevice> device =
        std::make_shared<FakeCameraDevice>("Body", "usb:001,002", CameraItemList{});
};

// Eleven files, one for each extension the filters must sort, with the case mixed. The
// expectations below show that the filter ignores case ("a.NEF", "d.JPEG") and that HEIC, PNG,
// WebP, AVIF and TIFF appear only under "all".
const CameraItemList kMixed{fileItem("a.NEF"),  fileItem("b.cr3"),  fileItem("c.jpg"),  fileItem("d.JPEG"),
                            fileItem("e.heic"), fileItem("f.png"),  fileItem("g.webp"), fileItem("h.avif"),
                            fileItem("i.tif"),  fileItem("j.tiff"), fileItem("k.dng")};

TEST_F(CameraBrowserTest, FiltersListRawOrJpegOrEverything) {
    // A plain model, with no view, over the service.
    CameraBrowserModel model(cameraService(kMixed));
    const std::vector<std::pair<CameraBrowserModel::FileFilter, QStringList>> cases{
        {CameraBrowserModel::FileFilter::all,
         {"a.NEF", "b.cr3", "c.jpg", "d.JPEG", "e.heic", "f.png", "g.webp", "h.avif", "i.tif", "j.tiff",
          "k.dng"}},
        {CameraBrowserModel::FileFilter::raw, {"a.NEF", "b.cr3", "k.dng"}},
        {CameraBrowserModel::FileFilter::jpeg, {"c.jpg", "d.JPEG"}},
    };
    // Each filter is applied in turn on the same model, so every case also checks that switching
    // away from the previous filter leaves nothing of it behind.
    for (const auto& [filter, expected] : cases) {
        model.setFilter(filter);
        EXPECT_EQ(namesOf(model.filteredFiles()), expected)
            << CameraBrowserModel::filterLabel(filter).toStdString();
        // The model's rows are exactly the filtered files, so a view shows what `filteredFiles`
        // returns.
        EXPECT_EQ(model.rowCount(), expected.size());
    }
}

TEST_F(CameraBrowserTest, SizeAndDetailsTexts) {
    // From 1,048,576 bytes (one MiB) the size is shown in MB with one decimal: 25,165,824 is 24 ×
    // 1,048,576, so "24.0 MB". One byte less stays in KB, rounded: 1,048,575 / 1024 = 1023.999, so
    // "1024 KB". 1536 bytes is 1.5 KB and shows as "2 KB", and 0 shows as "0 KB".
    const std::vector<std::pair<qint64, QString>> cases{
        {1'048'576, "1.0 MB"}, {1'048'575, "1024 KB"}, {0, "0 KB"}, {25'165'824, "24.0 MB"}, {1536, "2 KB"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(CameraBrowserModel::fileSizeText(bytes), text) << bytes;
    }
    CameraFile nef;
    // Written in lower case, and expected back in upper case.
    nef.fileExtension = "nef";
    nef.fileSize = 1'048'575;
    EXPECT_EQ(CameraBrowserModel::detailsText(nef), QString::fromUtf8("NEF \u00B7 1024 KB"));
    // With a reason set, the reason takes the place of the size in the details.
    nef.notImportableReason = "its path is longer than the system allows (4909 bytes)";
    EXPECT_EQ(CameraBrowserModel::detailsText(nef),
              QString::fromUtf8("NEF \u00B7 cannot be imported: its path is longer than the system allows "
                                "(4909 bytes)"));
}

// Selections hidden by the filter stay selected, are counted and are imported.
TEST_F(CameraBrowserTest, HiddenSelectionsAreCountedAndImported) {
    auto service = cameraService(kMixed);
    CameraBrowserModel model(service);
    // Two JPEG files are chosen while every file is listed, and are then hidden by switching to
    // RAW.
    for (const QUuid& id : idsOf(*service, {"c.jpg", "d.JPEG"})) {
        model.toggleSelection(id);
    }
    model.setFilter(CameraBrowserModel::FileFilter::raw);
    // None of the RAW rows now on show is chosen, yet the count and the import title below still
    // include the two hidden JPEGs.
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_FALSE(model.index(row).data(CameraBrowserModel::SelectedRole).toBool());
    }
    EXPECT_EQ(model.selectedCountText(), "2 selected");
    EXPECT_EQ(model.importTitle(), "Import 2 files");
    // Imports go one at a time: only the first chosen file in list order has been requested so
    // far, and the total counts both.
    model.startImport({});
    ASSERT_EQ(device->downloadRequests.size(), 1);  // one at a time
    EXPECT_EQ(service->importTotal(), 2);
    EXPECT_EQ(device->downloadRequests.at(0).item.name, "c.jpg");
}

TEST_F(CameraBrowserTest, SelectAllSelectsExactlyTheListedFilesAndComparesSets) {
    auto service =
        cameraService({fileItem("1.nef"), fileItem("2.nef"), fileItem("3.nef"), fileItem("4.nef"),
                       fileItem("5.nef"), fileItem("x.jpg"), fileItem("y.jpg"), fileItem("z.jpg")});
    CameraBrowserModel model(service);
    // Two JPEGs are chosen before the RAW filter hides them.
    for (const QUuid& id : idsOf(*service, {"x.jpg", "y.jpg"})) {
        model.toggleSelection(id);
    }
    model.setFilter(CameraBrowserModel::FileFilter::raw);
    // The JPEGs chosen out of sight do not make the five listed RAW files count as all selected.
    EXPECT_EQ(model.selectAllTitle(), "Select All");
    // Select All replaces the selection with the listed files; it does not add to it.
    model.toggleSelectAll();
    const QList<QUuid> raws = idsOf(*service, {"1.nef", "2.nef", "3.nef", "4.nef", "5.nef"});
    EXPECT_EQ(model.selectedIDs(), QSet<QUuid>(raws.begin(), raws.end()));  // the JPEG files dropped
    EXPECT_EQ(model.selectAllTitle(), "Deselect All");
    // When every listed file is chosen, the same toggle empties the whole selection, hidden files
    // included.
    model.toggleSelectAll();
    EXPECT_TRUE(model.selectedIDs().isEmpty());

    // Three selected, then a filter listing three other files: equal counts, different sets.
    for (const QUuid& id : idsOf(*service, {"1.nef", "2.nef", "3.nef"})) {
        model.toggleSelection(id);
    }
    // Three files chosen and three listed is not enough for "Deselect All": the title compares the
    // two sets, not their sizes.
    model.setFilter(CameraBrowserModel::FileFilter::jpeg);
    EXPECT_EQ(model.selectAllTitle(), "Select All");
    model.toggleSelectAll();
    const QList<QUuid> jpegs = idsOf(*service, {"x.jpg", "y.jpg", "z.jpg"});
    EXPECT_EQ(model.selectedIDs(), QSet<QUuid>(jpegs.begin(), jpegs.end()));

    // Every listed file selected plus a hidden one: still "Deselect All", and it clears everything.
    model.setFilter(CameraBrowserModel::FileFilter::all);
    // Only the three JPEGs are chosen at this point, out of eight listed, so the toggle chooses
    // all eight.
    model.toggleSelectAll();
    model.setFilter(CameraBrowserModel::FileFilter::jpeg);
    // The five RAW files stay chosen while hidden, and the three listed JPEGs are all chosen, so
    // the title offers to deselect.
    EXPECT_EQ(model.selectedIDs().size(), 8);
    EXPECT_EQ(model.selectAllTitle(), "Deselect All");
}

TEST_F(CameraBrowserTest, ImportButtonTitleAndEnabledState) {
    auto service = cameraService(kMixed);
    // The view gets no hand-off callback; this test never imports.
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    const QList<QUuid> ids = idsOf(*service, {"a.NEF", "b.cr3", "c.jpg"});
    // Each case gives a count of chosen files, the button title expected for it, and whether the
    // button should be enabled. The count is put in the title as it stands, including "1 files";
    // with nothing chosen the button shows no number and is disabled.
    const std::vector<std::tuple<int, QString, bool>> cases{
        {0, "Import files", false}, {1, "Import 1 files", true}, {3, "Import 3 files", true}};
    for (const auto& [count, title, enabled] : cases) {
        // Each case starts from no selection: every file still chosen is toggled off before the
        // case chooses its own.
        for (const QUuid& id : view.model().selectedIDs()) {
            view.model().toggleSelection(id);
        }
        for (int i = 0; i < count; ++i) {
            view.model().toggleSelection(ids.at(i));
        }
        EXPECT_EQ(view.importButton()->text(), title);
        EXPECT_EQ(view.importButton()->isEnabled(), enabled);
        EXPECT_EQ(view.selectionLabel()->text(), QStringLiteral("%1 selected").arg(count));
        // The focus frame leaves the title the room it has without the focus.
        EXPECT_EQ(testing::textRoom(view.importButton(), true),
                  testing::textRoom(view.importButton(), false));
    }
}

TEST_F(CameraBrowserTest, FileAreaFollowsLoadingFilterAndViewMode) {
    // An empty list of items, so the service has reported no files yet.
    auto service = cameraService({});
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    view.show();
    EXPECT_EQ(view.titleLabel()->text(), "Body");
    // Until the service reports files, the loading page is shown.
    EXPECT_EQ(view.currentArea(), view.loadingPage());
    EXPECT_EQ(view.selectionLabel()->text(), "0 selected");
    EXPECT_FALSE(view.importButton()->isEnabled());

    // The first file list switches the view from the loading page to the list.
    service->updateFiles({fileItem("a.jpg"), fileItem("b.jpg")});
    EXPECT_EQ(view.currentArea(), view.listView());
    view.model().toggleSelection(service->files().at(0).id);
    view.filterControl()->activated(1);  // RAW: nothing listed
    EXPECT_EQ(view.currentArea(), view.emptyLabel());
    EXPECT_EQ(view.emptyLabel()->text(), "No files found");
    EXPECT_EQ(view.selectionLabel()->text(), "1 selected");
    // Back to the first segment, which lists every file, before the view mode changes.
    view.filterControl()->activated(0);
    view.viewModeControl()->activated(1);
    EXPECT_EQ(view.currentArea(), view.gridView());
    // Switching to the grid keeps both the chosen file and the filter the list had.
    EXPECT_EQ(view.model().selectedIDs().size(), 1);  // switching keeps the selection
    EXPECT_EQ(view.model().filter(), CameraBrowserModel::FileFilter::all);
}

// A click on a row or a cell toggles its file, once.
TEST_F(CameraBrowserTest, ClicksToggleFilesInListAndGrid) {
    auto service = cameraService({fileItem("a.jpg"), fileItem("b.jpg"), fileItem("c.jpg")});
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The same clicks are made in the list and in the grid, since each view mode has its own view.
    for (QListView* area : {view.listView(), view.gridView()}) {
        view.viewModeControl()->activated(area == view.gridView() ? 1 : 0);
        // The switch is handled first, so the area has laid out its rows before `visualRect` is
        // asked where row 1 is.
        QApplication::processEvents();
        const QRect second = area->visualRect(view.model().index(1));
        ASSERT_TRUE(second.isValid());
        QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, second.center());
        EXPECT_EQ(view.model().selectedIDs(), QSet<QUuid>{service->files().at(1).id});
        // A second click on the same point lets the file go again, which shows that one click
        // toggles exactly once.
        QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, second.center());
        EXPECT_TRUE(view.model().selectedIDs().isEmpty());
    }
}

TEST_F(CameraBrowserTest, ControlAToggleSelectAllInsideTheSheetOnly) {
    auto service = cameraService({fileItem("a.jpg"), fileItem("b.jpg")});
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    // A window of the same application, used to show that the sheet's Ctrl+A does not take over
    // other windows.
    QLineEdit outside;  // another window of the application
    outside.show();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.listView()->setFocus();

    // A without Control neither chooses nor clears.
    QTest::keyClick(view.listView(), Qt::Key_A);
    EXPECT_TRUE(view.model().selectedIDs().isEmpty());
    // Control with Shift or Alt added still toggles all, so the shortcut only looks for Control
    // being held.
    const std::vector<Qt::KeyboardModifiers> withControl{
        Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier};
    for (const Qt::KeyboardModifiers modifiers : withControl) {
        QTest::keyClick(view.listView(), Qt::Key_A, modifiers);
        EXPECT_EQ(view.model().selectedIDs().size(), 2);
        QTest::keyClick(view.listView(), Qt::Key_A, modifiers);
        EXPECT_TRUE(view.model().selectedIDs().isEmpty());
    }
    outside.setText("text");
    // Sent to the other window: the sheet's selection does not change, and the line edit selects
    // its own text.
    QTest::keyClick(&outside, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(view.model().selectedIDs().isEmpty());
    EXPECT_EQ(outside.selectedText(), "text");  // the other window's own select-all ran
}

// While an import runs neither Escape nor the close button closes the sheet; its end hands the
// files on, closes the sheet and only then removes the temporary folder.
TEST_F(CameraBrowserTest, ImportBlocksClosingAndHandsFilesOnAtItsEnd) {
    auto service = cameraService({fileItem("a.jpg"), fileItem("b.jpg"), fileItem("c.jpg")});
    std::vector<std::vector<fs::path>> handed;
    QStringList failed;
    // Records each hand-off: the locations of the files that were imported and the files that
    // failed, each with its reason.
    auto* view = new CameraBrowserView(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service,
        [&handed, &failed](std::vector<fs::path> locations, const QStringList& failures) {
            handed.push_back(std::move(locations));
            failed = failures;
        });
    // The sheet deletes itself when it closes, so the guard becomes null once the import has ended
    // and the sheet has gone.
    QPointer<CameraBrowserView> guard(view);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    for (const QUuid& id : idsOf(*service, {"a.jpg", "c.jpg"})) {
        view->model().toggleSelection(id);
    }
    // Two of the three files are chosen, so the progress counts to two.
    QTest::mouseClick(view->importButton(), Qt::LeftButton);
    ASSERT_TRUE(view->showsProgress());
    EXPECT_EQ(view->progressLabel()->text(), QString::fromUtf8("Importing 0 of 2…"));
    // The import's temporary folder exists once the import starts; its path is kept to check when
    // it is removed.
    ASSERT_TRUE(service->tempDir().has_value());
    const QString temp = *service->tempDir();

    QTest::keyClick(view, Qt::Key_Escape);
    // `close()` refuses during an import and returns false.
    EXPECT_FALSE(view->close());
    EXPECT_TRUE(view->isVisible());

    // The first file's download completes with the bytes "first".
    device->answerDownload("first");
    ASSERT_TRUE(waitUntil([&] { return service->importDone() == 1; }, kUiWait));
    EXPECT_EQ(view->progressLabel()->text(), QString::fromUtf8("Importing 1 of 2…"));
    // One of two files done puts the bar at 500.
    EXPECT_EQ(view->progressBar()->value(), 500);
    // The temporary folder outlives each download until the whole import ends.
    EXPECT_TRUE(QDir(temp).exists());
    // The second download fails; the import ends with one file and one failure.
    device->answerDownload({}, "unplugged");  // a failed file is left out
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }, kUiWait));
    ASSERT_EQ(handed.size(), 1U);
    ASSERT_EQ(handed.at(0).size(), 1U);
    // The imported file gets the "KetroConvert_" prefix in the keep folder.
    EXPECT_EQ(handed.at(0).at(0), folder / "keep" / "KetroConvert_a.jpg");
    EXPECT_EQ(failed, QStringList{"c.jpg: unplugged"});  // named to the user, never only counted
    // The temporary folder is gone only after the hand-off and the sheet's closing.
    EXPECT_FALSE(QDir(temp).exists());
}

// A sheet destroyed with its window during an import: the import still ends, hands nothing to the
// gone sheet, and only then loses its temporary folder (which held the file being downloaded).
TEST_F(CameraBrowserTest, SheetDestroyedMidImportLeavesTheFolderToTheImportsEnd) {
    auto service = cameraService({fileItem("a.jpg")});
    bool handed = false;
    // Held by a unique_ptr so the test can destroy the sheet while its import is still running.
    auto view = std::make_unique<CameraBrowserView>(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service,
        [&handed](std::vector<fs::path>, const QStringList&) { handed = true; });
    view->model().toggleSelection(service->files().at(0).id);
    // Starts the import directly, with no click, since the sheet is never shown.
    view->startImport();
    ASSERT_TRUE(service->tempDir().has_value());
    const QString temp = *service->tempDir();
    // The sheet is destroyed while the download is still outstanding.
    view.reset();
    std::weak_ptr<CameraImportService> watch = service;
    service.reset();  // the window's detection service went with the window
    // The test has dropped its own reference, yet the service is still alive: something other than
    // the test holds it while the import runs.
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(QDir(temp).exists());
    // The outstanding download completes after the sheet is gone.
    device->answerDownload("bytes");
    // Even with no sheet, the import ends and removes its temporary folder.
    ASSERT_TRUE(waitUntil([&] { return !QDir(temp).exists(); }, kUiWait));
    EXPECT_FALSE(handed);
    // The downloaded file is still kept, though nobody receives it.
    EXPECT_TRUE(fs::exists(folder / "keep" / "KetroConvert_a.jpg"));
    // Once the import has ended, the last reference goes and the service is freed.
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }, kUiWait));
}

TEST_F(CameraBrowserTest, CancelHandsNothingOnAndRemovesTheTemporaryFolder) {
    auto service = cameraService({fileItem("a.jpg")});
    // A finished import's folder, left behind by an earlier presentation.
    fs::create_directories(folder / "tmp" / "KetroImport_old");
    {
        // A model alone runs one import whose only download fails, which leaves a temporary folder
        // behind on the service for the next sheet.
        CameraBrowserModel previous(service);
        previous.toggleSelection(service->files().at(0).id);
        previous.startImport({});
        device->answerDownload({}, "failed");
    }
    ASSERT_TRUE(service->tempDir().has_value());
    ASSERT_TRUE(QDir(*service->tempDir()).exists());
    bool handed = false;
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service,
        [&handed](std::vector<fs::path>, const QStringList&) { handed = true; });
    view.show();
    // The cancel button hides the sheet, hands nothing on and removes the folder that the earlier
    // import left.
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(handed);
    EXPECT_FALSE(QDir(*service->tempDir()).exists());
}

// Thumbnails are asked for only for files that come on screen: rows never shown stay without one.
TEST_F(CameraBrowserTest, ThumbnailsLoadOnlyForRowsOnScreen) {
    CameraItemList items;
    for (int i = 0; i < 200; ++i) {
        // The number is padded to four digits (7 becomes "IMG_0007"), so sorting by name keeps the
        // numeric order and row i holds file i. Each file also gets its own size, 1000 + i.
        items.append(fileItem(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), 1000 + i));
    }
    const ThumbnailKeys keys = ThumbnailKeys::forCamera(device->port(), "Body");
    for (const CameraItem& item : items) {
        // Every file already has a picture in the disk cache, so any row that asks gets one
        // quickly. Rows that stay empty therefore show that nothing was asked for them.
        cache->store(keys.diskKey(item.devicePath(), item.size), solid(Qt::red));
    }
    // Lets the cache's stores finish before the service starts looking them up.
    drain();
    auto service = cameraService(items);
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(waitUntil([&] { return !service->files().at(0).thumbnail.isNull(); }, kUiWait));
    drain();
    // The last file was never on screen, so it has no thumbnail even though the cache holds one.
    EXPECT_TRUE(service->files().at(199).thumbnail.isNull());
    const int shown = view.model().thumbnailRequests();
    // Only the rows that fit in the shown window asked for thumbnails: at least one and fewer than
    // 30 of the 200.
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 30);
    // Jumping to the end shows the last rows without passing through the middle of the list.
    view.listView()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return !service->files().at(199).thumbnail.isNull(); }, kUiWait));
    // The middle row was skipped by the jump, so it still has no thumbnail.
    EXPECT_TRUE(service->files().at(100).thumbnail.isNull());
}

// A thumbnail arriving repaints its own row only: no reset and no re-read of the list, the
// arrivals of one turn announced as the fewest row ranges, and a file listed twice under one key
// takes the picture in its first row only.
TEST_F(CameraBrowserTest, ThumbnailArrivalsChangeOnlyTheirOwnRows) {
    CameraItemList items;
    for (int i = 0; i < 8; ++i) {
        // Each file gets its own size (100 + i), which is part of its thumbnail key below.
        items.append(fileItem(QStringLiteral("IMG_%1.JPG").arg(i), 100 + i));
    }
    items.append(fileItem("RAW_0.NEF", 50));
    // Two files with the same name and size share one thumbnail key.
    items.append(fileItem("TWIN.JPG", 60));
    items.append(fileItem("TWIN.JPG", 60));
    auto service = cameraService(items);  // sorted by name: IMG_0..IMG_7, RAW_0.NEF, TWIN.JPG twice
    const ThumbnailKeys& keys = service->keys();
    CameraBrowserModel model(service);
    ASSERT_EQ(model.rowCount(), 11);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy listChanges(service.get(), &CameraImportService::filesChanged);
    // Collects the first and last row of each dataChanged seen since the last call, then clears
    // the spy so that later calls see only new ones.
    const auto rangesOf = [&] {
        QList<std::pair<int, int>> ranges;
        for (const QList<QVariant>& args : std::as_const(changes)) {
            ranges.append({args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row()});
        }
        changes.clear();
        return ranges;
    };
    const auto thumbnailAt = [&](int row) {
        return model.data(model.index(row), CameraBrowserModel::ThumbnailRole).value<QImage>();
    };

    // Arrivals out of order: rows 3, 2 and 4 are neighbours, and after draining they must be
    // announced together as one range from 2 to 4, while row 7 is a range of its own.
    for (const int i : {3, 2, 7, 4}) {
        service->thumbnailReceived(keys.memoryKey(pathOf(QStringLiteral("IMG_%1.JPG").arg(i)), 100 + i),
                                   solid(Qt::red));
    }
    // The key shared by both TWIN.JPG files: only the first of their rows, row 9, takes the
    // picture.
    service->thumbnailReceived(keys.memoryKey(pathOf("TWIN.JPG"), 60), solid(Qt::blue));
    drain();
    EXPECT_EQ(rangesOf(), (QList<std::pair<int, int>>{{2, 4}, {7, 7}, {9, 9}}));
    EXPECT_EQ(resets.count(), 0);
    // The service's file list itself did not change, so no full re-read of the list was announced.
    EXPECT_EQ(listChanges.count(), 0);
    EXPECT_EQ(thumbnailAt(4).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(thumbnailAt(5).isNull());
    EXPECT_EQ(thumbnailAt(9).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(thumbnailAt(10).isNull());

    // A thumbnail from memory for a listed file (via the request of its row) and one for a file the
    // filter hides: only the listed row is announced, at its row under the filter.
    model.setFilter(CameraBrowserModel::FileFilter::jpeg);
    changes.clear();
    // Placed directly in the memory cache, so showing row 6 finds the picture there without
    // waiting for a load.
    CameraImportService::memoryCache().insert(keys.memoryKey(pathOf("IMG_6.JPG"), 106), solid(Qt::green));
    model.rowShown(6);
    // A thumbnail for the hidden RAW file: it has no row under this filter, so nothing is
    // announced for it.
    service->thumbnailReceived(keys.memoryKey(pathOf("RAW_0.NEF"), 50), solid(Qt::green));
    drain();
    EXPECT_EQ(rangesOf(), (QList<std::pair<int, int>>{{6, 6}}));
    EXPECT_EQ(thumbnailAt(6).pixelColor(0, 0), QColor(Qt::green));
    // The single reset comes from `setFilter`; neither thumbnail caused one.
    EXPECT_EQ(resets.count(), 1);  // the filter change only
    EXPECT_EQ(listChanges.count(), 0);
}

/// The rows of `model` whose files are chosen, in order.
QList<int> chosenRows(const CameraBrowserModel& model) {
    // Checks every listed row against the model's set of chosen ids, so files chosen but hidden by
    // the filter are not counted here.
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.selectedIDs().contains(model.fileAt(row).id)) {
            rows.append(row);
        }
    }
    return rows;
}

// Waits until the window is the active one, so that the key clicks sent to it are handled as typed
// by the user.
void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }, kUiWait));
}

// Without a mouse: the arrows move between files, Space (also with Control) toggles one, Shift with
// a move chooses the files passed, Ctrl+A toggles all; the footer follows. The same in the grid.
TEST_F(CameraBrowserTest, KeyboardChoosesSingleFiles) {
    auto service = cameraService({fileItem("a.jpg"), fileItem("b.jpg"), fileItem("c.jpg"), fileItem("d.jpg"),
                                  fileItem("e.jpg"), fileItem("f.jpg")});
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    showActive(view);
    // A key, its modifiers, and the rows that must be chosen after it.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<int> chosen;
    };
    // Gives the area keyboard focus, as the Tab key does, then types each step and checks the
    // chosen rows and the footer's count after each. The step's index is printed if a check fails.
    const auto walk = [&](QListView* area, const std::vector<Step>& steps) {
        area->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(area->hasFocus());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            QTest::keyClick(area, step.key, step.modifiers);
            EXPECT_EQ(chosenRows(view.model()), step.chosen)
                << area->objectName().toStdString() << " step " << i;
            EXPECT_EQ(view.selectionLabel()->text(), QStringLiteral("%1 selected").arg(step.chosen.size()));
        }
    };
    // No modifier keys held.
    const Qt::KeyboardModifiers none;
    // The arrow keys move the current row without choosing. Space and Control+Space toggle the
    // current row. Shift with a move chooses the rows passed: from row 2, Shift+Down chooses 2 and
    // 3. Ctrl+A chooses all and then none. Shift+End from row 3 chooses 3 to 5 and nothing else.
    walk(view.listView(), {
                              {Qt::Key_Space, none, {0}},
                              {Qt::Key_Down, none, {0}},
                              {Qt::Key_Space, none, {0, 1}},
                              {Qt::Key_Space, none, {0}},
                              {Qt::Key_Space, Qt::ControlModifier, {0, 1}},
                              {Qt::Key_Down, none, {0, 1}},
                              {Qt::Key_Down, Qt::ShiftModifier, {0, 1, 2, 3}},
                              {Qt::Key_Down, Qt::ShiftModifier, {0, 1, 2, 3, 4}},
                              {Qt::Key_Up, none, {0, 1, 2, 3, 4}},
                              {Qt::Key_Space, none, {0, 1, 2, 4}},
                              {Qt::Key_A, Qt::ControlModifier, {0, 1, 2, 3, 4, 5}},
                              {Qt::Key_A, Qt::ControlModifier, {}},
                              {Qt::Key_End, Qt::ShiftModifier, {3, 4, 5}},
                          });
    // The grid takes over with the choices the list ended with, {3, 4, 5}.
    view.viewModeControl()->activated(1);
    QApplication::processEvents();
    // Home moves to the first cell without choosing it, and Right moves by one cell. Shift+Right
    // from cell 1 chooses cell 2, which completes all six.
    walk(view.gridView(), {
                              {Qt::Key_Home, none, {3, 4, 5}},
                              {Qt::Key_Space, none, {0, 3, 4, 5}},
                              {Qt::Key_Right, none, {0, 3, 4, 5}},
                              {Qt::Key_Space, none, {0, 1, 3, 4, 5}},
                              {Qt::Key_Right, Qt::ShiftModifier, {0, 1, 2, 3, 4, 5}},
                          });
    // The footer follows the keyboard too: all six files are counted in the import title.
    EXPECT_EQ(view.importButton()->text(), "Import 6 files");
}

// To assistive technology each row says what it is and whether it is chosen, the list which rows
// are chosen, and a row's toggle action chooses it or lets it go.
TEST_F(CameraBrowserTest, RowsReportWhetherTheyAreChosen) {
    auto service = cameraService({fileItem("a.jpg"), fileItem("b.jpg"), fileItem("c.nef", 2'097'152)});
    // a.jpg's thumbnail arrives before the view opens, so its row reads "preview" while c.nef's
    // reads "loading preview". The key uses size 1000, which is a.jpg's size here, as its "1 KB"
    // shows.
    service->thumbnailReceived(service->keys().memoryKey(pathOf("a.jpg"), 1000), solid(Qt::red));
    drain();
    CameraBrowserView view(
        CameraSource{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, device}, service, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.listView());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_FALSE(list->text(QAccessible::Name).isEmpty());
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    const auto cell = [&](int row) { return table->cellAt(row, 0); };
    // Rows whose cells report themselves as selected; it also checks that the table's own count of
    // selected cells agrees.
    const auto chosenCells = [&] {
        QList<int> rows;
        for (int row = 0; row < view.model().rowCount(); ++row) {
            if (cell(row)->state().selected) {
                rows.append(row);
            }
        }
        EXPECT_EQ(table->selectedCellCount(), rows.size());
        return rows;
    };
    // The row's name is the file's name, its details and the state of its preview. c.nef's
    // 2,097,152 bytes is exactly 2 MiB, shown as "2.0 MB".
    EXPECT_EQ(cell(0)->text(QAccessible::Name), QString::fromUtf8("a.jpg, JPG \u00B7 1 KB, preview"));
    EXPECT_EQ(cell(2)->text(QAccessible::Name),
              QString::fromUtf8("c.nef, NEF \u00B7 2.0 MB, loading preview"));
    EXPECT_TRUE(cell(0)->state().selectable);
    EXPECT_TRUE(cell(0)->state().multiSelectable);

    const QRect second = view.listView()->visualRect(view.model().index(1));
    // A click on row 1 chooses its file, and assistive technology then sees that cell as selected.
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chosenCells(), QList<int>{1});
    // The footer's Select All is reported row by row as well.
    view.selectAllButton()->click();
    EXPECT_EQ(chosenCells(), (QList<int>{0, 1, 2}));

    // The toggle action on an already chosen cell lets its file go; the same action again chooses
    // it.
    QAccessibleActionInterface* action = cell(2)->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chosenRows(view.model()), (QList<int>{0, 1}));
    EXPECT_EQ(chosenCells(), (QList<int>{0, 1}));
    EXPECT_EQ(view.selectionLabel()->text(), "2 selected");
    cell(2)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(view.selectionLabel()->text(), "3 selected");

    // Chosen files hidden by the filter stay chosen, and come back chosen in the views' selection,
    // which is what the rows report.
    QItemSelectionModel& selection = *view.listView()->selectionModel();
    // Under RAW only c.nef is listed, so the views' selection holds one index, while the model
    // still counts three chosen files.
    view.filterControl()->activated(1);  // RAW
    EXPECT_EQ(selection.selectedIndexes().size(), 1);
    view.filterControl()->activated(0);
    // Back to all: the two hidden JPEGs come back selected in the views' selection too.
    EXPECT_EQ(selection.selectedIndexes().size(), 3);
    // The list and the grid share one selection model, so both report the same choices.
    EXPECT_EQ(view.gridView()->selectionModel(), &selection);

    CameraFile unreadable;
    unreadable.name = "x.jpg";
    unreadable.fileExtension = "jpg";
    unreadable.notImportableReason = "no permission";
    // A file that cannot be imported has its reason in place of the size, and "no preview" in
    // place of a loading state.
    EXPECT_EQ(CameraBrowserModel::accessibleText(unreadable),
              QString::fromUtf8("x.jpg, JPG \u00B7 cannot be imported: no permission, no preview"));
}

TEST(CameraSourceBanner, LookFollowsKindAndPrefetch) {
    struct Case {
        CameraSource::SourceType type;
        bool preloading;
        QString symbol;
        QString subtitle;
        bool spinner;
    };
    // A card's banner never shows a spinner, even while preloading. A camera's banner shows one
    // only while preloading, and then says it is loading previews instead of offering to browse.
    const std::vector<Case> cases{
        {CameraSource::SourceType::volume, false, "sdcard", "Click to browse DCIM", false},
        {CameraSource::SourceType::volume, true, "sdcard", "Click to browse DCIM", false},
        {CameraSource::SourceType::ptp, false, "camera", "Click to browse camera files", false},
        {CameraSource::SourceType::ptp, true, "camera", QString::fromUtf8("Loading previews…"), true},
    };
    for (const Case& c : cases) {
        int taps = 0;
        // Built without a device; the callback counts clicks.
        CameraSourceBannerView banner(CameraSource{QUuid::createUuid(), "EOS R5", c.type, {}, {}},
                                      c.preloading, [&taps] { ++taps; });
        banner.resize(300, 60);
        banner.show();
        EXPECT_EQ(banner.title(), "EOS R5");
        EXPECT_EQ(banner.symbolName(), c.symbol);
        EXPECT_EQ(banner.subtitle(), c.subtitle);
        // A reader hears the subtitle as the banner's description, after the source's name.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&banner);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), "EOS R5");
        EXPECT_EQ(accessible->text(QAccessible::Description), c.subtitle);
        EXPECT_EQ(banner.showsSpinner(), c.spinner);
        QTest::mouseClick(&banner, Qt::LeftButton);  // clickable also while prefetching
        EXPECT_EQ(taps, 1);
    }
}

// The window's own detection: a card shows a banner while the list is empty, its click opens the
// browser over the card's files, and the imported files land in the batch list; a chosen file
// that another program removed meanwhile is named to the user instead.
TEST_F(CameraBrowserTest, CardBannerOpensBrowserAndImportsIntoTheBatch) {
    // A fake volume monitor and a fake camera browser, so the window's detection service sees only
    // the card this test mounts.
    testing::FakeVolumeMonitor volumes;
    testing::FakeCameraBrowser cameras;
    const fs::path card = folder / "card";
    // Three pictures on the card: two JPEGs and one PNG.
    testing::writeImage(card / "DCIM" / "100TEST" / "A.JPG");
    testing::writeImage(card / "DCIM" / "100TEST" / "B.JPG");
    testing::writeImage(card / "DCIM" / "100TEST" / "C.PNG");
    testing::WindowFixture fixture(std::make_shared<testing::GateBackend>(), nullptr, [&] {
        return std::make_unique<CameraDetectionService>(volumes, cameras, *cache);
    });
    MainWindow& window = *fixture.window;
    window.show();
    EXPECT_TRUE(window.cameraBanners().isEmpty());
    volumes.mount(qpath(card));
    // Mounting is noticed through queued work, so the test waits for the banner.
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().size() == 1; }, kUiWait));
    CameraSourceBannerView* banner = window.cameraBanners().at(0);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->subtitle(), "Click to browse DCIM");

    QTest::mouseClick(banner, Qt::LeftButton);
    CameraBrowserView* browser = window.cameraBrowser();
    ASSERT_NE(browser, nullptr);
    // The browser reads the card's DCIM folder after it opens, so the test waits for its three
    // files.
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 3; }, kUiWait));
    // Under JPEG, Select All chooses only A.JPG and B.JPG.
    browser->filterControl()->activated(2);  // JPEG
    browser->selectAllButton()->click();
    EXPECT_EQ(browser->importButton()->text(), "Import 2 files");
    // Removed by "another program" after it was chosen and before the import.
    fs::remove(card / "DCIM" / "100TEST" / "B.JPG");
    browser->importButton()->click();
    // The sheet closes once it has handed the files on.
    ASSERT_TRUE(waitUntil([&] { return window.cameraBrowser() == nullptr; }, kUiWait));
    // The batch list walks what it is handed on a thread of its own.
    ASSERT_TRUE(waitUntil([&] { return !window.viewModel().items().empty(); }, kUiWait));
    drain();
    // Only A.JPG reached the batch list.
    ASSERT_EQ(window.viewModel().items().size(), 1U);
    // The missing file is reported in one message, with its name and the reason.
    ASSERT_EQ(fixture.messages->shown.size(), 1U);
    EXPECT_EQ(fixture.messages->shown.at(0).second,
              "These files could not be imported:\nB.JPG: no longer on the card");
    EXPECT_FALSE(banner->isVisible());  // the list is not empty anymore
}

// A card unmounted while its browser is open: the sheet says so, and nothing of it is imported.
TEST_F(CameraBrowserTest, UnmountedCardIsReportedAndNothingOfItImported) {
    testing::FakeVolumeMonitor volumes;
    testing::FakeCameraBrowser cameras;
    const fs::path card = folder / "card";
    testing::writeImage(card / "DCIM" / "100TEST" / "A.JPG");
    testing::writeImage(card / "DCIM" / "100TEST" / "B.JPG");
    testing::WindowFixture fixture(std::make_shared<testing::GateBackend>(), nullptr, [&] {
        return std::make_unique<CameraDetectionService>(volumes, cameras, *cache);
    });
    MainWindow& window = *fixture.window;
    window.show();
    volumes.mount(qpath(card));
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().size() == 1; }, kUiWait));
    // Opens the browser over the card's two files.
    QTest::mouseClick(window.cameraBanners().at(0), Qt::LeftButton);
    CameraBrowserView* browser = window.cameraBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 2; }, kUiWait));
    browser->selectAllButton()->click();
    // Both files are chosen and the button is enabled, just before the card disappears.
    ASSERT_TRUE(browser->importButton()->isEnabled());

    // The card's files go first and the volume is then reported unmounted, as when a card is
    // pulled out.
    fs::remove_all(card);
    volumes.unmount(qpath(card));
    // Its banner goes away with it.
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().isEmpty(); }, kUiWait));
    EXPECT_EQ(browser->currentArea(), browser->cardRemovedLabel());
    EXPECT_EQ(browser->cardRemovedLabel()->text(),
              "The card was removed. Its files can no longer be imported.");
    // Importing and Select All are disabled, so nothing can be chosen or imported from a card that
    // is gone.
    EXPECT_FALSE(browser->importButton()->isEnabled());
    EXPECT_FALSE(browser->selectAllButton()->isEnabled());
    // A click on the disabled button has no effect: nothing is imported and the sheet stays open.
    QTest::mouseClick(browser->importButton(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(window.viewModel().items().empty());
    ASSERT_EQ(window.cameraBrowser(), browser);
    // Cancel is still possible and closes the sheet, leaving the batch list empty.
    QTest::mouseClick(browser->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window.cameraBrowser(), nullptr);
    EXPECT_TRUE(window.viewModel().items().empty());
}

// A card's previews come from the conversion pipeline's thumbnail maker, as the batch list's do:
// a RAW file gets its picture, which Qt's own readers cannot make. A file whose picture cannot be
// read then says "no preview" rather than "loading preview" for as long as the sheet is open.
TEST_F(CameraBrowserTest, CardPreviewsComeFromThePipeline) {
    testing::FakeVolumeMonitor volumes;
    testing::FakeCameraBrowser cameras;
    const fs::path card = folder / "card";
    fs::create_directories(card / "DCIM" / "100TEST");
    // A real RAW file from the test fixtures, whose picture only the pipeline can produce.
    fs::copy_file(fs::path(KETRO_TEST_FIXTURES_DIR) / "raw" / "nikon-coolscan-iv-ed.nef",
                  card / "DCIM" / "100TEST" / "SCAN.NEF");
    // A ".JPG" holding text: no reader can make a picture of it.
    testing::writeText(card / "DCIM" / "100TEST" / "BAD.JPG", "not a picture");
    // The window runs the real conversion pipeline, which also makes the card's thumbnails.
    testing::WindowFixture fixture(std::make_shared<PipelineBackend>(), nullptr, [&] {
        return std::make_unique<CameraDetectionService>(volumes, cameras, *cache);
    });
    MainWindow& window = *fixture.window;
    window.show();
    volumes.mount(qpath(card));
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().size() == 1; }, kUiWait));
    QTest::mouseClick(window.cameraBanners().at(0), Qt::LeftButton);
    CameraBrowserView* browser = window.cameraBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 2; }, kUiWait));
    // Sorted by name, BAD.JPG comes before SCAN.NEF.
    const QModelIndex bad = browser->model().index(0);
    const QModelIndex scan = browser->model().index(1);
    ASSERT_EQ(bad.data(CameraBrowserModel::NameRole).toString(), "BAD.JPG");
    // Before any row has asked for its picture, the unreadable file still reads as loading.
    EXPECT_TRUE(bad.data(Qt::AccessibleTextRole).toString().endsWith(", loading preview"));
    // The rows are marked as shown directly, so both thumbnails are requested without depending on
    // what happens to be on screen.
    browser->model().rowShown(0);
    browser->model().rowShown(1);
    const auto thumbnail = [&] { return scan.data(CameraBrowserModel::ThumbnailRole).value<QImage>(); };
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each check first runs queued work, since the pipeline's results arrive that way.
            drain();
            return !thumbnail().isNull() &&
                   bad.data(Qt::AccessibleTextRole).toString().endsWith(", no preview");
        },
        kUiWait))
        << bad.data(Qt::AccessibleTextRole).toString().toStdString();
    // The RAW file's picture is scaled down to fit within the local thumbnail size.
    EXPECT_LE(std::max(thumbnail().width(), thumbnail().height()), CameraImportService::kLocalThumbnailSize);
    EXPECT_TRUE(scan.data(Qt::AccessibleTextRole).toString().endsWith(", preview"));
    // The failed file gets no picture, only the "no preview" wording.
    EXPECT_TRUE(bad.data(CameraBrowserModel::ThumbnailRole).value<QImage>().isNull());  // the spinner stays
    // The sheet is closed, its queued work run and the shared cache emptied before the fixture's
    // teardown.
    browser->reject();
    drain();
    CameraImportService::memoryCache().clear();
}

// A camera file that could not be imported is named to the user, with the reason, once the sheet
// has handed the others on.
TEST_F(CameraBrowserTest, FailedCameraFilesAreNamedToTheUser) {
    testing::FakeVolumeMonitor volumes;
    testing::FakeCameraBrowser cameras;
    // A camera with two files, on a port other than the fixture's device.
    auto camera = std::make_shared<FakeCameraDevice>("EOS", "usb:001,007",
                                                     CameraItemList{fileItem("A.JPG"), fileItem("B.JPG")});
    testing::WindowFixture fixture(std::make_shared<testing::GateBackend>(), nullptr, [&] {
        return std::make_unique<CameraDetectionService>(volumes, cameras, *cache);
    });
    MainWindow& window = *fixture.window;
    window.show();
    // Plugging it in makes its banner appear once detection has seen it.
    cameras.plug(camera);
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().size() == 1; }, kUiWait));
    // The session is opened and the catalogue completed before the banner is clicked, so the
    // browser can list both files.
    camera->openSession();
    camera->completeCatalogue();
    QTest::mouseClick(window.cameraBanners().at(0), Qt::LeftButton);
    CameraBrowserView* browser = window.cameraBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 2; }, kUiWait));
    // The detection service's own import service for this camera, which is redirected into the
    // scratch folder before the import starts.
    auto service = window.cameraDetection()->importService(window.cameraBanners().at(0)->source());
    ASSERT_TRUE(service);
    service->setFoldersForTesting(qpath(folder / "tmp"), qpath(folder / "keep"));
    browser->selectAllButton()->click();
    browser->importButton()->click();
    // Downloads are requested one at a time: the second request arrives only after the first has
    // been answered.
    ASSERT_TRUE(waitUntil([&] { return camera->downloadRequests.size() == 1; }, kUiWait));
    camera->answerDownload("a");
    ASSERT_TRUE(waitUntil([&] { return camera->downloadRequests.size() == 2; }, kUiWait));
    camera->answerDownload({}, "PTP I/O error");
    // The batch list receives the one file that downloaded.
    ASSERT_TRUE(waitUntil([&] { return window.viewModel().items().size() == 1; }, kUiWait));
    ASSERT_EQ(fixture.messages->shown.size(), 1U);
    // The failure is reported by file name, with the camera's own reason.
    EXPECT_EQ(fixture.messages->shown.at(0).second,
              "These files could not be imported:\nB.JPG: PTP I/O error");
    drain();
    CameraImportService::memoryCache().clear();
}

}  // namespace
}  // namespace ketro
