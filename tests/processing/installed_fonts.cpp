/*
 * Answers questions about installed fonts by asking fontconfig directly. Each fontconfig object is
 * owned by a unique_ptr whose deleter calls the matching Destroy function, so every return path
 * frees it. expectedFamily first tries the name itself through installedFamily. Failing that, it
 * walks the families fontconfig's configuration substitutes for the name and returns the first one
 * that is installed.
 */
#include "installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <vector>

namespace ketro::testing {
// Its own namespace: the suite's files compile in batches, one batch as one file.
namespace installed_fonts {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// Reads only the first family value, index 0; a pattern without one gives an empty string.
std::string familyOf(FcPattern* pattern) {
    FcChar8* family = nullptr;
    return FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr
               ? std::string(reinterpret_cast<const char*>(family))
               : std::string();
}

// The pointer borrows value's buffer, so it is used only within the call it is passed to.
const FcChar8* text(const std::string& value) {
    return reinterpret_cast<const FcChar8*>(value.c_str());
}

/// The installed family named `name` (fontconfig compares family names ignoring case and spaces),
/// in its own spelling.
std::optional<std::string> installedFamily(const std::string& name) {
    const Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, text(name));
    const std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    const std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    // A null or empty font set means no installed face matched the family.
    if (!fonts || fonts->nfont < 1) {
        return std::nullopt;
    }
    // A face may list several families (localised names): the one that matches the name.
    FcChar8* family = nullptr;
    // Only the first face listed is examined; its families are tried by index until fontconfig
    // reports no more.
    for (int i = 0; FcPatternGetString(fonts->fonts[0], FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(family, text(name)) == 0) {
            return std::string(reinterpret_cast<const char*>(family));
        }
    }
    // Reached when no listed family equals the name ignoring case, such as one that differs only
    // in spaces, which FcStrCmpIgnoreCase still counts.
    return familyOf(fonts->fonts[0]);
}

}  // namespace installed_fonts

std::string systemSansFamily() {
    const installed_fonts::Pattern pattern(FcNameParse(installed_fonts::text("sans-serif")));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    // Config rules and defaults must both be applied before FcFontMatch, or the match ignores
    // them.
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const installed_fonts::Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    return match ? installed_fonts::familyOf(match.get()) : std::string();
}

std::optional<std::string> expectedFamily(const std::string& name) {
    if (auto installed = installed_fonts::installedFamily(name)) {
        return installed;
    }
    const installed_fonts::Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, installed_fonts::text(name));
    // Only configuration substitution runs, so the family list holds the name, which was added
    // strongly, and the families the rules bind around it.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch;
         ++i) {
        // Weakly bound substitutes are skipped, so only families bound as strongly as the name are
        // tried.
        if (binding == FcValueBindingWeak || value.type != FcTypeString) {
            continue;
        }
        if (auto installed = installed_fonts::installedFamily(reinterpret_cast<const char*>(value.u.s))) {
            return installed;
        }
    }
    return std::nullopt;
}

}  // namespace ketro::testing
