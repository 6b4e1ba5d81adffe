// Drives the application's real window code under an X server and saves screenshots of the states a
// user sees: the empty window, a queued list, a finished batch (light and dark palettes) and the
// window with its inspector, then the preset bar (dark and light), the preset library and its editor
// sheet (light and dark), thirteen kinds of files queued at the default and minimum sizes with and
// without the inspector, the auxiliary windows, the output profile browser, and the camera side: a
// memory card's and a camera's banners, and the browser sheet over a camera on libgphoto2's
// directory driver (list and grid, light; grid, dark); and the buttons whose focus frame a style
// sheet draws, each with the focus, side by side (main window and browser sheet, light and dark).
// Usage: ketro_ui_screenshots OUTPUT_FOLDER OUTPUT_FILES_FOLDER FILE...

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/application_icon.h"
#include "app/window_manager.h"
#include "camera/camera_detection_service.h"
#include "camera/camera_dispatch.h"
#include "camera/exif_thumbnail_jpeg.h"
#include "camera/gphoto_camera_browser.h"
#include "camera/thumbnail_disk_cache.h"
#include "camera/volume_monitor.h"
#include "codecs/cmyk/bundled_press_profile.h"
#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "presets/preset_store.h"
#include "settings/settings_keys.h"
#include "settings/user_settings.h"
#include "ui/add_files_actions.h"
#include "ui/camera_browser_view.h"
#include "ui/camera_source_banner_view.h"
#include "ui/cmyk_profile_browser_view.h"
#include "ui/convert_bar.h"
#include "ui/file_list_header.h"
#include "ui/format_card.h"
#include "ui/preset_chip.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"

namespace {

/// Answers the file dialog with the files given on the command line.
class ListedFiles final : public ketro::FileChooser {
  public:
    explicit ListedFiles(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
    void chooseFiles(QWidget* /*parent*/, const QString& /*filter*/,
                     std::function<void(std::vector<std::filesystem::path>)> accepted) override {
        accepted(files_);
    }
    void chooseFolder(QWidget* /*parent*/,
                      std::function<void(std::vector<std::filesystem::path>)> /*accepted*/) override {}

  private:
    std::vector<std::filesystem::path> files_;
};

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

bool save(QWidget& window, const std::filesystem::path& folder, const char* name) {
    settle(300);
    const bool ok = window.grab().save(QString::fromStdString((folder / name).string()));
    std::printf("%s %s\n", ok ? "saved" : "FAILED", (folder / name).c_str());
    return ok;
}

/// `buttons`, each given the focus in turn, photographed side by side in one picture: their focus
/// frames, and whether the frame leaves the text its room.
bool saveFocusFrames(const std::vector<QPushButton*>& buttons, const std::filesystem::path& folder,
                     const char* name) {
    std::vector<QPixmap> grabs;
    int width = 8;
    int height = 0;
    for (QPushButton* button : buttons) {
        button->window()->activateWindow();
        button->setFocus(Qt::TabFocusReason);
        settle(200);
        grabs.push_back(button->grab());
        width += grabs.back().width() + 8;
        height = std::max(height, grabs.back().height());
    }
    QPixmap picture(width, height + 16);
    picture.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&picture);
    int x = 8;
    for (const QPixmap& grab : grabs) {
        painter.drawPixmap(x, 8, grab);
        x += grab.width() + 8;
    }
    painter.end();
    const bool ok = picture.save(QString::fromStdString((folder / name).string()));
    std::printf("%s %s\n", ok ? "saved" : "FAILED", (folder / name).c_str());
    return ok;
}

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x7c, 0xf6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return p;
}

/// One memory card, mounted for the whole run.
class OneCard final : public ketro::VolumeMonitor {
  public:
    explicit OneCard(QString mountPoint) : mountPoint_(std::move(mountPoint)) {}
    [[nodiscard]] QStringList mountedVolumes() const override { return {mountPoint_}; }

  private:
    QString mountPoint_;
};

/// Files of a camera and a card made from the given photos: JPEGs with an Exif thumbnail, and the
/// RAW files among them under their own names.
void writeCameraFiles(const std::filesystem::path& dcim, const std::vector<std::filesystem::path>& files) {
    std::filesystem::create_directories(dcim);
    int number = 1;
    for (int round = 0; round < 3; ++round) {
        for (const std::filesystem::path& file : files) {
            const QImage photo(QString::fromStdString(file.string()));
            if (photo.isNull()) {
                continue;
            }
            const QImage small = photo.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QByteArray bytes =
                ketro::testing::jpegWithExifThumbnail(photo, ketro::testing::jpegOf(small));
            char name[32];
            std::snprintf(name, sizeof name, "DSC_%04d.JPG", number++);
            QFile out(QString::fromStdString((dcim / name).string()));
            if (out.open(QIODevice::WriteOnly)) {
                out.write(bytes);
            }
        }
    }
}

/// The camera side in a window of its own: banners, then the browser sheet over the camera.
bool cameraShots(const std::filesystem::path& shots, const std::filesystem::path& outputs,
                 const std::vector<std::filesystem::path>& files, const ketro::ApplicationServices& app) {
    const std::filesystem::path card = outputs / "camera-shots" / "EOS_DIGITAL";
    const std::filesystem::path camera = outputs / "camera-shots" / "camera";
    writeCameraFiles(card / "DCIM" / "100CANON", files);
    writeCameraFiles(camera / "DCIM" / "100NIKON", files);
    for (const char* raw : {"canon-550d-magiclantern-colorchart.dng", "nikon-coolscan-iv-ed.nef"}) {
        std::error_code ignored;
        std::filesystem::copy_file(std::filesystem::path("tests/fixtures/raw") / raw,
                                   camera / "DCIM" / "100NIKON" / raw, ignored);
    }
    ketro::ThumbnailDiskCache::Options options;
    options.databasePath = outputs / "camera-shots" / "thumbnails.db";
    options.policy = [] { return std::optional<QString>("forever"); };
    ketro::ThumbnailDiskCache cache(std::move(options));
    OneCard volumes(QString::fromStdString(card.string()));
    ketro::GphotoCameraBrowser cameras;

    ketro::UserSettings settings(outputs / "camera-shots" / "settings.json");
    ketro::MainWindowServices services;
    services.backend = app.backend;
    services.settings = &settings;
    services.desktop = app.desktop;
    services.cameraDetection = [&] {
        return std::make_unique<ketro::CameraDetectionService>(volumes, cameras, cache);
    };
    ketro::MainWindow window(std::move(services));
    window.resize(1240, 880);
    window.show();
    const QString port = QStringLiteral("disk:") + QString::fromStdString(camera.string());
    cameras.addPortForTesting(QStringLiteral("Directory Browse"), port);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 20000 &&
           (window.cameraBanners().size() < 2 || !window.cameraDetection()->isPreloading().isEmpty())) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    settle(2000);  // the prefetch of the camera's thumbnails
    bool ok = save(window, shots, "26-camera-banners.png");
    ketro::CameraSourceBannerView* cameraBanner = nullptr;
    for (ketro::CameraSourceBannerView* banner : window.cameraBanners()) {
        if (banner->source().type == ketro::CameraSource::SourceType::ptp) {
            cameraBanner = banner;
        }
    }
    if (cameraBanner == nullptr) {
        std::fprintf(stderr, "FAILED: no camera banner\n");
        return false;
    }
    cameraBanner->click();
    ketro::CameraBrowserView* browser = window.cameraBrowser();
    if (browser == nullptr) {
        std::fprintf(stderr, "FAILED: no camera browser\n");
        return false;
    }
    browser->resize(760, 560);
    settle(1500);
    for (int row : {1, 2, 4}) {
        browser->model().toggleSelection(
            browser->model().index(row).data(ketro::CameraBrowserModel::IdRole).toUuid());
    }
    ok = save(*browser, shots, "27-camera-browser-list.png") && ok;
    ok =
        saveFocusFrames({browser->importButton(), browser->cancelButton()}, shots, "35-import-focused.png") &&
        ok;
    QApplication::setPalette(darkPalette());
    ok = saveFocusFrames({browser->importButton(), browser->cancelButton()}, shots,
                         "36-import-focused-dark.png") &&
         ok;
    QApplication::setPalette(QApplication::style()->standardPalette());
    browser->model().setViewMode(ketro::CameraBrowserModel::ViewMode::grid);
    settle(800);
    ok = save(*browser, shots, "28-camera-browser-grid.png") && ok;
    QApplication::setPalette(darkPalette());
    settle(300);
    ok = save(*browser, shots, "29-camera-browser-grid-dark.png") && ok;
    QApplication::setPalette(QApplication::style()->standardPalette());
    browser->reject();
    window.cameraDetection()->stopAll();
    cameras.removePortForTesting(port);
    settle(500);
    ketro::cameraThreadPool().waitForDone();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER OUTPUT_FILES_FOLDER FILE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path shots = argv[1];
    const std::filesystem::path outputs = argv[2];
    std::vector<std::filesystem::path> files;
    for (int i = 3; i < argc; ++i) {
        files.emplace_back(argv[i]);
    }
    std::filesystem::create_directories(shots);
    std::filesystem::create_directories(outputs);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // The preset store keeps its state beside the screenshots' converted files, never in the user's
    // own settings.
    ketro::UserSettings presetSettings(outputs / "preset-settings.json");
    ketro::PresetStore presets(presetSettings, [](const std::string&) { return false; });

    ketro::ApplicationServices services;
    services.presets = &presets;
    services.backend = std::make_shared<ketro::PipelineBackend>();
    services.desktop = ketro::standardDesktopServices();
    services.desktop.files = std::make_shared<ListedFiles>(files);
    services.icon = ketro::applicationIcon();
    // Three profiles as if found in the system's colour folders, so that the browser shows its
    // installed section whatever this machine holds.
    const auto pressBytes = ketro::bundledSWOPProfileData();
    const std::filesystem::path installedPress = outputs / "installed-press.icc";
    std::ofstream(installedPress, std::ios::binary)
        .write(reinterpret_cast<const char*>(pressBytes.data()),
               static_cast<std::streamsize>(pressBytes.size()));
    services.installedProfiles = [installedPress] {
        return std::vector<ketro::InstalledCMYKProfile>{
            {"Coated FOGRA39 (ISO 12647-2:2004)", installedPress.string(), ketro::OutputProfileSpace::cmyk},
            {"Photo Paper Glossy \u2014 Inkjet", installedPress.string(), ketro::OutputProfileSpace::rgb},
            {"Uncoated FOGRA29 (ISO 12647-2:2004)", installedPress.string(),
             ketro::OutputProfileSpace::cmyk}};
    };
    ketro::ApplicationServices cameraServices;
    cameraServices.backend = services.backend;
    cameraServices.desktop = services.desktop;
    ketro::WindowManager windows(std::move(services));
    ketro::MainWindow* window = windows.openMainWindow();
    ketro::ConversionViewModel& vm = window->viewModel();
    vm.setOutputFolder(outputs);

    bool ok = save(*window, shots, "01-empty.png");
    window->addFilesActions().addFilesAction()->trigger();
    settle(2500);  // thumbnails
    ok = save(*window, shots, "02-queued.png") && ok;
    vm.startConversion();
    QElapsedTimer timer;
    timer.start();
    settle(50);
    while (vm.isConverting() && timer.elapsed() < 120000) {
        settle(50);
    }
    ok = save(*window, shots, "03-finished.png") && ok;
    const std::vector<QPushButton*> framed{window->fileListHeader()->addFilesButton(),
                                           window->convertBar()->clearAllButton(),
                                           window->convertBar()->convertButton()};
    ok = saveFocusFrames(framed, shots, "33-focus-frames.png") && ok;
    vm.setIsInspectorPresented(true);
    ok = save(*window, shots, "04-inspector.png") && ok;
    // The watermark inspector with every control shown, and the CMYK intent block of the format card.
    ketro::WatermarkSettings watermark = vm.watermarkSettings();
    watermark.isEnabled = true;
    watermark.mode = ketro::WatermarkMode::both;
    watermark.text = "© Ketro";
    vm.setWatermarkSettings(watermark);
    vm.setCmykProfileID("bundled.swop");
    vm.setColorProfile(ketro::OutputColorProfile::cmyk);
    settle(200);
    ok = save(*window, shots, "07-inspector-watermark-cmyk.png") && ok;
    vm.setIsInspectorPresented(false);
    QApplication::setPalette(darkPalette());
    ok = save(*window, shots, "05-finished-dark.png") && ok;
    ok = saveFocusFrames(framed, shots, "34-focus-frames-dark.png") && ok;
    vm.setIsInspectorPresented(true);
    settle(200);
    ok = save(*window, shots, "08-inspector-dark.png") && ok;
    vm.setIsInspectorPresented(false);
    vm.clearAll();
    ok = save(*window, shots, "06-empty-dark.png") && ok;

    // The preset bar over a JPEG queue with two pinned presets, "For Web" marked.
    std::vector<ketro::UserPreset> pinned;
    for (const char* name : {"Client proofs", "Archive TIFF"}) {
        ketro::UserPreset preset = ketro::PresetStore::makePreset(vm, name, "star");
        pinned.push_back(preset);
    }
    pinned.back().format = ketro::OutputFormat::tiff16;
    if (presets.setPresets(pinned)) {
        presets.save();
        for (const ketro::UserPreset& preset : pinned) {
            (void)presets.togglePin(preset.id);
        }
    }
    std::vector<std::filesystem::path> jpegs;
    for (const std::filesystem::path& file : files) {
        if (file.extension() == ".jpg") {
            jpegs.push_back(file);
        }
    }
    vm.addFiles(jpegs);
    settle(500);
    ketro::PresetsView* bar = window->presetsView();
    if (bar != nullptr && !bar->suggestionChips().empty()) {
        bar->suggestionChips().front()->click();
    }
    if (bar != nullptr) {
        ok = save(*bar, shots, "09-preset-bar-dark.png") && ok;
        QApplication::setPalette(QApplication::style()->standardPalette());
        ok = save(*bar, shots, "10-preset-bar-light.png") && ok;
    }
    // The "My Presets" library with a third, unpinned preset, then the editor sheet on the first
    // preset, in the light and the dark palette.
    if (bar != nullptr) {
        ketro::UserPreset web = ketro::PresetStore::makePreset(vm, "Web gallery", "globe");
        web.format = ketro::OutputFormat::webp;
        web.jpegQuality = 80;
        web.resizeEnabled = true;
        web.resizeLongEdge = 2048;
        std::vector<ketro::UserPreset> all = presets.presets();
        all.push_back(web);
        if (presets.setPresets(all)) {
            presets.save();
        }
        window->openPresetLibrary(bar->libraryButton());
        settle(200);
        if (ketro::PresetLibraryView* library = window->presetLibrary()) {
            ok = save(*library, shots, "22-preset-library-light.png") && ok;
            library->model().edit(presets.presets().front());
            settle(200);
            if (ketro::PresetEditorSheet* editor = library->editorSheet()) {
                ok = save(*editor, shots, "24-preset-editor-light.png") && ok;
                QApplication::setPalette(darkPalette());
                ok = save(*editor, shots, "25-preset-editor-dark.png") && ok;
                editor->reject();
            }
            QApplication::setPalette(darkPalette());
            ok = save(*library, shots, "23-preset-library-dark.png") && ok;
            library->close();
        }
    }
    // Two kinds, then thirteen kinds of files queued (the mixed-formats box) in the light palette, the
    // thirteen at the default and the minimum size, without and with the inspector. Each file is a sample
    // JPEG under another extension, so that the list shows thumbnails where the kind is read by content.
    QApplication::setPalette(QApplication::style()->standardPalette());
    if (!jpegs.empty()) {
        std::vector<std::filesystem::path> kinds;
        for (const char* extension : {"arw", "avif", "cr2", "heic", "heif", "jpeg", "jpg", "jxl", "nef",
                                      "png", "tif", "tiff", "webp"}) {
            kinds.push_back(outputs / "kinds" / (std::string("photo.") + extension));
            std::filesystem::create_directories(kinds.back().parent_path());
            std::filesystem::copy_file(jpegs.front(), kinds.back(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // Two kinds first: every entry fits, one text each.
        vm.clearAll();
        vm.addFiles(std::vector<std::filesystem::path>{kinds[2], kinds[6]});
        settle(1000);
        ok = save(*window, shots, "32-kinds-two.png") && ok;
        vm.clearAll();
        vm.addFiles(kinds);
        settle(1500);
        const std::pair<QSize, const char*> kindShots[] = {
            {ketro::MainWindow::kDefaultSize, "30-kinds-default.png"},
            {ketro::MainWindow::kMinimumSize, "31-kinds-minimum.png"},
        };
        for (const bool inspector : {false, true}) {
            for (const auto& [size, name] : kindShots) {
                vm.setIsInspectorPresented(false);
                window->resize(size);
                vm.setIsInspectorPresented(inspector);
                settle(300);
                std::string file = name;
                if (inspector) {
                    file.replace(file.size() - 4, 4, "-inspector.png");
                }
                std::printf("%s: window %dx%d, minimum %dx%d\n", file.c_str(), window->width(),
                            window->height(), window->minimumWidth(), window->minimumHeight());
                ok = save(*window, shots, file.c_str()) && ok;
            }
        }
        vm.setIsInspectorPresented(false);
        window->resize(ketro::MainWindow::kDefaultSize);
        vm.clearAll();
        vm.addFiles(jpegs);
        settle(500);
    }
    // The About, Help and Settings windows in the light palette; no update check reaches the network.
    QApplication::setPalette(QApplication::style()->standardPalette());
    ketro::UserSettings::standard().setBool(ketro::settings_keys::automaticallyCheckForUpdates, false);
    const std::pair<ketro::AuxiliaryWindowKind, const char*> auxiliary[] = {
        {ketro::AuxiliaryWindowKind::about, "11-about.png"},
        {ketro::AuxiliaryWindowKind::help, "12-help.png"},
        {ketro::AuxiliaryWindowKind::settings, "13-settings-cache.png"},
    };
    for (const auto& [kind, name] : auxiliary) {
        QWidget* shown = windows.showAuxiliaryWindow(kind);
        settle(300);
        ok = save(*shown, shots, name) && ok;
    }
    if (auto* tabs =
            windows.showAuxiliaryWindow(ketro::AuxiliaryWindowKind::settings)->findChild<QTabWidget*>()) {
        const char* names[] = {"14-settings-cli.png", "15-settings-updates.png"};
        for (int tab = 1; tab <= 2; ++tab) {
            tabs->setCurrentIndex(tab);
            settle(200);
            ok = save(*tabs->window(), shots, names[tab - 1]) && ok;
        }
    }
    // The output profile browser over the main window: the built-in and one imported profile (chosen),
    // three installed profiles, then in the dark palette with a refused import and a search.
    window->raise();
    vm.setSelectedFormat(ketro::OutputFormat::jpeg);
    window->formatCard()->showProfileBrowser();
    if (ketro::CMYKProfileBrowserView* sheet = window->formatCard()->profileBrowser()) {
        const std::filesystem::path press = outputs / "Press Proof.icc";
        std::ofstream(press, std::ios::binary)
            .write(reinterpret_cast<const char*>(pressBytes.data()),
                   static_cast<std::streamsize>(pressBytes.size()));
        sheet->model().importProfileFile(press);
        ok = save(*sheet, shots, "20-profile-browser.png") && ok;
        const std::filesystem::path notes = outputs / "notes.icc";
        std::ofstream(notes) << "not a profile";
        sheet->model().importProfileFile(notes);
        sheet->searchField()->setText(QStringLiteral("fogra"));
        QApplication::setPalette(darkPalette());
        ok = save(*sheet, shots, "21-profile-browser-dark.png") && ok;
    } else {
        ok = false;
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
    ok = cameraShots(shots, outputs, files, cameraServices) && ok;
    return ok ? 0 : 1;
}
