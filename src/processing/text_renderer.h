#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ketro {

/// Where a font lives: its file and the face's index in it.
struct FontFace {
    std::filesystem::path file;
    int index = 0;
    /// The family name the face reports.
    std::string family;
};

/// The face for a font name, found with fontconfig: a family, PostScript or full name of an
/// installed font, or a family that fontconfig declares metric-compatible with the name (Arial
/// gives Liberation Sans). Any other name, a name fontconfig would only substitute, the empty name
/// and ".AppleSystemUIFont" give the system face (fontconfig's "sans-serif"). Nothing when not
/// even that exists, or when the text libraries cannot be loaded.
///
/// fontconfig is set up on the first call (once per process). Never throws except
/// std::bad_alloc. Any thread.
[[nodiscard]] std::optional<FontFace> resolveFont(const std::string& fontName);

/// A rendered text: the coverage (0..255) of `width` x `height` pixels, rows top to bottom.
struct TextBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> coverage;
};

/// Renders `text` (UTF-8; "\n", "\r\n" and "\r" break lines) in the face of `fontName` at
/// `pixelSize` pixels per em, antialiased, shaped with HarfBuzz. The bitmap is as large as the
/// text measures: the widest line's advance width by the lines' line height, both rounded up;
/// the first baseline lies one ascender below the top. Glyph parts outside that box are cut.
///
/// Nothing when the text measures empty, the size is not a finite number from 1/64 to 16384, no
/// font can be loaded, or the bitmap would exceed the pixel limit. Never throws except
/// std::bad_alloc. Any thread (FreeType and HarfBuzz objects are per call).
[[nodiscard]] std::optional<TextBitmap> renderText(const std::string& text, const std::string& fontName,
                                                   double pixelSize);

}  // namespace ketro
