#pragma once

#include <stdexcept>
#include <string>

namespace ketro {

/// Why a stored record could not be read. Thrown by every `fromJson` of the model; `what()` gives the
/// reason followed by the path of the failing key.
class DecodingError final : public std::runtime_error {
  public:
    enum class Kind {
        dataCorrupted,  ///< the value has the right JSON type but no valid meaning (bad raw string, UUID,
                        ///< ...)
        keyNotFound,    ///< a required key is missing
        valueNotFound,  ///< a required key holds null
        typeMismatch,   ///< the value has the wrong JSON type
    };

    DecodingError(Kind kind, std::string codingPath, const std::string& reason);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    /// Dotted path of the failing value, e.g. "watermark.position"; empty for the top level.
    [[nodiscard]] const std::string& codingPath() const noexcept { return codingPath_; }

  private:
    Kind kind_;
    std::string codingPath_;
};

/// Why a record could not be written: a double that is not finite has no JSON form.
class EncodingError final : public std::runtime_error {
  public:
    EncodingError(std::string codingPath, const std::string& reason);

    [[nodiscard]] const std::string& codingPath() const noexcept { return codingPath_; }

  private:
    std::string codingPath_;
};

}  // namespace ketro
