#pragma once

#include <string>

namespace ketro {

/// The application's desktop entry (com.ketro.convert.desktop): the application itself (started
/// without files: the window takes no file arguments) and one
/// desktop action per catalogue entry, in catalogue order (Name = short title, Icon = the
/// freedesktop icon for its symbol, Exec = "ketroconvert action <id> %F"), with every phrase
/// among the Keywords.
[[nodiscard]] std::string desktopEntryText();

}  // namespace ketro
