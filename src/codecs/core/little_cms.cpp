#include "codecs/core/little_cms.h"

#include <lcms2.h>

#include <mutex>

namespace ketro {

namespace {
void ignoreLittleCMSError(cmsContext /*context*/, cmsUInt32Number /*code*/, const char* /*text*/) {}
}  // namespace

void silenceLittleCMS() noexcept {
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(&ignoreLittleCMSError); });
}

}  // namespace ketro
