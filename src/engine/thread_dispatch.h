#pragma once

#include <QThreadPool>
#include <functional>

#include "settings/gui_thread_post.h"

namespace ketro {

/// The engine's short tasks (thumbnail and pixel-size reads, preset files). Created on first use and
/// kept until the process exits. Any thread.
[[nodiscard]] QThreadPool& engineThreadPool();

/// The threads of the batch runs' long-lived workers, apart from engineThreadPool() so that the
/// runs of every window never hold the threads that thumbnails and size reads need. As many threads
/// as the runs start (each run starts at most workerCount(), each window has at most one run), idle
/// ones ending after a while. Created on first use and kept until the process exits, so that no
/// view model waits for a running conversion when it goes away. Any thread.
[[nodiscard]] QThreadPool& batchWorkerThreadPool();

/// Waits for the tasks of both pools, the queued ones included (the reads of models already gone
/// return at once). Call when the event loop has ended and before the application object goes, so
/// that no task outlives what it uses. GUI thread.
void waitForEngineThreads();

}  // namespace ketro
