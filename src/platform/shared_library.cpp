#include "platform/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ketro {

namespace {

std::string loaderError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname)
    : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_GLOBAL)) {
    if (handle_ == nullptr) {
        throw std::runtime_error("The library " + std::string(soname) +
                                 " could not be loaded: " + loaderError());
    }
}

void* SharedLibrary::symbol(const char* name) const {
    (void)::dlerror();
    void* const address = ::dlsym(handle_, name);
    if (address == nullptr) {
        throw std::runtime_error("The library " + std::string(soname_) + " has no function " + name + ": " +
                                 loaderError());
    }
    return address;
}

}  // namespace ketro
