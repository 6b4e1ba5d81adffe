#pragma once

// The text stack's functions: FreeType, HarfBuzz and fontconfig. Only the text drawing includes
// this.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <memory>

#include "platform/shared_library.h"

namespace ketro {

/// The functions the text drawing calls. The programs link none of these libraries (nor what
/// HarfBuzz brings): they are opened when a text is first drawn or a font looked up
/// (SharedLibrary).
struct TextLibraries {
    static constexpr const char* kUnusable = "The watermark text cannot be drawn";
    SharedLibrary freetype{KETRO_FREETYPE_SONAME, kUnusable};
    SharedLibrary harfbuzz{KETRO_HARFBUZZ_SONAME, kUnusable};
    SharedLibrary fontconfig{KETRO_FONTCONFIG_SONAME, kUnusable};
#define KETRO_TEXT_FUNCTION(library, name) \
    decltype(&::name) name = library.function<decltype(&::name)>(#name);
    KETRO_TEXT_FUNCTION(freetype, FT_Done_Face)
    KETRO_TEXT_FUNCTION(freetype, FT_Done_FreeType)
    KETRO_TEXT_FUNCTION(freetype, FT_Init_FreeType)
    KETRO_TEXT_FUNCTION(freetype, FT_Load_Glyph)
    KETRO_TEXT_FUNCTION(freetype, FT_New_Face)
    KETRO_TEXT_FUNCTION(freetype, FT_Render_Glyph)
    KETRO_TEXT_FUNCTION(freetype, FT_Set_Char_Size)
    KETRO_TEXT_FUNCTION(freetype, FT_Set_Transform)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_buffer_add_utf8)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_buffer_create)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_buffer_destroy)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_buffer_get_glyph_infos)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_buffer_get_glyph_positions)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_buffer_guess_segment_properties)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_font_destroy)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_ft_font_create_referenced)
    KETRO_TEXT_FUNCTION(harfbuzz, hb_shape)
    KETRO_TEXT_FUNCTION(fontconfig, FcConfigSubstitute)
    KETRO_TEXT_FUNCTION(fontconfig, FcDefaultSubstitute)
    KETRO_TEXT_FUNCTION(fontconfig, FcFontList)
    KETRO_TEXT_FUNCTION(fontconfig, FcFontMatch)
    KETRO_TEXT_FUNCTION(fontconfig, FcFontSetDestroy)
    KETRO_TEXT_FUNCTION(fontconfig, FcInitLoadConfigAndFonts)
    KETRO_TEXT_FUNCTION(fontconfig, FcNameParse)
    KETRO_TEXT_FUNCTION(fontconfig, FcObjectSetBuild)
    KETRO_TEXT_FUNCTION(fontconfig, FcObjectSetDestroy)
    KETRO_TEXT_FUNCTION(fontconfig, FcPatternAddString)
    KETRO_TEXT_FUNCTION(fontconfig, FcPatternCreate)
    KETRO_TEXT_FUNCTION(fontconfig, FcPatternDestroy)
    KETRO_TEXT_FUNCTION(fontconfig, FcPatternGetInteger)
    KETRO_TEXT_FUNCTION(fontconfig, FcPatternGetString)
    KETRO_TEXT_FUNCTION(fontconfig, FcPatternGetWithBinding)
#undef KETRO_TEXT_FUNCTION
};

/// The text libraries, opened on the first call; throws std::runtime_error when one cannot be
/// opened (the call after tries again). Any thread.
[[nodiscard]] inline const TextLibraries& textLibraries() {
    return loadedOnce<TextLibraries>();
}

using FcPatternHandle =
    std::unique_ptr<FcPattern, LoadedDeleter<TextLibraries, &TextLibraries::FcPatternDestroy>>;
using FcFontSetHandle =
    std::unique_ptr<FcFontSet, LoadedDeleter<TextLibraries, &TextLibraries::FcFontSetDestroy>>;
using FcObjectSetHandle =
    std::unique_ptr<FcObjectSet, LoadedDeleter<TextLibraries, &TextLibraries::FcObjectSetDestroy>>;
using FtLibrary =
    std::unique_ptr<FT_LibraryRec_, LoadedDeleter<TextLibraries, &TextLibraries::FT_Done_FreeType>>;
using FtFace = std::unique_ptr<FT_FaceRec_, LoadedDeleter<TextLibraries, &TextLibraries::FT_Done_Face>>;
using HbFont = std::unique_ptr<hb_font_t, LoadedDeleter<TextLibraries, &TextLibraries::hb_font_destroy>>;
using HbBuffer =
    std::unique_ptr<hb_buffer_t, LoadedDeleter<TextLibraries, &TextLibraries::hb_buffer_destroy>>;

}  // namespace ketro
