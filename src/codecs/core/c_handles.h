#pragma once

// One place for the owning handles of the C libraries the codecs use. Every C handle lives in
// one of these unique_ptr aliases so that every path, error paths included, releases it.

#include <cstdio>
#include <memory>

#include <lcms2.h>

namespace ketro {

namespace detail {
template <auto Fn>
struct CDeleter {
    template <typename T>
    void operator()(T* p) const noexcept {
        if (p != nullptr) {
            Fn(p);
        }
    }
};
}  // namespace detail

/// Wraps a C function so that it can serve as a unique_ptr deleter.
template <typename T, auto Fn>
using CHandle = std::unique_ptr<T, detail::CDeleter<Fn>>;

struct CmsProfileDeleter {
    void operator()(void* p) const noexcept {
        if (p != nullptr) {
            cmsCloseProfile(p);
        }
    }
};
struct CmsTransformDeleter {
    void operator()(void* p) const noexcept {
        if (p != nullptr) {
            cmsDeleteTransform(p);
        }
    }
};
/// LittleCMS handles are void pointers; these aliases keep them typed by purpose.
using CmsProfile = std::unique_ptr<void, CmsProfileDeleter>;
using CmsTransform = std::unique_ptr<void, CmsTransformDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const noexcept {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace ketro
