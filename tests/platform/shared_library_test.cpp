// A codec library that is missing, or older than the program needs, is said in the user's words
// first, then in the loader's.

#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace ketro {
namespace {

TEST(SharedLibrary, AMissingLibraryOrFunctionIsSaidInTheUsersWordsFirst) {
    struct Case {
        const char* what;
        std::function<void()> open;
        std::string sentence;
        std::string loaderWords;
    };
    const Case cases[] = {
        {"an unknown library",
         [] { SharedLibrary library("libketro-none.so.9", "HEIC files cannot be written"); },
         "HEIC files cannot be written: the library libketro-none.so.9 is not installed or cannot be loaded. "
         "(",
         "libketro-none.so.9: cannot open shared object file"},
        {"a library without the function",
         [] {
             const SharedLibrary library("libm.so.6", "HEIC files cannot be written");
             static_cast<void>(library.function<void (*)()>("heif_context_alloc"));
         },
         "HEIC files cannot be written: the library libm.so.6 has no function heif_context_alloc. (",
         "undefined symbol: heif_context_alloc"},
    };
    for (const Case& c : cases) {
        try {
            c.open();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_TRUE(text.starts_with(c.sentence)) << c.what << ": " << text;
            EXPECT_NE(text.find(c.loaderWords), std::string::npos) << c.what << ": " << text;
            EXPECT_TRUE(text.ends_with(")")) << c.what << ": " << text;
        }
    }
    // A library that is there opens, and its functions are found.
    const SharedLibrary math("libm.so.6", "Nothing can be computed");
    EXPECT_NE(math.function<double (*)(double)>("cos"), nullptr);
}

}  // namespace
}  // namespace ketro
