#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <optional>
#include <vector>

#include "shortcuts/conversion_action.h"

namespace ketro {

/// The arguments of one D-Bus Perform call, checked and read into the runner's terms.
struct PerformRequest {
    ConversionAction action = ConversionAction::convertImages;
    /// The action's defaults with the given parameters on top.
    ActionParameterValues values;
    std::vector<std::filesystem::path> files;
    /// None: each result goes next to its input.
    std::optional<std::filesystem::path> outputFolder;
};

/// A read request, or the text of the InvalidArgs error that refuses it.
struct PerformRequestRead {
    std::optional<PerformRequest> request;
    QString error;
};

/// Reads Perform's arguments: the action id, the parameters keyed by name ("format" and "preset"
/// as raw-value strings, "quality", "dpi" and "width" as any D-Bus integer that fits a signed
/// 64-bit one), the absolute input paths and the absolute output folder (empty: none). Refused are
/// an unknown action, a parameter the action does not take, a value of the wrong type or out of
/// its list, and a relative path. Pure; any thread.
[[nodiscard]] PerformRequestRead readPerformRequest(const QString& action, const QVariantMap& parameters,
                                                    const QStringList& inputs, const QString& outputDir);

}  // namespace ketro
