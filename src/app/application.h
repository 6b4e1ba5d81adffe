#pragma once

namespace ketro {

/// The desktop application: one process per user session (a second launch asks the first for a new
/// window and exits), one main window at start, and the event loop until the last window has closed
/// and the last batch run has ended. Returns the process's exit status.
[[nodiscard]] int runApplication(int argc, char** argv);

}  // namespace ketro
