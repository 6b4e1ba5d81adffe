/*
 * Checks `printableText` in two ways. A table of named inputs pins the exact escaped output for
 * each input. A sweep over every two-byte input checks that no output ever holds a line break,
 * another C0 control byte, DEL or a two-byte C1 control.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/printable_text.h"

namespace ketro {
namespace {

// One table row. `what` names the row in failure messages, `raw` is the input bytes and `shown` is
// the exact expected output.
struct PrintableCase {
    const char* what;
    std::string raw;
    std::string shown;
};

// Bytes that are controls or not part of valid UTF-8 become a lowercase `\x` escape, one per byte,
// and valid multi-byte text passes through unchanged. A literal backslash is doubled, so a name
// that already spells an escape stays distinct from an escaped byte.
TEST(PrintableText, EscapesControlsAndInvalidUTF8AndNothingElse) {
    const PrintableCase cases[] = {
        {"plain ASCII", "IMG_0001.CR3", "IMG_0001.CR3"},
        {"valid multi-byte UTF-8", "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x93\xb7.jpg",
         "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x93\xb7.jpg"},
        {"newline", "a\nDone: 9/9 files converted.jpg", "a\\x0aDone: 9/9 files converted.jpg"},
        {"tab and carriage return", "a\tb\rc.jpg", "a\\x09b\\x0dc.jpg"},
        {"escape sequence", "\x1b[2Jx.jpg", "\\x1b[2Jx.jpg"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 control (CSI)",
         "a\xc2\x9b"
         "2Jb",
         "a\\xc2\\x9b2Jb"},
        {"first character after C1", "\xc2\xa0", "\xc2\xa0"},
        {"backslash doubled", "a\\x0a.jpg", "a\\\\x0a.jpg"},
        {"Latin-1 byte", "Caf\xe9.jpg", "Caf\\xe9.jpg"},
        {"lone continuation byte", "\x80x", "\\x80x"},
        {"truncated sequence at the end", "ab\xe2\x9c", "ab\\xe2\\x9c"},
        {"truncated sequence before ASCII", "\xe2\x9c.jpg", "\\xe2\\x9c.jpg"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"highest code point kept", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"empty", "", ""},
    };
    // Each expectation streams the row's label, so a failure names its row and the loop goes on to
    // the rest.
    for (const auto& c : cases) {
        EXPECT_EQ(printableText(c.raw), c.shown) << c.what;
    }
}

// Covers all 65,536 lead and next byte pairs, including every truncated or invalid start of a
// multi-byte sequence.
TEST(PrintableText, ResultIsOneLineOfValidText) {
    // Every pair of byte values must come out without a line break or any other control byte.
    for (int lead = 0; lead < 256; ++lead) {
        for (int next = 0; next < 256; ++next) {
            const std::string raw{static_cast<char>(lead), static_cast<char>(next)};
            const std::string shown = printableText(raw);
            for (const char c : shown) {
                const auto byte = static_cast<unsigned char>(c);
                // An ASSERT stops at the first bad pair, so one fault gives one message instead of
                // thousands, and the pair's two values are printed.
                ASSERT_FALSE(byte < 0x20 || byte == 0x7f) << lead << " " << next;
            }
            // The bound `i + 1 < size` keeps `shown[i + 1]` in range and has no unsigned
            // subtraction that could wrap on an empty result.
            for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
                const auto second = static_cast<unsigned char>(shown[i + 1]);
                ASSERT_FALSE(shown[i] == '\xc2' && second >= 0x80 && second <= 0x9f) << lead << " " << next;
            }
        }
    }
}

}  // namespace
}  // namespace ketro
