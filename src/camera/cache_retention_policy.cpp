/*
 * Maps each retention policy to and from its stored text and to a day count. Parsing walks the
 * policy list and compares each case's stored string. A missing or unknown value falls back to 30
 * days.
 */
#include "camera/cache_retention_policy.h"

namespace ketro {

std::string_view storedString(CacheRetentionPolicy policy) {
    switch (policy) {
        case CacheRetentionPolicy::never:
            return "never";
        case CacheRetentionPolicy::days7:
            return "7days";
        case CacheRetentionPolicy::days30:
            return "30days";
        case CacheRetentionPolicy::keepForever:
            return "forever";
    }
    // Reached only for a value outside the four enumerators; it is stored as "30days", which
    // matches the fallback used when reading.
    return "30days";
}

std::optional<CacheRetentionPolicy> cacheRetentionPolicyFromStored(const QString& stored) {
    for (const CacheRetentionPolicy policy : kAllCacheRetentionPolicies) {
        const std::string_view raw = storedString(policy);
        // The match is exact and case-sensitive, so "30Days" or " 30days" matches no policy and
        // yields none.
        if (stored == QLatin1String(raw.data(), static_cast<qsizetype>(raw.size()))) {
            return policy;
        }
    }
    return std::nullopt;
}

CacheRetentionPolicy effectiveRetentionPolicy(const std::optional<QString>& stored) {
    if (!stored) {
        return CacheRetentionPolicy::days30;
    }
    return cacheRetentionPolicyFromStored(*stored).value_or(CacheRetentionPolicy::days30);
}

std::optional<int> retentionDays(CacheRetentionPolicy policy) {
    switch (policy) {
        case CacheRetentionPolicy::never:
            return 0;
        case CacheRetentionPolicy::days7:
            return 7;
        case CacheRetentionPolicy::days30:
            return 30;
        case CacheRetentionPolicy::keepForever:
            return std::nullopt;
    }
    return 30;
}

}  // namespace ketro
