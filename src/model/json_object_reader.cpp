/*
 * Reads typed fields from a JSON object for the model's fromJson functions, turning each absence
 * or type problem into a DecodingError that names the dotted path of the value. The constructor
 * rejects any value that is not an object. Keyed accessors chain a key lookup, building the path
 * and a static per-type conversion. finiteJsonNumber is the writing side and refuses doubles that
 * JSON cannot hold.
 */
#include "model/json_object_reader.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ketro {

namespace {

using Json = nlohmann::json;

// Every number kind reads as "a number"; binary and discarded values fall through to the generic
// text.
std::string jsonTypeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "a dictionary";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "an unsupported value";
}

// A null is reported as valueNotFound and any other wrong type as typeMismatch, so a stored null
// stays distinguishable from a wrong type.
[[noreturn]] void throwMismatch(const Json& value, const std::string& path, std::string_view expected) {
    if (value.is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, path,
                            "Expected " + std::string(expected) + " value but found null instead.");
    }
    throw DecodingError(
        DecodingError::Kind::typeMismatch, path,
        "Expected to decode " + std::string(expected) + " but found " + jsonTypeName(value) + " instead.");
}

}  // namespace

// E.g. path "watermark" and key "position" give "watermark.position"; at the top level the key
// stands alone.
std::string joinCodingPath(std::string_view path, std::string_view key) {
    if (path.empty()) {
        return std::string(key);
    }
    std::string joined(path);
    joined.push_back('.');
    joined.append(key);
    return joined;
}

JsonObjectReader::JsonObjectReader(const Json& object, std::string codingPath)
    : object_(object), codingPath_(std::move(codingPath)) {
    // A null document throws valueNotFound and any other non-object throws typeMismatch, at the
    // reader's own path.
    if (!object_.is_object()) {
        throwMismatch(object_, codingPath_, "Dictionary");
    }
}

std::string JsonObjectReader::pathOf(std::string_view key) const {
    return joinCodingPath(codingPath_, key);
}

// A missing key and a null value are treated alike, so optional fields accept either.
const Json* JsonObjectReader::optionalValue(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Only a missing key fails here; a present null passes on to the typed conversion, which reports
// it as valueNotFound.
const Json& JsonObjectReader::required(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, pathOf(key),
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    return *found;
}

std::string JsonObjectReader::stringValue(const Json& value, const std::string& path) {
    if (!value.is_string()) {
        throwMismatch(value, path, "String");
    }
    return value.get_ref<const std::string&>();
}

// Integers of either sign are widened to double, so values beyond 2^53 may lose precision.
double JsonObjectReader::numberValue(const Json& value, const std::string& path) {
    if (!value.is_number()) {
        throwMismatch(value, path, "Double");
    }
    if (value.is_number_float()) {
        return value.get<double>();
    }
    if (value.is_number_unsigned()) {
        return static_cast<double>(value.get<std::uint64_t>());
    }
    return static_cast<double>(value.get<std::int64_t>());
}

// Signed integers are taken as they are and unsigned ones up to INT64_MAX. Floats pass only when
// whole and in range: 3.0 gives 3, while 3.5 or 1e19 throw dataCorrupted. is_number_integer is
// also true for unsigned values, hence the second test.
std::int64_t JsonObjectReader::integerValue(const Json& value, const std::string& path) {
    if (!value.is_number()) {
        throwMismatch(value, path, "Int");
    }
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const std::uint64_t unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    } else {
        // A float is accepted only when it is a whole number inside the range; checked before any cast.
        const double floatValue = value.get<double>();
        // Both bounds are exact doubles; the upper one is exclusive because 2^63 itself would
        // overflow int64.
        constexpr double kLowest = -9223372036854775808.0;
        constexpr double kLimit = 9223372036854775808.0;
        if (std::isfinite(floatValue) && std::trunc(floatValue) == floatValue && floatValue >= kLowest &&
            floatValue < kLimit) {
            return static_cast<std::int64_t>(floatValue);
        }
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        "Parsed JSON number <" + value.dump() + "> does not fit in Int.");
}

bool JsonObjectReader::booleanValue(const Json& value, const std::string& path) {
    if (!value.is_boolean()) {
        throwMismatch(value, path, "Bool");
    }
    return value.get<bool>();
}

// Each keyed accessor requires the key and then converts it, so a missing key gives keyNotFound
// and a null gives valueNotFound.
std::string JsonObjectReader::string(std::string_view key) const {
    return stringValue(required(key), pathOf(key));
}

double JsonObjectReader::number(std::string_view key) const {
    return numberValue(required(key), pathOf(key));
}

std::int64_t JsonObjectReader::integer(std::string_view key) const {
    return integerValue(required(key), pathOf(key));
}

bool JsonObjectReader::boolean(std::string_view key) const {
    return booleanValue(required(key), pathOf(key));
}

// The key is read as a string first, so a value that is not a string fails with the string
// mismatch before any UUID parsing.
Uuid JsonObjectReader::uuid(std::string_view key) const {
    const std::string text = string(key);
    if (const auto parsed = Uuid::parse(text)) {
        return *parsed;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, pathOf(key),
                        "Attempted to decode UUID from invalid UUID string.");
}

// An absent or null key yields none, but a present value of the wrong type still throws.
std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
    if (const Json* value = optionalValue(key)) {
        return stringValue(*value, pathOf(key));
    }
    return std::nullopt;
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
    if (const Json* value = optionalValue(key)) {
        return booleanValue(*value, pathOf(key));
    }
    return std::nullopt;
}

// NaN and ±infinity throw EncodingError at codingPath, e.g. "Unable to encode Double.nan directly
// in JSON."
Json finiteJsonNumber(double value, const std::string& codingPath) {
    if (!std::isfinite(value)) {
        throw EncodingError(codingPath, "Unable to encode Double." +
                                            std::string(std::isnan(value) ? "nan" : "infinity") +
                                            " directly in JSON.");
    }
    return Json(value);
}

}  // namespace ketro
