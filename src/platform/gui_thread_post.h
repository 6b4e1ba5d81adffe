#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>

namespace ketro {

/// Runs `task` on the thread of the application object (the GUI thread) on a later turn of its
/// event loop. Dropped when there is no application object. The task must find out by itself
/// whether what it refers to still exists (QPointer). Any thread; never throws.
///
/// Defined here once, inline, for the engine and the camera side alike: both are linked into the
/// desktop application.
inline void postToGuiThread(std::function<void()> task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

}  // namespace ketro
