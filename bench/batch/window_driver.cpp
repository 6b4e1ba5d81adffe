// Times one batch in the application's window as a user runs it, for bench/batch/run-peers.sh: the
// real main window over the real conversion pipeline, the files added through "Add Files", the
// output settings chosen, then Convert pressed once the thumbnails are in. Prints one line,
//   WALL CPU FAULTS
// the seconds from the press of Convert to the last output written and "Done", the process's CPU
// seconds (user + system) and minor page faults over the same span. Exits non-zero when a file
// failed or the run did not end.
//
// Usage: ketro_window_bench OUTPUT_FOLDER [--format F] [--quality Q] [--lossless] [--profile srgb]
//                           FILE...
// The options are the command-line program's, so that both sides of a case convert alike. Links the
// programs' malloc, as the application does.

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleFactory>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_manager.h"
#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "presets/preset_store.h"
#include "settings/user_settings.h"
#include "ui/add_files_actions.h"
#include "ui/main_window.h"
#include "window_driver_support.h"

namespace {

namespace fs = std::filesystem;
using ketro::bench::FixedChooser;
using ketro::bench::waitUntil;

struct Options {
    fs::path output;
    std::optional<ketro::OutputFormat> format;
    std::optional<double> quality;
    bool lossless = false;
    bool srgb = false;
    std::vector<fs::path> files;
};

std::optional<ketro::OutputFormat> formatNamed(const std::string& name) {
    using ketro::OutputFormat;
    if (name == "jpeg" || name == "jpg") {
        return OutputFormat::jpeg;
    }
    if (name == "webp") {
        return OutputFormat::webp;
    }
    if (name == "jxl") {
        return OutputFormat::jxl;
    }
    if (name == "png") {
        return OutputFormat::png;
    }
    return std::nullopt;
}

std::optional<Options> parse(int argc, char** argv) {
    if (argc < 3) {
        return std::nullopt;
    }
    Options options;
    options.output = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--format" && hasValue) {
            options.format = formatNamed(argv[++i]);
            if (!options.format) {
                return std::nullopt;
            }
        } else if (argument == "--quality" && hasValue) {
            options.quality = std::stod(argv[++i]);
        } else if (argument == "--lossless") {
            options.lossless = true;
        } else if (argument == "--profile" && hasValue && std::strcmp(argv[i + 1], "srgb") == 0) {
            options.srgb = true;
            ++i;
        } else if (argument.starts_with("--")) {
            return std::nullopt;
        } else {
            options.files.emplace_back(argument);
        }
    }
    return options.files.empty() ? std::nullopt : std::optional(std::move(options));
}

struct Usage {
    double cpuSeconds = 0;
    long minorFaults = 0;
};

Usage usageNow() {
    rusage usage{};
    (void)::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: %s OUTPUT_FOLDER [--format F] [--quality Q] [--lossless] [--profile srgb] FILE...\n",
            argv[0]);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Ketro Convert"));

    ketro::PresetStore presets(ketro::UserSettings::standard(), [](const std::string&) { return false; });
    auto chooser = std::make_shared<FixedChooser>(options->files);
    ketro::ApplicationServices services;
    services.presets = &presets;
    services.backend = std::make_shared<ketro::PipelineBackend>();
    services.desktop = ketro::standardDesktopServices();
    services.desktop.files = chooser;
    ketro::WindowManager windows(std::move(services));
    ketro::MainWindow* window = windows.openMainWindow();
    window->resize(1240, 880);
    ketro::ConversionViewModel& vm = window->viewModel();

    const std::size_t count = options->files.size();
    window->addFilesActions().addFilesAction()->trigger();
    const bool queued = waitUntil(
        [&vm, count] {
            if (vm.isAddingFiles() || vm.items().size() != count) {
                return false;
            }
            for (const ketro::ConversionItem& item : vm.items()) {
                if (!item.thumbnail) {
                    return false;
                }
            }
            return true;
        },
        120000);
    if (!queued) {
        std::fprintf(stderr, "the files were not queued with their thumbnails\n");
        return 1;
    }
    if (options->format) {
        vm.setSelectedFormat(*options->format);
    }
    if (options->quality) {
        vm.setJpegQuality(*options->quality);
    }
    vm.setLossless(options->lossless);
    if (options->srgb) {
        vm.setColorProfile(ketro::OutputColorProfile::sRGB);
    }
    vm.setOutputFolder(options->output);
    // The format follow-up and the last thumbnail reads settle before the timed span.
    (void)waitUntil([&vm] { return !vm.isLoadingImageSize(); }, 10000);
    QElapsedTimer settle;
    settle.start();
    (void)waitUntil([&settle] { return settle.elapsed() > 500; }, 1000);

    auto* convert = window->findChild<QAbstractButton*>(QStringLiteral("convertButton"));
    if (convert == nullptr || !convert->isEnabled()) {
        std::fprintf(stderr, "Convert is not available\n");
        return 1;
    }
    // The run's end is taken when the model says so, not when this loop next looks.
    bool started = false;
    std::optional<std::chrono::steady_clock::time_point> end;
    std::optional<Usage> after;
    QObject::connect(&vm, &ketro::ConversionViewModel::isConvertingChanged, &vm, [&](bool converting) {
        if (converting) {
            started = true;
        } else if (started && !end) {
            end = std::chrono::steady_clock::now();
            after = usageNow();
        }
    });
    const Usage before = usageNow();
    const auto start = std::chrono::steady_clock::now();
    convert->click();
    const bool ended = waitUntil([&end] { return end.has_value(); }, 3600000);
    if (!ended) {
        std::fprintf(stderr, "the run did not end\n");
        return 1;
    }

    int done = 0;
    for (const ketro::ConversionItem& item : vm.items()) {
        if (item.status.kind() == ketro::ConversionStatus::Kind::done) {
            ++done;
        } else {
            std::fprintf(stderr, "not converted: %s: %s\n", item.sourceURL().filename().c_str(),
                         item.status.message().c_str());
        }
    }
    std::printf("%.4f %.2f %ld\n", std::chrono::duration<double>(*end - start).count(),
                after->cpuSeconds - before.cpuSeconds, after->minorFaults - before.minorFaults);
    return done == static_cast<int>(count) ? 0 : 1;
}
