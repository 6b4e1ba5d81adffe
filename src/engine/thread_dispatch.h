#pragma once

#include <QThreadPool>
#include <functional>

namespace ketro {

/// The engine's worker threads (batch-run workers, thumbnail and pixel-size reads). Created on
/// first use and kept until the process exits, so that no view model waits for a running
/// conversion when it goes away. Any thread.
[[nodiscard]] QThreadPool& engineThreadPool();

/// Runs `task` on the thread of the application object (the GUI thread) on a later turn of its
/// event loop. Dropped when there is no application object. The task must find out by itself
/// whether what it refers to still exists (QPointer). Any thread; never throws.
void postToGuiThread(std::function<void()> task);

}  // namespace ketro
