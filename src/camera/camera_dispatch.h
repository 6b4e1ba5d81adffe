#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>

#include "settings/gui_thread_post.h"

namespace ketro {

/// The threads of the camera side's background work (cache reads and writes, PNG coding, moves
/// of downloaded files). Created on first use, kept until the process exits. Any thread.
[[nodiscard]] QThreadPool& cameraThreadPool();

/// Runs `task` on a thread of cameraThreadPool(). Exceptions must not leave `task`.
void runInBackground(std::function<void()> task);

/// Runs `task` on the GUI thread on a later turn of its event loop, only when `receiver` still
/// exists then. Dropped without an application object. Any thread; never throws.
void postToGuiThread(const QPointer<QObject>& receiver, std::function<void()> task);

}  // namespace ketro
