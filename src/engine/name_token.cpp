/*
 * Supplies the default output-name tokens and turns either the custom template or the enabled
 * tokens into the template string used for naming.
 */
#include "engine/name_token.h"

namespace ketro {

std::vector<NameToken> defaultNameTokens() {
    // Each call draws new random UUIDs, so two default lists are not expected to compare equal
    // under NameToken's field-wise ==.
    return {
        NameToken{Uuid::random(), "{original}", "Original name", true},
        NameToken{Uuid::random(), "{date}", "Date", false},
        NameToken{Uuid::random(), "{camera}", "Camera", false},
        NameToken{Uuid::random(), "{counter}", "Counter", false},
    };
}

std::string effectiveNameTemplate(bool customTemplateEnabled, const std::string& customTemplate,
                                  std::span<const NameToken> tokens) {
    if (customTemplateEnabled) {
        return customTemplate;
    }
    std::string joined;
    for (const NameToken& token : tokens) {
        if (!token.enabled) {
            continue;
        }
        // The underscore goes only between keys; e.g. with original and counter enabled the result
        // is "{original}_{counter}".
        if (!joined.empty()) {
            joined += '_';
        }
        joined += token.key;
    }
    return joined.empty() ? std::string("{original}") : joined;
}

}  // namespace ketro
