/*
 * Turns the command line of a GUI start into a request and a list of locations. Options are
 * scanned first; the remaining arguments become absolute, normalised paths. Those paths then go
 * two ways, into error lines for the terminal and into the window's list. Both ways test each path
 * with the same readability check, so a path reported as unreadable is also left out of the
 * window.
 */
#include "app/start_arguments.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "model/printable_text.h"
#include "ui/drop_filter.h"
#include "ui/main_window.h"

namespace ketro {
namespace {

/// Zero when `path` can be read (a folder also listed), else the error.
int readError(const std::string& path) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(path, error);
    // A folder needs search permission as well as read permission to be listed, so a folder that
    // is readable but not searchable counts as unreadable. If is_directory fails, the path is
    // checked as a plain file.
    return ::access(path.c_str(), folder ? R_OK | X_OK : R_OK) == 0 ? 0 : errno;
}

}  // namespace

StartRequest startRequest(int argc, char** argv) {
    // Only arguments before "--" are checked, so "ketroconvert -- --help" treats --help as a file
    // name and prints no help; whichever of --help, -h or --version comes first decides the
    // request.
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
        // Empty arguments are always dropped. Dash arguments are dropped only before "--", so an
        // unknown option such as -x is silently ignored rather than opened.
        if (argument.empty() || (!optionsEnded && argument.front() == '-')) {
            continue;
        }
        std::error_code error;
        // If absolute() fails, the argument is kept as given. lexically_normal then folds, for
        // example, "./a/../b.jpg" run from /tmp into "/tmp/b.jpg".
        std::filesystem::path path = std::filesystem::absolute(argument, error);
        if (error) {
            path = argument;
        }
        locations << QString::fromStdString(path.lexically_normal().string());
    }
    return locations;
}

std::string unreadableLocationLines(const QStringList& locations) {
    std::string lines;
    for (const QString& location : locations) {
        const std::string path = location.toStdString();
        if (const int error = readError(path); error != 0) {
            // The name escaped: a control character in it never reaches the terminal as such.
            lines += "ketroconvert: cannot open " + printableText(path) + ": " + std::strerror(error) + "\n";
        }
    }
    return lines;
}

void addStartLocations(MainWindow& window, const QStringList& locations) {
    std::vector<std::filesystem::path> given;
    given.reserve(static_cast<std::size_t>(locations.size()));
    for (const QString& location : locations) {
        // What cannot be read would only fail at Convert: it is not listed.
        if (readError(location.toStdString()) == 0) {
            given.emplace_back(location.toStdString());
        }
    }
    // Readable paths are filtered as dropped ones would be, and only a non-empty result is passed
    // to addURLsLater.
    std::vector<std::filesystem::path> accepted = acceptDroppedLocations(given);
    if (!accepted.empty()) {
        window.addURLsLater(std::move(accepted));
    }
}

}  // namespace ketro
