#pragma once

// Lowers the open-file limit of the test process for a while: a way to make opening a folder
// fail with an error other than a refused permission (which is all a root user can otherwise get).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace ketro::testing {

/// While it lives, exactly `spare` more file descriptors can be opened (when `ok()`); the previous
/// limit comes back at the end. Nothing else in the process may open files meanwhile.
class DescriptorBudget {
  public:
    explicit DescriptorBudget(int spare) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            return;
        }
        for (rlim_t limit = 0; limit < saved_.rlim_cur && limit < 65'536; ++limit) {
            rlimit trial = saved_;
            trial.rlim_cur = limit;
            if (::setrlimit(RLIMIT_NOFILE, &trial) != 0) {
                break;
            }
            if (openable(spare + 1) == spare) {
                ok_ = true;
                return;
            }
        }
        (void)::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    ~DescriptorBudget() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }

  private:
    /// How many descriptors can be opened now, counting up to `most`; closes them again.
    static int openable(int most) {
        std::vector<int> opened;
        while (static_cast<int>(opened.size()) < most) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            opened.push_back(fd);
        }
        for (const int fd : opened) {
            ::close(fd);
        }
        return static_cast<int>(opened.size());
    }

    rlimit saved_{};
    bool ok_ = false;
};

/// The soft open-file limit lowered to `limit` (never above the hard one) while it lives, as a
/// user's usual limit is; the previous one comes back at the end.
class SoftOpenFileLimit {
  public:
    explicit SoftOpenFileLimit(rlim_t limit) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        rlimit lowered = saved_;
        lowered.rlim_cur = limit < saved_.rlim_max ? limit : saved_.rlim_max;
        ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftOpenFileLimit() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }
    SoftOpenFileLimit(const SoftOpenFileLimit&) = delete;
    SoftOpenFileLimit& operator=(const SoftOpenFileLimit&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace ketro::testing
