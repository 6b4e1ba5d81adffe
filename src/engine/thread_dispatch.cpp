#include "engine/thread_dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ketro {
namespace {

/// Enough threads for every worker of a run (at most six) plus list thumbnails; the conversions
/// themselves are serialised by the backend.
constexpr int kEngineThreads = 16;

}  // namespace

QThreadPool& engineThreadPool() {
    // Destroyed at exit, which waits for conversions still running rather than pulling their code
    // and data away under them.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kEngineThreads);
        return true;
    }();
    static_cast<void>(configured);
    return pool;
}

}  // namespace ketro
