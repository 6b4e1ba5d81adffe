#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace ketro {

/// How long thumbnail-cache rows count as valid; stored under the setting "cacheRetentionPolicy" as
/// its raw value. The Settings window lists the cases in this order.
/// (`keepForever` is the "forever" case; Qt reserves the bare word as a macro.)
enum class CacheRetentionPolicy { never, days7, days30, keepForever };

inline constexpr std::array kAllCacheRetentionPolicies{
    CacheRetentionPolicy::never, CacheRetentionPolicy::days7, CacheRetentionPolicy::days30,
    CacheRetentionPolicy::keepForever};

/// "never", "7days", "30days" or "forever".
[[nodiscard]] std::string_view storedString(CacheRetentionPolicy policy);

/// The policy of a raw value; none for any other text.
[[nodiscard]] std::optional<CacheRetentionPolicy> cacheRetentionPolicyFromStored(const QString& stored);

/// The policy in force for a stored value: a missing value or one that is none of the four counts
/// as 30 days.
[[nodiscard]] CacheRetentionPolicy effectiveRetentionPolicy(const std::optional<QString>& stored);

/// The retention window in days: 0 for never, 7, 30, none for forever (no limit).
[[nodiscard]] std::optional<int> retentionDays(CacheRetentionPolicy policy);

}  // namespace ketro
