#include "codecs/core/conversion_error.h"

namespace ketro {

ConversionError::ConversionError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
    if (kind_ == Kind::writeFailed) {
        description_ = message_;
    } else {
        // U+2019 in "couldn’t", as the generic system text has it.
        description_ = std::string("The operation couldn\u2019t be completed. (") + domain + " error " +
                       std::to_string(code()) + ".)";
    }
}

}  // namespace ketro
