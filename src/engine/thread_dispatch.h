#pragma once

#include <QThreadPool>
#include <functional>

#include "settings/gui_thread_post.h"

namespace ketro {

/// The engine's worker threads (batch-run workers, thumbnail and pixel-size reads). Created on
/// first use and kept until the process exits, so that no view model waits for a running
/// conversion when it goes away. Any thread.
[[nodiscard]] QThreadPool& engineThreadPool();

}  // namespace ketro
