/*
 * Lets tests wait until both engine thread pools finish, then deliver the events those pools
 * queued.
 */
#include "engine/engine_test_support.h"

#include "engine/thread_dispatch.h"

namespace ketro::testing {

void ViewModelFixture::drain() {
    batchWorkerThreadPool().waitForDone();
    engineThreadPool().waitForDone();
    QCoreApplication::processEvents();
}

}  // namespace ketro::testing
