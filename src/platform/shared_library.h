#pragma once

#include <cstring>

namespace ketro {

/// A shared library opened while the program runs (dlopen), for the codec libraries that only some
/// formats need: a program links none of them, so starting it loads neither them nor what they
/// bring (the HEVC and AV1 encoders and decoders, LibRaw's OpenMP, the text stack, libtiff's
/// compressors, libwebp), and a conversion opens the ones its formats call. The library and what
/// it needs join the program's global symbols, as they would have at start (so that the OpenMP
/// runtime LibRaw brings can be found by name), and stay loaded until the process ends; opening it
/// again gives the same library. Any thread; the dynamic loader serialises the opening.
class SharedLibrary final {
  public:
    /// Opens the library named `soname` ("libheif.so.1"), resolving all its symbols now. `unusable`
    /// says in the user's words what cannot be done without it ("HEIC files cannot be read or
    /// written"). Throws std::runtime_error when it cannot be opened, with that sentence first, then
    /// the library's name and the loader's own words: "HEIC files cannot be read or written: the
    /// library libheif.so.1 is not installed or cannot be loaded. (…: cannot open shared object
    /// file …)".
    SharedLibrary(const char* soname, const char* unusable);

    /// The function `name` of the library as a pointer of type `Function`, which must be the
    /// function's own type (decltype(&::name) of its declaration). Throws std::runtime_error when
    /// the library has no such symbol, in the same words ("… the library libheif.so.1 has no
    /// function heif_context_alloc. (…)"); an older library than the program needs does that.
    template <typename Function>
    [[nodiscard]] Function function(const char* name) const {
        static_assert(sizeof(Function) == sizeof(void*));
        void* const address = symbol(name);
        Function result{};
        std::memcpy(&result, &address, sizeof result);  // POSIX: an object pointer holds a function
        return result;
    }

  private:
    [[nodiscard]] void* symbol(const char* name) const;

    const char* soname_;
    const char* unusable_;
    void* handle_;
};

/// The process's one table of functions of type `Table` (a struct of SharedLibrary members and the
/// functions resolved from them), made on the first call. Throws what making it throws (a library
/// that cannot be opened), and the call after tries again. Any thread.
template <typename Table>
[[nodiscard]] const Table& loadedOnce() {
    static const Table table;
    return table;
}

/// A unique_ptr deleter that releases through the function `Member` of `Table` (loadedOnce), for
/// the handles a call through that table made: the library is open by then.
template <typename Table, auto Member>
struct LoadedDeleter {
    template <typename T>
    void operator()(T* handle) const noexcept {
        if (handle != nullptr) {
            (void)(loadedOnce<Table>().*Member)(handle);
        }
    }
};

}  // namespace ketro
