/*
 * Finds a font file through fontconfig and rasterises UTF-8 text into an 8-bit coverage bitmap
 * with HarfBuzz and FreeType, all reached through textLibraries(). resolveFont works under one
 * process-wide lock on a configuration loaded once. It tries a family match, then an exact
 * PostScript name, then an exact full name, and falls back to the sans-serif match. renderText
 * resolves the face and opens a FreeType library and face of its own for each call. It shapes
 * every line to find the widest advance, sizes the bitmap from that and the line height, and then
 * draws each glyph at its sub-pixel position.
 */
#include "processing/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "codecs/core/c_handles.h"
#include "codecs/core/pixel_limits.h"
#include "platform/file_extension.h"
#include "processing/text_libraries.h"

namespace ketro {

namespace {

// A font name handled like the empty name: resolveFont skips the named lookups for it and goes
// straight to the sans-serif face.
constexpr std::string_view kSystemFontName = ".AppleSystemUIFont";

// The process's fontconfig configuration, loaded on first use and kept for the process.
FcConfig* fontConfig() {
    static std::once_flag once;
    static FcConfig* config = nullptr;
    // call_once runs the load on one thread only. A null result from FcInitLoadConfigAndFonts is
    // kept, so every later call returns null and resolveFont finds no font for the rest of the
    // process. If textLibraries() throws inside the lambda, the flag stays unset and the next call
    // tries again.
    std::call_once(once, [] { config = textLibraries().FcInitLoadConfigAndFonts(); });
    return config;
}

// fontconfig's own matching is not guaranteed to be safe on one configuration from several
// threads in every version; the few calls per drawn text go through one lock.
std::mutex& fontConfigMutex() {
    static std::mutex mutex;
    return mutex;
}

// Nothing without a file path. The index and family stay 0 and empty when the pattern lacks them.
// Both strings are copied out of the pattern, so the face outlives it.
std::optional<FontFace> faceOf(FcPattern* font) {
    FcChar8* file = nullptr;
    if (textLibraries().FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return std::nullopt;
    }
    FontFace face;
    face.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (textLibraries().FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) {
        face.index = index;
    }
    FcChar8* family = nullptr;
    if (textLibraries().FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch &&
        family != nullptr) {
        face.family = reinterpret_cast<const char*>(family);
    }
    return face;
}

// Reads the property at indices 0, 1, 2, … until the first index that does not match; the result
// is empty when the pattern has none.
std::vector<std::string> stringsOf(FcPattern* pattern, const char* object) {
    std::vector<std::string> values;
    FcChar8* value = nullptr;
    for (int i = 0; textLibraries().FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i) {
        values.emplace_back(reinterpret_cast<const char*>(value));
    }
    return values;
}

// The best match for a family name, accepted only when it is that family or one of the
// metric-compatible aliases fontconfig's configuration adds to it with a binding as strong as the
// name's own (its "same" aliases); substitutes added with weak binding (generic families,
// look-alikes) do not count.
std::optional<FontFace> matchFamily(FcConfig* config, const std::string& name) {
    // The substitution steps below append aliases and generic families to the pattern's family
    // list. Each one bound more strongly than weak joins the accepted names.
    const FcPatternHandle pattern(textLibraries().FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
    }
    textLibraries().FcPatternAddString(pattern.get(), FC_FAMILY,
                                       reinterpret_cast<const FcChar8*>(name.c_str()));
    textLibraries().FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    textLibraries().FcDefaultSubstitute(pattern.get());
    // The requested name is accepted first, so an installed family of exactly that name (in any
    // ASCII case) is always taken.
    std::vector<std::string> accepted{name};
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    for (int i = 0; textLibraries().FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) ==
                    FcResultMatch;
         ++i) {
        if (binding != FcValueBindingWeak && value.type == FcTypeString) {
            accepted.emplace_back(reinterpret_cast<const char*>(value.u.s));
        }
    }
    FcResult result = FcResultNoMatch;
    // FcFontMatch returns the closest font even for an unknown name, so a match alone does not
    // prove the family exists; the family check below decides.
    const FcPatternHandle match(textLibraries().FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return std::nullopt;
    }
    // Every family the matched font reports is compared with every accepted name, ignoring ASCII
    // case. With no hit, nothing is returned, so resolveFont goes on to the name lookups.
    for (const std::string& family : stringsOf(match.get(), FC_FAMILY)) {
        for (const std::string& wanted : accepted) {
            if (asciiEqualsIgnoringCase(family, wanted)) {
                return faceOf(match.get());
            }
        }
    }
    return std::nullopt;
}

// An installed face whose PostScript or full name is exactly `name`.
std::optional<FontFace> listByName(FcConfig* config, const std::string& name, const char* object) {
    const FcPatternHandle pattern(textLibraries().FcPatternCreate());
    // Only file, index and family are asked for, which is all that faceOf reads.
    const FcObjectSetHandle objects(textLibraries().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr));
    if (!pattern || !objects) {
        return std::nullopt;
    }
    // The name is added under `object` (PostScript or full name), so FcFontList returns only fonts
    // with exactly that value; when several share it, the first listed is taken.
    textLibraries().FcPatternAddString(pattern.get(), object, reinterpret_cast<const FcChar8*>(name.c_str()));
    const FcFontSetHandle fonts(textLibraries().FcFontList(config, pattern.get(), objects.get()));
    if (!fonts || fonts->nfont < 1) {
        return std::nullopt;
    }
    return faceOf(fonts->fonts[0]);
}

std::optional<FontFace> systemFace(FcConfig* config) {
    const FcPatternHandle pattern(
        textLibraries().FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (!pattern) {
        return std::nullopt;
    }
    textLibraries().FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    textLibraries().FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const FcPatternHandle match(textLibraries().FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return std::nullopt;
    }
    return faceOf(match.get());
}

// Splits at "\r\n", "\n" and "\r".
std::vector<std::string_view> linesOf(std::string_view text) {
    // Each break closes a line, and the rest after the last break is always pushed. "a\r\nb\n"
    // gives "a", "b" and an empty last line, and an empty text gives one empty line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // A \r directly followed by \n is one break: the index steps over the \n so it adds no
            // empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Keeps each line's shaped buffer from the measuring pass, so the drawing pass reuses its glyphs
// and positions without shaping again.
struct ShapedLine {
    HbBuffer buffer;
    double advance = 0.0;  // pixels
};

}  // namespace

std::optional<FontFace> resolveFont(const std::string& fontName) {
    // Loading the libraries first turns a load failure into nothing instead of an exception,
    // before fontConfig() calls into them.
    try {
        (void)textLibraries();
    } catch (const std::runtime_error&) {
        return std::nullopt;  // without the text libraries no font is found, and nothing drawn
    }
    FcConfig* config = fontConfig();
    if (config == nullptr) {
        return std::nullopt;
    }
    // The lock covers every fontconfig call below, the fallback included.
    const std::lock_guard lock(fontConfigMutex());
    // Names holding a NUL are skipped, since c_str() would cut them short and look up a different
    // name.
    if (!fontName.empty() && fontName != kSystemFontName && fontName.find('\0') == std::string::npos) {
        if (auto face = matchFamily(config, fontName)) {
            return face;
        }
        if (auto face = listByName(config, fontName, FC_POSTSCRIPT_NAME)) {
            return face;
        }
        if (auto face = listByName(config, fontName, FC_FULLNAME)) {
            return face;
        }
    }
    return systemFace(config);
}

std::optional<TextBitmap> renderText(const std::string& text, const std::string& fontName, double pixelSize) {
    // Bad sizes are refused before any library is touched. 1/64 is the smallest size whose 26.6
    // value below is not zero: lround(1/64 × 64) = 1.
    if (!std::isfinite(pixelSize) || pixelSize < 1.0 / 64.0 || pixelSize > 16384.0 || text.empty()) {
        return std::nullopt;
    }
    const std::optional<FontFace> font = resolveFont(fontName);
    if (!font) {
        return std::nullopt;
    }
    FT_Library libraryRaw = nullptr;
    if (textLibraries().FT_Init_FreeType(&libraryRaw) != 0) {
        return std::nullopt;
    }
    // The library and face belong to this call alone, and their handles release them on every
    // return path.
    const FtLibrary library(libraryRaw);
    FT_Face faceRaw = nullptr;
    if (textLibraries().FT_New_Face(library.get(), font->file.c_str(), font->index, &faceRaw) != 0) {
        return std::nullopt;
    }
    const FtFace face(faceRaw);
    // FreeType sizes are 26.6 fixed point, and at 72 dpi a point is a pixel: pixelSize 20.5 gives
    // size26 1312, an em of 20.5 pixels.
    const auto size26 = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64.0));
    // Faces that are not scalable outlines are refused.
    if (!FT_IS_SCALABLE(face.get()) || textLibraries().FT_Set_Char_Size(face.get(), 0, size26, 72, 72) != 0) {
        return std::nullopt;
    }
    // The referenced variant makes the HarfBuzz font hold its own reference on the face. hbFont is
    // declared after face, so it is destroyed first.
    const HbFont hbFont(textLibraries().hb_ft_font_create_referenced(face.get()));
    if (!hbFont) {
        return std::nullopt;
    }

    // Vertical metrics from the font's design units, unrounded.
    const double unitScale = pixelSize / face->units_per_EM;
    // Design units give metrics that scale smoothly with pixelSize. With 2048 units per em and
    // pixelSize 20.48, an ascender of 1900 units is 19 pixels.
    const double ascender = face->ascender * unitScale;
    // The larger of the font's line spacing and ascender minus descender (descender is negative):
    // height 2000, ascender 1900 and descender -500 give 2400 units.
    const double lineHeight =
        std::max(static_cast<double>(face->height), static_cast<double>(face->ascender - face->descender)) *
        unitScale;

    std::vector<ShapedLine> lines;
    double widest = 0.0;
    // First pass: shape each line and add up its glyph advances, which are in 1/64 pixel, to find
    // the widest line.
    for (const std::string_view line : linesOf(text)) {
        ShapedLine shaped{HbBuffer(textLibraries().hb_buffer_create()), 0.0};
        // The whole line is both the text and the item to shape. The views point into `text`,
        // which outlives both passes.
        textLibraries().hb_buffer_add_utf8(shaped.buffer.get(), line.data(), static_cast<int>(line.size()), 0,
                                           static_cast<int>(line.size()));
        // HarfBuzz picks direction, script and language from the text itself, since none is set.
        textLibraries().hb_buffer_guess_segment_properties(shaped.buffer.get());
        textLibraries().hb_shape(hbFont.get(), shaped.buffer.get(), nullptr, 0);
        unsigned count = 0;
        const hb_glyph_position_t* pos =
            textLibraries().hb_buffer_get_glyph_positions(shaped.buffer.get(), &count);
        double advance = 0.0;
        for (unsigned i = 0; i < count; ++i) {
            advance += pos[i].x_advance / 64.0;
        }
        shaped.advance = advance;
        widest = std::max(widest, advance);
        lines.push_back(std::move(shaped));
    }
    // The epsilon keeps a whole width with rounding noise from gaining a pixel: 120.0000000001
    // stays 120, while 120.3 becomes 121.
    const double width = std::ceil(widest - 1e-9);
    const double height = std::ceil(lineHeight * static_cast<double>(lines.size()) - 1e-9);
    // Text that is only line breaks measures zero wide and gives nothing. The negated comparisons
    // also reject NaN.
    if (!(width >= 1.0) || !(height >= 1.0) ||
        !isAllowedImageSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        return std::nullopt;
    }
    TextBitmap bitmap;
    bitmap.width = static_cast<std::uint32_t>(width);
    bitmap.height = static_cast<std::uint32_t>(height);
    bitmap.coverage.assign(static_cast<std::size_t>(bitmap.width) * bitmap.height, 0);

    // Second pass: the baseline of line l lies one ascender plus l line heights below the top.
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const double baseline = ascender + lineHeight * static_cast<double>(l);
        unsigned count = 0;
        const hb_glyph_info_t* info =
            textLibraries().hb_buffer_get_glyph_infos(lines[l].buffer.get(), &count);
        const hb_glyph_position_t* pos =
            textLibraries().hb_buffer_get_glyph_positions(lines[l].buffer.get(), &count);
        double penX = 0.0;
        for (unsigned i = 0; i < count; ++i) {
            const double gx = penX + pos[i].x_offset / 64.0;
            // HarfBuzz's y_offset points up while bitmap rows count down, hence the minus.
            const double gy = baseline - pos[i].y_offset / 64.0;
            penX += pos[i].x_advance / 64.0;
            // Whole pixels by placement, the fraction by FreeType's translation.
            const double fx = std::floor(gx);
            const double fy = std::floor(gy);
            FT_Vector delta{static_cast<FT_Pos>(std::lround((gx - fx) * 64.0)),
                            static_cast<FT_Pos>(-std::lround((gy - fy) * 64.0))};
            textLibraries().FT_Set_Transform(face.get(), nullptr, &delta);
            // Without hinting the sub-pixel shift is kept as given, and embedded bitmaps are
            // skipped so the outline is rendered. A glyph that fails to load or render is left
            // out, and the rest of the text is still drawn.
            if (textLibraries().FT_Load_Glyph(face.get(), info[i].codepoint,
                                              FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                textLibraries().FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                continue;
            }
            const FT_Bitmap& glyph = face->glyph->bitmap;
            // Only 8-bit grey coverage is copied; any other pixel mode is skipped.
            if (glyph.pixel_mode != FT_PIXEL_MODE_GRAY) {
                continue;
            }
            const auto left = static_cast<std::int64_t>(fx) + face->glyph->bitmap_left;
            // bitmap_top counts upward from the baseline, so the glyph's first row lies bitmap_top
            // rows above fy.
            const auto top = static_cast<std::int64_t>(fy) - face->glyph->bitmap_top;
            for (unsigned row = 0; row < glyph.rows; ++row) {
                const std::int64_t y = top + row;
                // Rows and columns outside the bitmap are cut, so glyph parts past the measured
                // box are lost.
                if (y < 0 || y >= static_cast<std::int64_t>(bitmap.height)) {
                    continue;
                }
                const unsigned char* src = glyph.buffer + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
                std::uint8_t* dst = bitmap.coverage.data() + static_cast<std::size_t>(y) * bitmap.width;
                for (unsigned col = 0; col < glyph.width; ++col) {
                    const std::int64_t x = left + col;
                    if (x < 0 || x >= static_cast<std::int64_t>(bitmap.width) || src[col] == 0) {
                        continue;
                    }
                    // Source-over of coverage: overlapping glyphs add up like drawn shapes.
                    const unsigned under = dst[x];
                    // Coverage is composited over coverage and rounded to nearest. 128 over 128
                    // gives 128 + (128 × 127 + 127) / 255 = 128 + 64 = 192, and 255 over anything
                    // stays 255.
                    dst[x] = static_cast<std::uint8_t>(src[col] + (under * (255u - src[col]) + 127u) / 255u);
                }
            }
        }
    }
    // Clears the translation left by the last glyph before the face is released.
    textLibraries().FT_Set_Transform(face.get(), nullptr, nullptr);
    return bitmap;
}

}  // namespace ketro
