#pragma once

// Waits for something that the event loop brings about (a queued signal, a worker's result, a window
// that appears), in tests that run no event loop of their own.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <functional>

namespace ketro::testing {

/// How `waitUntil` waits. Each suite keeps its deadline in one constant of this type.
struct EventLoopWait {
    /// The wait gives up once this much time has passed without the condition holding.
    int timeoutMs = 0;
    /// Also runs the deleteLater() calls that are due in each turn: they otherwise wait for a
    /// return to an event loop, and a test that runs none would keep deleted objects alive.
    bool runDeferredDeletes = false;
    /// Runs at the start of each turn, e.g. to let a thread pool finish its work; may block briefly.
    std::function<void()> beforeEachTurn = {};
};

/// Turns the event loop until `done` holds, or gives up after `how.timeoutMs`; returns whether
/// `done` held. `done` is asked before each turn, so a condition that holds already costs none.
[[nodiscard]] inline bool waitUntil(const std::function<bool()>& done, const EventLoopWait& how) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > how.timeoutMs) {
            return false;
        }
        if (how.beforeEachTurn) {
            how.beforeEachTurn();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (how.runDeferredDeletes) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return true;
}

}  // namespace ketro::testing
