#pragma once

#include <string>
#include <string_view>

namespace ketro {

/// `text` made safe to print inside one report line: valid UTF-8 stays as it is, except that
///   - every control character (U+0000-U+001F, U+007F and the C1 controls U+0080-U+009F) and every
///     byte that is not part of a valid UTF-8 sequence is written as "\xHH" (two lower-case hex
///     digits per byte, so "\xc2\x9b" for U+009B), and
///   - a backslash is doubled, so that an escape can never be confused with the name's own text.
/// A newline or tab in a file name thus never splits or fakes a line, and an invalid name never
/// garbles the terminal. Pure; any thread.
[[nodiscard]] std::string printableText(std::string_view text);

}  // namespace ketro
