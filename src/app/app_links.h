#pragma once

#include <QString>

namespace ketro::app_links {

/// The product's web page; link labels show it without its scheme.
inline constexpr const char* productPage = "https://ketroconvert.app";
/// The licence agreement: the product page followed by "/eula".
inline constexpr const char* licensePage = "https://ketroconvert.app/eula";
/// Where feedback and support requests go.
inline constexpr const char* supportAddress = "support@ketroconvert.app";
/// The About window's feedback message: the subject "Ketro Convert Feedback", percent-encoded.
inline constexpr const char* feedbackMail =
    "mailto:support@ketroconvert.app?subject=Ketro%20Convert%20Feedback";
/// The Help window's support message: the subject "Ketro Convert — Support", UTF-8 percent-encoded.
inline constexpr const char* supportMail =
    "mailto:support@ketroconvert.app?subject=Ketro%20Convert%20%E2%80%94%20Support";

/// `address` without its scheme ("https://host/path" gives "host/path").
[[nodiscard]] inline QString withoutScheme(const QString& address) {
    const qsizetype separator = address.indexOf(QStringLiteral("://"));
    return separator < 0 ? address : address.mid(separator + 3);
}

}  // namespace ketro::app_links
