#pragma once

namespace ketro {

/// The desktop application: one process per user session (a second launch asks the first for a new
/// window, with the files given to it, and exits), one main window at start (its list holding the
/// files and folders given, as if dropped), and the event loop until the last window has closed
/// and the last batch run has ended. "--help" and "--version" answer without a display; without
/// one, a line says so and the status is 1. Returns the process's exit status.
[[nodiscard]] int runApplication(int argc, char** argv);

}  // namespace ketro
