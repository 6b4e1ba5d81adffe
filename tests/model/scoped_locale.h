#pragma once

#include <clocale>
#include <initializer_list>
#include <string>

namespace ketro::test {

/// Switches the process locale (LC_ALL) to the first available candidate that uses a decimal comma,
/// and restores the previous locale on destruction. `active()` is false when none is installed
/// (scripts/install-deps.sh generates de_DE.UTF-8, so tests fail rather than skip then).
class ScopedCommaLocale {
  public:
    ScopedCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                                 "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                const std::lconv* conventions = std::localeconv();
                if (conventions != nullptr && std::string(conventions->decimal_point) == ",") {
                    active_ = true;
                    return;
                }
            }
        }
        std::setlocale(LC_ALL, previous_.c_str());
    }
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    [[nodiscard]] bool active() const { return active_; }

  private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace ketro::test
