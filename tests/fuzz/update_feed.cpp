// The update feed as the checker reads it: the body a server sent, against two running versions.
// A newer result must carry a version the checker itself accepts and, when it keeps a download
// page, an http(s) page with a host: nothing else may reach the button that opens a browser.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/update_checker.h"

namespace {

void check(const ketro::UpdateCheckResult& result) {
    if (result.kind != ketro::UpdateCheckResult::Kind::newer) {
        return;
    }
    if (!ketro::UpdateChecker::parseVersion(result.version)) {
        std::abort();
    }
    const QUrl& page = result.downloadPage;
    if (!page.isEmpty() && (page.host().isEmpty() || (page.scheme() != QStringLiteral("https") &&
                                                      page.scheme() != QStringLiteral("http")))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(ketro::UpdateChecker::evaluateFeed(body, QStringLiteral("1.0")));
    check(ketro::UpdateChecker::evaluateFeed(body, QStringLiteral("2.10.3")));
    return 0;
}
