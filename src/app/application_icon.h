#pragma once

#include <QIcon>

namespace ketro {

/// The application's icon: the installed theme icon "com.ketro.convert" when the desktop has one,
/// else the copy built into the program. Null only when neither can be drawn.
[[nodiscard]] QIcon applicationIcon();

}  // namespace ketro
