#include "app/start_arguments.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ui/drop_filter.h"
#include "ui/main_window.h"

namespace ketro {
namespace {

constexpr std::string_view kNoDisplay =
    "ketroconvert: no display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

StartRequest startRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            return StartRequest::help;
        }
        if (argument == "--version") {
            return StartRequest::version;
        }
    }
    return StartRequest::run;
}

std::string_view applicationUsageText() {
    return "Usage: ketroconvert [FILE|FOLDER ...]\n"
           "       ketroconvert action <action> [options] [--] [FILE...]\n"
           "       ketroconvert action --list\n"
           "\n"
           "Opens a window whose list holds the images and folders given; a running\n"
           "ketroconvert opens the new window itself.\n"
           "\n"
           "Options:\n"
           "  --help       show this help\n"
           "  --version    show version\n";
}

QStringList startLocations(int argc, char** argv) {
    QStringList locations;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument.empty() || (!optionsEnded && argument.front() == '-')) {
            continue;
        }
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(argument, error);
        if (error) {
            path = argument;
        }
        locations << QString::fromStdString(path.lexically_normal().string());
    }
    return locations;
}

void addStartLocations(MainWindow& window, const QStringList& locations) {
    std::vector<std::filesystem::path> given;
    given.reserve(static_cast<std::size_t>(locations.size()));
    for (const QString& location : locations) {
        given.emplace_back(location.toStdString());
    }
    std::vector<std::filesystem::path> accepted = acceptDroppedLocations(given);
    if (!accepted.empty()) {
        window.addURLsLater(std::move(accepted));
    }
}

std::string_view missingDisplayLine() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0') {
        const std::string_view chosen(platform);
        if (chosen.starts_with("xcb") && !chosen.starts_with("xcb;") && !isSet("DISPLAY")) {
            return kNoDisplay;
        }
        if (!chosen.starts_with("xcb") && !chosen.starts_with("wayland")) {
            return {};
        }
    }
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
        return {};
    }
    return kNoDisplay;
}

}  // namespace ketro
