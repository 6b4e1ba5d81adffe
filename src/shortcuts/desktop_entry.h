#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shortcuts/conversion_action.h"

namespace ketro {

/// The media types the application opens, for "Open With" and the file managers' actions: every
/// ordinary image type it reads and the camera RAW types the shared MIME database registers for
/// its RAW extensions, with their common parent image/x-dcraw.
[[nodiscard]] std::span<const std::string_view> openedMediaTypes();

/// The application's desktop entry (com.ketro.convert.desktop): the application itself (Exec =
/// "ketroconvert %F": files and folders given to it go into the window's list; MimeType = the
/// opened media types) and one desktop action per catalogue entry, in catalogue order (Name =
/// short title, Icon = the freedesktop icon for its symbol, Exec = "ketroconvert action <id> %F"),
/// with every phrase among the Keywords.
[[nodiscard]] std::string desktopEntryText();

/// The KDE service menu (kio/servicemenus/com.ketro.convert.desktop): the same actions in a
/// "Ketro Convert" submenu of the context menu of selected files of the opened media types.
[[nodiscard]] std::string serviceMenuText();

/// The Nemo file manager's action for `info` (nemo/actions/com.ketro.convert.<id>.nemo_action):
/// shown on a selection of files of the opened media types; runs the action on them.
[[nodiscard]] std::string nemoActionText(const ConversionActionInfo& info);

}  // namespace ketro
