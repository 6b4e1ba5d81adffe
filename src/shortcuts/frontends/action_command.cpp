#include "shortcuts/frontends/action_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/standard_error_diversion.h"
#include "processing/conversion_pipeline.h"
#include "shortcuts/action_command_line.h"
#include "shortcuts/action_file_run.h"
#include "shortcuts/frontends/actions_dbus_service.h"

namespace ketro {

namespace {

/// Turns SIGINT and SIGTERM into a stop request while it lives, so that an interrupted run still
/// removes what it wrote. The signals are blocked in the calling thread (and the threads it
/// starts later) and collected by a watcher thread.
class InterruptWatcher final {
  public:
    InterruptWatcher() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
        watcher_ = std::thread([this] {
            const timespec interval{0, 100'000'000};
            while (!finished_.load()) {
                if (sigtimedwait(&signals_, nullptr, &interval) > 0) {
                    stopRequested_.store(true);
                }
            }
        });
    }
    ~InterruptWatcher() {
        finished_.store(true);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    [[nodiscard]] bool stopRequested() const noexcept { return stopRequested_.load(); }

  private:
    sigset_t signals_{};
    sigset_t previous_{};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread watcher_;
};

void printError(const std::string& text) {
    std::fputs(("ketroconvert: " + text + "\n").c_str(), stderr);
}

int performOnFiles(const ActionCommandLine& command) {
    ConversionPipeline pipeline(1);
    ActionFileRunResult result;
    try {
        const InterruptWatcher interrupts;
        // What the codec libraries print on stderr goes nowhere; the errors below are the program's.
        const StandardErrorDiversion quietLibraries;
        result = performActionOnFiles(command.action, command.values, command.files, command.outputFolder,
                                      pipeline, [&interrupts] { return interrupts.stopRequested(); });
    } catch (const std::exception& error) {
        // Only running out of memory gets here; the run has removed what it wrote.
        printError(error.what());
        return 1;
    }
    if (result.error) {
        printError(result.error->message);
        return 1;
    }
    std::fputs((result.dialog + "\n").c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int runActionCommand(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    const ActionCommandLineParse parsed = parseActionCommandLine(arguments);
    if (!parsed.command) {
        printError(parsed.error);
        std::fputs(actionUsageText().c_str(), stderr);
        return 2;
    }
    switch (parsed.command->mode) {
        case ActionCommandLine::Mode::list:
            std::fputs(actionListText().c_str(), stdout);
            return 0;
        case ActionCommandLine::Mode::dbusService:
            return runActionsDBusService(argc, argv);
        case ActionCommandLine::Mode::perform:
            return performOnFiles(*parsed.command);
    }
    return 2;
}

}  // namespace ketro
