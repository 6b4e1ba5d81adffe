/*
 * Builds the messages of the model's decoding and encoding errors: the reason, followed by the
 * coding path in parentheses when there is one.
 */
#include "model/decoding_error.h"

#include <utility>

namespace ketro {

namespace {

// E.g. reason "Bad value." with path "watermark.position" gives "Bad value. (at
// watermark.position)".
std::string describe(const std::string& reason, const std::string& codingPath) {
    if (codingPath.empty()) {
        return reason;
    }
    return reason + " (at " + codingPath + ")";
}

}  // namespace

DecodingError::DecodingError(Kind kind, std::string codingPath, const std::string& reason)
    : std::runtime_error(describe(reason, codingPath)), kind_(kind), codingPath_(std::move(codingPath)) {}

EncodingError::EncodingError(std::string codingPath, const std::string& reason)
    : std::runtime_error(describe(reason, codingPath)), codingPath_(std::move(codingPath)) {}

}  // namespace ketro
