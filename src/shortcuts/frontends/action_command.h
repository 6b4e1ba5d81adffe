#pragma once

namespace ketro {

/// The "action" sub-command of the application: `argv[1]` is "action". Lists the catalogue, runs
/// one action on files (its dialog on standard output; exit status 1 with the error on standard
/// error when it fails, 2 for a usage error) or serves the actions on the D-Bus session bus.
/// Starts no window and needs no display. Call it from main() before any GUI object exists.
[[nodiscard]] int runActionCommand(int argc, char* argv[]);

}  // namespace ketro
