#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>

namespace ketro {

/// Runs `task` on the thread of the application object (the GUI thread) on a later turn of its
/// event loop. Dropped when there is no application object. The task must find out by itself
/// whether what it refers to still exists (QPointer). Any thread; never throws.
///
/// Defined here once, inline, in the lowest Qt library that the engine, the camera side and the
/// presets all build on; the plain C++ libraries below it never see Qt.
inline void postToGuiThread(std::function<void()> task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

}  // namespace ketro
