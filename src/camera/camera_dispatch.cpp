#include "camera/camera_dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ketro {

QThreadPool& cameraThreadPool() {
    // Destroyed at exit, which waits for writes still running.
    static QThreadPool pool;
    return pool;
}

void runInBackground(std::function<void()> task) {
    cameraThreadPool().start(std::move(task));
}

void postToGuiThread(const QPointer<QObject>& receiver, std::function<void()> task) {
    // The pointer is checked on the GUI thread, where the receiver is destroyed, so it cannot go
    // away between the check and the call.
    postToGuiThread([receiver, task = std::move(task)] {
        if (!receiver.isNull()) {
            task();
        }
    });
}

}  // namespace ketro
