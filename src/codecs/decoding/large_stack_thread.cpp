#include "codecs/decoding/large_stack_thread.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <exception>

#include "codecs/core/conversion_error.h"
#include "platform/memory_budget.h"
#include "platform/thread_budget.h"

namespace ketro::decoding {

namespace {

/// Sets the OpenMP thread count of the calling thread's later parallel regions, when an OpenMP
/// runtime is loaded (LibRaw brings one); nothing otherwise. The runtime is looked up rather than
/// linked, since only LibRaw uses it, and looked up again until found: LibRaw is opened when the
/// first RAW file is read.
void limitOpenMPThreads(unsigned threads) {
    using SetNumThreads = void (*)(int);
    static std::atomic<SetNumThreads> found{nullptr};
    SetNumThreads setNumThreads = found.load(std::memory_order_acquire);
    if (setNumThreads == nullptr) {
        setNumThreads = reinterpret_cast<SetNumThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
        found.store(setNumThreads, std::memory_order_release);
    }
    if (setNumThreads != nullptr) {
        setNumThreads(static_cast<int>(threads));
    }
}

struct ThreadJob {
    const std::function<void()>* body;
    std::exception_ptr error;
};

extern "C" void* runThreadJob(void* argument) {
    auto* job = static_cast<ThreadJob*>(argument);
    try {
        (*job->body)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

class ThreadAttributes final {
  public:
    ThreadAttributes() : valid_(pthread_attr_init(&attributes_) == 0) {}
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    ~ThreadAttributes() {
        if (valid_) {
            pthread_attr_destroy(&attributes_);
        }
    }
    [[nodiscard]] bool valid() const noexcept { return valid_; }
    pthread_attr_t* get() noexcept { return &attributes_; }

  private:
    pthread_attr_t attributes_{};
    bool valid_;
};

}  // namespace

void runOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& body) {
    ThreadAttributes attributes;
    if (!attributes.valid() || pthread_attr_setstacksize(attributes.get(), stackBytes) != 0) {
        throw ConversionError::readFailed();
    }
    // The new thread works within the caller's thread budget (LibRaw's OpenMP regions included)
    // and memory budget: both belong to the thread, and the file's decoder checks against them.
    const unsigned budget = threadBudget();
    const std::uint64_t memory = memoryBudget();
    const std::function<void()> withBudget = [&body, budget, memory] {
        const ScopedThreadBudget scoped(budget);
        const ScopedMemoryBudget scopedMemory(memory);
        limitOpenMPThreads(budget);
        body();
    };
    ThreadJob job{&withBudget, nullptr};
    pthread_t thread{};
    if (pthread_create(&thread, attributes.get(), &runThreadJob, &job) != 0) {
        throw ConversionError::readFailed();
    }
    pthread_join(thread, nullptr);
    if (job.error) {
        std::rethrow_exception(job.error);
    }
}

}  // namespace ketro::decoding
