// The batch list with many files: adds a folder of small images to a real main window, then runs the
// batch, and reports the longest stall of the GUI thread's event loop in each phase, the time until
// every row shows and until every thumbnail has arrived, and the memory the thumbnails take.
//
// Usage: ui_list_bench [--count N] [--keep FOLDER]   (QT_QPA_PLATFORM=offscreen when no display)

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "ui/file_list_view.h"
#include "ui/main_window.h"

namespace {

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// Longest gap between two ticks of a 5 ms timer, minus the interval: how long the event loop
/// could not run; with the processor time the GUI thread used in that gap, which tells work on
/// the GUI thread from a thread waiting for a processor on a loaded machine.
class StallMeter {
  public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (last_ >= 0 && now - last_ - 5'000'000 > longestNs_) {
                longestNs_ = now - last_ - 5'000'000;
                longestCpuNs_ = cpu - lastCpu_;
            }
            last_ = now;
            lastCpu_ = cpu;
        });
        clock_.start();
    }
    void start() {
        longestNs_ = 0;
        longestCpuNs_ = 0;
        last_ = -1;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        return static_cast<double>(longestNs_) / 1e6;
    }
    /// The GUI thread's processor time in the longest gap of the last measurement.
    [[nodiscard]] double longestCpuMs() const { return static_cast<double>(longestCpuNs_) / 1e6; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 lastCpu_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestCpuNs_ = 0;
};

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void spinUntil(const std::function<bool()>& done, ketro::FileListView* list) {
    QElapsedTimer scroll;
    scroll.start();
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (list != nullptr && scroll.elapsed() > 100) {
            // Keep rows painting while the work goes on, as a user scrolling through the list.
            QScrollBar* bar = list->verticalScrollBar();
            bar->setValue(bar->value() + bar->pageStep() <= bar->maximum() ? bar->value() + bar->pageStep()
                                                                           : 0);
            scroll.restart();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10000;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::stoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            keep = argv[++i];
        }
    }
    QApplication application(argc, argv);
    const std::filesystem::path root =
        keep.empty() ? std::filesystem::temp_directory_path() / ("ketro-ui-bench-" + std::to_string(getpid()))
                     : std::filesystem::path(keep);
    const std::filesystem::path folder = root / "photos";
    const std::filesystem::path out = root / "out";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(out);
    int existing = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++existing;
    }
    if (existing != count) {
        std::printf("writing %d images of 320x213 ...\n", count);
        QImage image(320, 213, QImage::Format_RGB32);
        for (int i = 0; i < count; ++i) {
            image.fill(QColor::fromHsv(i % 360, 160, 200));
            image.save(QString::fromStdString((folder / ("img" + std::to_string(i) + ".jpg")).string()),
                       "JPEG", 85);
        }
    }

    ketro::UserSettings settings(root / "settings.json");
    ketro::MainWindowServices services;
    services.backend = std::make_shared<ketro::PipelineBackend>();
    services.settings = &settings;
    services.desktop = ketro::standardDesktopServices();
    ketro::MainWindow window(services);
    window.show();
    QApplication::processEvents();
    ketro::ConversionViewModel& vm = window.viewModel();
    vm.setOutputFolder(out);
    const double baseMiB = residentMiB();

    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    window.addURLsLater({folder});
    spinUntil([&] { return static_cast<int>(vm.items().size()) == count; }, nullptr);
    const double rowsMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const auto allThumbnails = [&] {
        for (const ketro::ConversionItem& item : vm.items()) {
            if (!item.thumbnail) {
                return false;
            }
        }
        return true;
    };
    QElapsedTimer check;
    check.start();
    spinUntil([&] { return check.elapsed() > 200 && (check.restart(), allThumbnails()); }, window.fileList());
    const double thumbsMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double addStallMs = meter.stopMs();
    const double addStallCpuMs = meter.longestCpuMs();
    const double thumbMiB = residentMiB() - baseMiB;

    meter.start();
    clock.restart();
    vm.startConversion();
    spinUntil([&] { return vm.isConverting(); }, nullptr);
    spinUntil([&] { return !vm.isConverting(); }, window.fileList());
    const double runMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double runStallMs = meter.stopMs();
    const double runStallCpuMs = meter.longestCpuMs();

    std::printf("files                         %d\n", count);
    std::printf("all rows shown after          %.0f ms (folder walked off the GUI thread)\n", rowsMs);
    std::printf("all thumbnails after          %.0f ms\n", thumbsMs);
    std::printf("longest GUI stall, adding     %.1f ms (GUI thread busy %.1f ms of it)\n", addStallMs,
                addStallCpuMs);
    std::printf("memory growth with thumbnails %.1f MiB\n", thumbMiB);
    std::printf("batch run                     %.0f ms\n", runMs);
    std::printf("longest GUI stall, batch      %.1f ms (GUI thread busy %.1f ms of it)\n", runStallMs,
                runStallCpuMs);
    if (keep.empty()) {
        std::filesystem::remove_all(root);
    }
    return 0;
}
