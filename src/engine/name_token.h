#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/uuid.h"

namespace ketro {

/// One output-name token: the placeholder `key` that the name expander replaces, the caption
/// `label` of its toggle and whether it takes part in the name. Equal when all four fields are.
struct NameToken {
    Uuid id;
    std::string key;
    std::string label;
    bool enabled = false;

    friend bool operator==(const NameToken&, const NameToken&) = default;
};

/// The four default tokens, each with a fresh UUID: "{original}" "Original name" (on), "{date}"
/// "Date", "{camera}" "Camera" and "{counter}" "Counter" (off). Any thread.
[[nodiscard]] std::vector<NameToken> defaultNameTokens();

/// The effective output-name template: `customTemplate` unchanged (even when empty) when
/// `customTemplateEnabled`; otherwise the keys of the enabled tokens in list order joined by "_",
/// or "{original}" when none is enabled. Pure; any thread.
[[nodiscard]] std::string effectiveNameTemplate(bool customTemplateEnabled, const std::string& customTemplate,
                                                std::span<const NameToken> tokens);

}  // namespace ketro
