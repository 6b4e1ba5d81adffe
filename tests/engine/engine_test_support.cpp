#include "engine/engine_test_support.h"

#include "engine/thread_dispatch.h"

namespace ketro::testing {

void ViewModelFixture::drain() {
    engineThreadPool().waitForDone();
    QCoreApplication::processEvents();
}

}  // namespace ketro::testing
