#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/conversion_backend.h"
#include "settings/user_settings.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"
#include "ui/desktop_services.h"
#include "ui/main_window.h"
#include "ui/run_keeper.h"

namespace ketro::testing {

/// How the window tests wait for the event loop; windows closed meanwhile are deleted.
inline const EventLoopWait kUiWait{.timeoutMs = 240000, .runDeferredDeletes = true};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The room a push button's style leaves for its text, with or without the focus: a focus frame
/// that takes it from the text cuts the text's first and last letters.
inline QRect textRoom(QPushButton* button, bool focused) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.state.setFlag(QStyle::State_HasFocus, focused);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

/// A small real PNG or JPEG (by extension) of `width` x `height`.
inline void writeImage(const std::filesystem::path& path, int width = 64, int height = 48) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    const std::string ext = path.extension().string();
    const char* format = (ext == ".png" || ext == ".PNG") ? "PNG" : "JPEG";
    image.save(QString::fromStdString(path.string()), format);
}

/// The dialog the tests answer: the next chooseFiles/chooseFolder call gets `next` (or nothing when
/// `cancel` is set, like a cancelled dialog).
class FakeFileChooser final : public FileChooser {
  public:
    void chooseFiles(QWidget* /*parent*/, const QString& filter,
                     std::function<void(std::vector<std::filesystem::path>)> accepted) override {
        lastFilter = filter;
        ++calls;
        if (!cancel) {
            accepted(next);
        }
    }
    void chooseFolder(QWidget* /*parent*/,
                      std::function<void(std::vector<std::filesystem::path>)> accepted) override {
        ++calls;
        if (!cancel) {
            accepted(next);
        }
    }
    std::vector<std::filesystem::path> next;
    bool cancel = false;
    QString lastFilter;
    int calls = 0;
};

class FakeMessages final : public MessagePresenter {
  public:
    void showInformation(QWidget* /*parent*/, const QString& title, const QString& text) override {
        shown.emplace_back(title, text);
    }
    std::vector<std::pair<QString, QString>> shown;
};

class NoUrls final : public UrlOpener {
  public:
    void open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

/// A backend whose conversions wait until the test opens the gate for them (one at a time, in list
/// order, or all),
/// then report the file as written to "<source>.out". Thumbnails and sizes are absent. Shut down on
/// destruction so no worker thread stays blocked.
class GateBackend final : public ConversionBackend {
  public:
    ~GateBackend() override { openAll(); }

    WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                         const std::optional<std::string>& /*relativePath*/,
                         const ConversionSnapshot& /*snapshot*/, const CancelFlag& cancelFlag) override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        // One opening lets the earliest waiting file through: results reach the window in list order.
        changed_.wait(
            lock, [&] { return allOpen_ || (permits_ > 0 && index == nextThrough_) || cancelFlag.isSet(); });
        if (cancelFlag.isSet()) {
            return WorkerResult::cancelled(index);
        }
        if (!allOpen_) {
            --permits_;
        }
        nextThrough_ = std::max(nextThrough_, index + 1);
        changed_.notify_all();
        return WorkerResult::written(index, source.string() + ".out");
    }
    ThumbnailHandle thumbnail(const std::filesystem::path& /*path*/, int /*maxSize*/) override {
        return nullptr;
    }
    std::optional<PixelSize> pixelSize(const std::filesystem::path& /*path*/) override {
        return std::nullopt;
    }

    void openOne() {
        std::lock_guard lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex_);
        allOpen_ = true;
        changed_.notify_all();
    }
    [[nodiscard]] int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = 0;
    int started_ = 0;
    /// The file the next opening lets through.
    std::int64_t nextThrough_ = 0;
    bool allOpen_ = false;
};

/// A main window over `backend` with settings and dialogs of the test's own.
struct WindowFixture {
    explicit WindowFixture(std::shared_ptr<ConversionBackend> backendIn = std::make_shared<GateBackend>(),
                           RunKeeper* keeper = nullptr,
                           std::function<std::unique_ptr<CameraDetectionService>()> cameraDetection = {})
        : backend(std::move(backendIn)) {
        MainWindowServices services;
        services.cameraDetection = std::move(cameraDetection);
        services.backend = backend;
        services.settings = &settings;
        services.desktop = DesktopServices{files, messages, urls};
        services.runKeeper = keeper;
        window = std::make_unique<MainWindow>(std::move(services));
    }
    ~WindowFixture() {
        window.reset();
        if (auto gate = std::dynamic_pointer_cast<GateBackend>(backend)) {
            gate->openAll();  // no worker may stay blocked after the test
        }
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::shared_ptr<ConversionBackend> backend;
    std::shared_ptr<FakeFileChooser> files = std::make_shared<FakeFileChooser>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    std::shared_ptr<NoUrls> urls = std::make_shared<NoUrls>();
    std::unique_ptr<MainWindow> window;
};

}  // namespace ketro::testing
