#include "platform/file_extension.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

namespace ketro {
namespace {

TEST(LowerCaseExtension, ExtensionOfTheFileNameInASCIILowerCase) {
    struct Case {
        const char* path;
        const char* extension;
    };
    for (const Case c :
         {Case{"/photos/IMG_0001.JPG", "jpg"}, Case{"shot.CR3", "cr3"}, Case{"a.tar.GZ", "gz"},
          Case{"/photos/no-extension", ""}, Case{"/photos/.hidden", ""}, Case{"/photos/set.d/readme", ""},
          Case{"trailing.", ""}, Case{"caf\xC3\x89.\xC3\x89PS", "\xC3\x89ps"}}) {
        EXPECT_EQ(lowerCaseExtension(c.path), c.extension) << c.path;
    }
}

// Switches the C locale to the first single-byte Latin-1 locale the machine has, for the life of
// the object, and back afterwards. Under it `std::tolower` lowers 0xC9 (É) to 0xE9 (é).
class Latin1Locale final {
  public:
    Latin1Locale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        for (const char* name : {"en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1", "de_DE.iso88591",
                                 "fr_FR.ISO-8859-1", "fr_FR.iso88591", "de_DE", "fr_FR", "en_US"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && lowersLatin1()) {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, previous_.c_str());
    }
    ~Latin1Locale() { std::setlocale(LC_ALL, previous_.c_str()); }
    Latin1Locale(const Latin1Locale&) = delete;
    Latin1Locale& operator=(const Latin1Locale&) = delete;

    [[nodiscard]] bool active() const { return active_; }

  private:
    static bool lowersLatin1() {
        // Read at run time: the compiler may otherwise fold the call as in the "C" locale.
        const volatile int capitalE = 0xC9;
        return std::tolower(capitalE) == 0xE9;
    }

    std::string previous_;
    bool active_ = false;
};

// Only A-Z change: bytes above 0x7F stay what they are even where the locale would lower them, so
// a name compared or searched this way means the same on every machine. Where no Latin-1 locale is
// installed the table still runs in the current one.
TEST(AsciiLowerCase, LowersOnlyASCIILettersWhateverTheLocale) {
    const Latin1Locale locale;
    SCOPED_TRACE(locale.active() ? "under a Latin-1 locale" : "no Latin-1 locale installed");
    struct Case {
        std::string text;
        std::string lowered;
    };
    for (const Case& c :
         {Case{"", ""}, Case{"ABCXYZ abcxyz", "abcxyz abcxyz"},
          Case{"Xmp.exif:GPSLatitude", "xmp.exif:gpslatitude"}, Case{"@[`{", "@[`{"}, Case{"\xC9", "\xC9"},
          Case{"CAF\xC9", "caf\xC9"}, Case{"\xC3\x89PS", "\xC3\x89ps"}, Case{"\xDE\xC0\xFF", "\xDE\xC0\xFF"},
          Case{std::string("A\0B", 3), std::string("a\0b", 3)}}) {
        EXPECT_EQ(asciiLowerCase(c.text), c.lowered) << c.text;
    }
}

TEST(AsciiEqualsIgnoringCase, EqualWhenOnlyASCIILettersDifferInCase) {
    const Latin1Locale locale;
    SCOPED_TRACE(locale.active() ? "under a Latin-1 locale" : "no Latin-1 locale installed");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case c :
         {Case{"", "", true}, Case{"DejaVu Sans", "dejavu sans", true}, Case{"Sans", "Sans ", false},
          Case{"Sans", "San", false}, Case{"\xC9\x63ole", "\xC9\x43OLE", true},
          Case{"\xC9\x63ole", "\xE9\x63ole", false}, Case{"[", "{", false}}) {
        EXPECT_EQ(asciiEqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(asciiEqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace ketro
