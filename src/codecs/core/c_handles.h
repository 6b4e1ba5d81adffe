#pragma once

// The owning handle of a C library object: every C handle lives in a unique_ptr alias so that
// every path, error paths included, releases it. The aliases of each codec library sit beside
// its area (jpeg/libjpeg.h, tiff/libtiff.h, webp/libwebp.h, heic/libheif.h, avif/libavif.h,
// jxl/libjxl.h, raw/libraw.h), so that only that area sees the library's headers; LittleCMS's
// profile and transform handles are here, with deleters defined out of line, because the colour
// types of every layer hold them.

#include <cstdio>
#include <memory>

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

/// Closes a LittleCMS profile (cmsHPROFILE).
struct CmsProfileDeleter {
    void operator()(void* p) const noexcept;
};
/// Deletes a LittleCMS transform (cmsHTRANSFORM).
struct CmsTransformDeleter {
    void operator()(void* p) const noexcept;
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
