/*
 * Lookups on the property dictionary and numeric conversions of single values. Each typed accessor
 * goes through value() and then narrows by kind, giving null or none when the key is absent or
 * holds another kind. The two-key forms first resolve the group with group() and then look inside
 * it.
 */
#include "codecs/metadata/image_properties.h"

#include <cmath>

namespace ketro {

const PropertyValue* ImageProperties::value(std::string_view key) const {
    const auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

const ImageProperties* ImageProperties::group(std::string_view key) const {
    const PropertyValue* found = value(key);
    return found == nullptr ? nullptr : found->asDictionary();
}

// The reference returned stays valid while the entry exists, since std::map nodes do not move on
// later inserts.
ImageProperties& ImageProperties::groupForUpdate(std::string_view key) {
    auto it = find(key);
    if (it == end()) {
        it = emplace(std::string(key), PropertyValue(ImageProperties{})).first;
    } else if (it->second.asDictionary() == nullptr) {
        // A non-dictionary value under the key is discarded and replaced by an empty group.
        it->second = PropertyValue(ImageProperties{});
    }
    return *it->second.asDictionary();
}

std::optional<double> ImageProperties::number(std::string_view key) const {
    const PropertyValue* found = value(key);
    return found == nullptr ? std::nullopt : found->asNumber();
}

std::optional<double> ImageProperties::number(std::string_view groupKey, std::string_view key) const {
    const ImageProperties* dictionary = group(groupKey);
    return dictionary == nullptr ? std::nullopt : dictionary->number(key);
}

const std::string* ImageProperties::text(std::string_view key) const {
    const PropertyValue* found = value(key);
    return found == nullptr ? nullptr : found->asText();
}

const std::string* ImageProperties::text(std::string_view groupKey, std::string_view key) const {
    const ImageProperties* dictionary = group(groupKey);
    return dictionary == nullptr ? nullptr : dictionary->text(key);
}

// Integers above 2^53 in magnitude may round when widened to double.
std::optional<double> PropertyValue::asNumber() const noexcept {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*integer);
    }
    if (const auto* real = std::get_if<double>(&storage_)) {
        return *real;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PropertyValue::asInteger() const noexcept {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) {
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&storage_)) {
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double kLimit = 9223372036854775808.0;
        // The value must be finite and whole and lie in [-2^63, 2^63): 3.0 gives 3, 3.5 gives
        // none, -2^63 gives that value, and exactly 2^63 gives none.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -kLimit && *real < kLimit) {
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

}  // namespace ketro
