#include "processing/output_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <optional>

#include "codecs/metadata/image_properties.h"
#include "platform/shared_library.h"

namespace ketro {

namespace {

void replaceAll(std::string& text, std::string_view token, std::string_view value) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(token, from);
        if (at == std::string::npos) {
            break;
        }
        out.append(text, from, at - from);
        out.append(value);
        from = at + token.size();
    }
    if (from == 0) {
        return;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// "%03d": at least three characters, zero-padded after a minus sign.
std::string formatCounter(std::int64_t counter) {
    char digits[24];
    const std::uint64_t magnitude =
        counter < 0 ? static_cast<std::uint64_t>(-(counter + 1)) + 1 : static_cast<std::uint64_t>(counter);
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    std::string number(digits, end);
    const std::size_t width = counter < 0 ? 2 : 3;
    if (number.size() < width) {
        number.insert(0, width - number.size(), '0');
    }
    return counter < 0 ? "-" + number : number;
}

std::string dateValue(const ImageProperties* properties) {
    const std::string* text =
        properties != nullptr ? properties->text(kPropExifDictionary, kPropExifDateTimeOriginal) : nullptr;
    if (text == nullptr) {
        return "unknown";
    }
    // The first non-empty piece between spaces.
    const std::size_t start = text->find_first_not_of(' ');
    if (start == std::string::npos) {
        return "unknown";
    }
    std::string piece = text->substr(start, text->find(' ', start) - start);
    for (char& c : piece) {
        if (c == ':') {
            c = '-';
        }
    }
    return piece;
}

// ICU's names carry its version (u_charType is a macro for u_charType_72): the name looked up is
// the expanded one.
#define KETRO_ICU_NAME(name) KETRO_ICU_NAME_TEXT(name)
#define KETRO_ICU_NAME_TEXT(name) #name

/// ICU's character classes. The programs do not link ICU: it is opened when a name first needs a
/// character's class (SharedLibrary).
struct IcuFunctions {
    SharedLibrary library{KETRO_ICUUC_SONAME, "The output names cannot be made"};
    decltype(&::u_charType) u_charType =
        library.function<decltype(&::u_charType)>(KETRO_ICU_NAME(u_charType));
};

/// ICU, opened on the first call; throws std::runtime_error when it cannot be opened.
const IcuFunctions& icu() {
    return loadedOnce<IcuFunctions>();
}

bool isWhiteSpace(UChar32 c) {
    return c == 0x09 || icu().u_charType(c) == U_SPACE_SEPARATOR;
}

bool isAlphanumeric(UChar32 c) {
    return (U_MASK(icu().u_charType(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string cameraValue(const ImageProperties* properties) {
    const std::string* model =
        properties != nullptr ? properties->text(kPropTIFFDictionary, kPropTIFFModel) : nullptr;
    if (model == nullptr) {
        return "unknown";
    }
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(model->data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(model->size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            continue;  // not UTF-8: neither white space nor alphanumeric
        }
        if (isWhiteSpace(c) || c == '_') {
            out.push_back('_');
        } else if (isAlphanumeric(c)) {
            out.append(model->data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

bool isForbidden(char c) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return u < 0x20 || u == 0x7F;
    }
}

}  // namespace

bool outputBaseNameReadsProperties(std::string_view nameTemplate, const std::filesystem::path& source) {
    // The counter's digits bring in no token; the source's name may.
    std::string text(nameTemplate);
    replaceAll(text, "{original}", source.filename().stem().string());
    return text.find("{date}") != std::string::npos || text.find("{camera}") != std::string::npos;
}

std::string makeOutputBaseName(std::string_view nameTemplate, const std::filesystem::path& source,
                               std::int64_t counter, const ImageProperties* properties) {
    const std::string base = source.filename().stem().string();
    std::string text(nameTemplate);
    replaceAll(text, "{original}", base);
    replaceAll(text, "{counter}", formatCounter(counter));
    if (text.find("{date}") != std::string::npos) {
        replaceAll(text, "{date}", dateValue(properties));
    }
    if (text.find("{camera}") != std::string::npos) {
        replaceAll(text, "{camera}", cameraValue(properties));
    }
    // Bytes below 0x80 never occur inside a multi-byte UTF-8 sequence, so this is safe per byte.
    for (char& c : text) {
        if (isForbidden(c)) {
            c = '_';
        }
    }
    return text.empty() ? base : text;
}

}  // namespace ketro
