#pragma once

#include <sys/types.h>

#include <system_error>

namespace ketro {

/// Why an entry of kind `mode` (st_mode) cannot be replaced by a file of the program's own: none for
/// a regular file; "Is a directory" for a folder; "Is a named pipe", "Is a socket" or "Is a device"
/// for what only its owner may replace (a write through a user's link never puts a plain file in
/// place of these). Pure.
[[nodiscard]] std::error_code fileKindError(mode_t mode);

}  // namespace ketro
