/*
 * Opens a library with dlopen and resolves its symbols with dlsym. Each failure becomes a
 * std::runtime_error that starts with the caller's sentence, names the library, and ends with the
 * loader's own text.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ketro {

namespace {

std::string loaderError() {
    const char* text = ::dlerror();
    // dlerror may return null when the loader recorded nothing.
    return text != nullptr ? text : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname, const char* unusable)
    : soname_(soname), unusable_(unusable), handle_(::dlopen(soname, RTLD_NOW | RTLD_GLOBAL)) {
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string(unusable) + ": the library " + soname +
                                 " is not installed or cannot be loaded. (" + loaderError() + ")");
    }
}

void* SharedLibrary::symbol(const char* name) const {
    (void)::dlerror();
    // dlerror was cleared just before, so the text reported below belongs to this lookup and not
    // to an earlier call.
    void* const address = ::dlsym(handle_, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string(unusable_) + ": the library " + soname_ + " has no function " +
                                 name + ". (" + loaderError() + ")");
    }
    return address;
}

}  // namespace ketro
