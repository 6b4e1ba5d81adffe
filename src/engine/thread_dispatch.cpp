#include "engine/thread_dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ketro {
namespace {

/// Thumbnail and size reads of several windows at once; each read is short.
constexpr int kEngineThreads = 16;
/// No run ever waits for a thread of another: the bound is only a guard.
constexpr int kMostBatchWorkerThreads = 4096;

}  // namespace

QThreadPool& engineThreadPool() {
    // Destroyed at exit, which waits for reads still running rather than pulling their code and
    // data away under them.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kEngineThreads);
        return true;
    }();
    static_cast<void>(configured);
    return pool;
}

QThreadPool& batchWorkerThreadPool() {
    // Destroyed at exit, which waits for workers still running; the application has waited for its
    // runs' files before it returns (WindowManager::finished), so this waits only for their returns.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kMostBatchWorkerThreads);
        return true;
    }();
    static_cast<void>(configured);
    return pool;
}

void waitForEngineThreads() {
    batchWorkerThreadPool().waitForDone();
    engineThreadPool().waitForDone();
}

}  // namespace ketro
