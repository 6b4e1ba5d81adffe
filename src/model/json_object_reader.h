#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/decoding_error.h"
#include "model/enum_table.h"
#include "model/uuid.h"

namespace ketro {

/// Strict, typed access to the keys of one JSON object, shared by every record's decoder.
///
/// Unlike nlohmann's get<T>(), nothing is converted between JSON types: a boolean is never a number,
/// a number never a boolean, and an integer field accepts only whole numbers inside the 64-bit range
/// (2048.0 is accepted, 2048.5 is not). Required readers throw DecodingError with kind keyNotFound
/// for a missing key, valueNotFound for null, typeMismatch for a wrong JSON type and dataCorrupted for
/// a value of the right type without meaning. Optional readers treat a missing key and null alike as
/// absent. The reader refers to `object`, which must outlive it. Any thread.
class JsonObjectReader {
  public:
    /// Throws DecodingError (typeMismatch) when `object` is not a JSON object.
    JsonObjectReader(const nlohmann::json& object, std::string codingPath);

    [[nodiscard]] std::string string(std::string_view key) const;
    [[nodiscard]] double number(std::string_view key) const;
    [[nodiscard]] std::int64_t integer(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;
    [[nodiscard]] Uuid uuid(std::string_view key) const;

    template <TabledEnum E>
    [[nodiscard]] E enumeration(std::string_view key) const {
        const std::string text = string(key);
        if (const auto value = fromRawValue<E>(text)) {
            return *value;
        }
        throw DecodingError(DecodingError::Kind::dataCorrupted, pathOf(key),
                            "Cannot initialize " + std::string(EnumTable<E>::typeName) +
                                " from invalid String value " + text);
    }

    [[nodiscard]] std::optional<std::string> optionalString(std::string_view key) const;
    [[nodiscard]] std::optional<bool> optionalBoolean(std::string_view key) const;

    /// The value stored under `key`, or nullptr when the key is missing or holds null.
    [[nodiscard]] const nlohmann::json* optionalValue(std::string_view key) const;
    /// The value stored under `key`; throws keyNotFound or valueNotFound.
    [[nodiscard]] const nlohmann::json& required(std::string_view key) const;

    /// The coding path of `key` inside this object, e.g. "watermark.position".
    [[nodiscard]] std::string pathOf(std::string_view key) const;

    /// Static readers of a single value, for array elements and nested use.
    [[nodiscard]] static std::string stringValue(const nlohmann::json& value, const std::string& path);
    [[nodiscard]] static double numberValue(const nlohmann::json& value, const std::string& path);
    [[nodiscard]] static std::int64_t integerValue(const nlohmann::json& value, const std::string& path);
    [[nodiscard]] static bool booleanValue(const nlohmann::json& value, const std::string& path);

  private:
    const nlohmann::json& object_;
    std::string codingPath_;
};

/// `value` as a JSON number; throws EncodingError when it is NaN or infinite, which JSON cannot
/// represent (nlohmann would silently write null).
[[nodiscard]] nlohmann::json finiteJsonNumber(double value, const std::string& codingPath);

/// Joins a coding path and a key with ".".
[[nodiscard]] std::string joinCodingPath(std::string_view path, std::string_view key);

}  // namespace ketro
