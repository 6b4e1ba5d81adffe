#pragma once

#include <QStringList>
#include <string>
#include <string_view>

namespace ketro {

class MainWindow;

/// What the application's command line asks for before any window exists.
enum class StartRequest {
    /// Open a window (with the files given, if any).
    run,
    /// "--help" or "-h": print the usage and end.
    help,
    /// "--version": print the version and end.
    version,
};

/// The request of `argc`/`argv` (the first "--help", "-h" or "--version" before a "--" decides).
/// Needs no display.
[[nodiscard]] StartRequest startRequest(int argc, char** argv);

/// The usage text printed by "--help", ending in a newline.
[[nodiscard]] std::string_view applicationUsageText();

/// The files and folders on the command line, as absolute paths against the current folder: every
/// argument but those beginning with "-" (what the toolkit has not taken of its own options) and
/// every one after a "--". Call after the toolkit's application object has taken its options from
/// `argv`.
[[nodiscard]] QStringList startLocations(int argc, char** argv);

/// One line for each of `locations` that cannot be read (missing, or without the permission to
/// read a file or list a folder), naming it and the reason; empty when every one can be read.
[[nodiscard]] std::string unreadableLocationLines(const QStringList& locations);

/// Hands `locations` to `window`'s list as dropped locations are handed to it: only those that can
/// be read and that the drop rule accepts (image and RAW extensions, existing folders), in their
/// order.
void addStartLocations(MainWindow& window, const QStringList& locations);

}  // namespace ketro
