#include "codecs/exiv2/exiv2_setup.h"

#include <mutex>

#include <exiv2/exiv2.hpp>

namespace ketro {
namespace {

std::recursive_mutex& xmpToolkitMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void lockXmpToolkit(void* /*data*/, bool lock) {
    if (lock) {
        xmpToolkitMutex().lock();
    } else {
        xmpToolkitMutex().unlock();
    }
}

}  // namespace

void ensureExiv2Initialised() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        try {
            Exiv2::enableBMFF(true);
            Exiv2::XmpParser::initialize(&lockXmpToolkit, nullptr);
        } catch (...) {
            // Without the toolkit XMP calls fail and are reported as missing metadata by the callers.
        }
    });
}

}  // namespace ketro
