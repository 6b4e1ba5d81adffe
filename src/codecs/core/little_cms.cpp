/*
 * Holds the process-wide LittleCMS setup: a one-time silent error handler, the per-source choice
 * of linearisation flags, and the deleters for profile and transform handles.
 */
#include "codecs/core/little_cms.h"

#include <lcms2.h>

#include <mutex>

#include "codecs/core/c_handles.h"
#include "codecs/core/color_space.h"

namespace ketro {

namespace {
void ignoreLittleCMSError(cmsContext /*context*/, cmsUInt32Number /*code*/, const char* /*text*/) {}
}  // namespace

void silenceLittleCMS() noexcept {
    static std::once_flag once;
    // call_once makes concurrent first calls install the handler exactly once.
    std::call_once(once, [] { cmsSetLogErrorHandler(&ignoreLittleCMSError); });
}

std::uint32_t transformFlagsFor(const ColorSpace& source) {
    return source.curvesApart() ? cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_CLUT_POST_LINEARIZATION : 0;
}

// Null handles are skipped, so empty handles can be destroyed.
void CmsProfileDeleter::operator()(void* p) const noexcept {
    if (p != nullptr) {
        cmsCloseProfile(p);
    }
}

void CmsTransformDeleter::operator()(void* p) const noexcept {
    if (p != nullptr) {
        cmsDeleteTransform(p);
    }
}

}  // namespace ketro
