#include "shortcuts/frontends/action_command.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/interrupt_signals.h"
#include "platform/open_file_limit.h"
#include "platform/standard_error_diversion.h"
#include "platform/worker_count.h"
#include "processing/conversion_pipeline.h"
#include "shortcuts/action_command_line.h"
#include "shortcuts/action_file_run.h"
#include "shortcuts/frontends/actions_dbus_service.h"

namespace ketro {

namespace {

void printError(const std::string& text) {
    std::fputs(("ketroconvert: " + text + "\n").c_str(), stderr);
}

int performOnFiles(const ActionCommandLine& command) {
    // Each result waiting for its name may hold an open file; past what the limit allows the run
    // names its results as they finish.
    raiseOpenFileLimit();
    // Files convert side by side, as the command-line program converts them; their results still
    // take their names in input order.
    ConversionPipeline pipeline(workerCount());
    ActionFileRunResult result;
    std::atomic<bool> stop{false};
    try {
        // SIGINT, SIGTERM and SIGHUP stop the run, which then removes what it wrote; a second one
        // ends the process at once (results wait unnamed where they can, so little is left).
        const InterruptSignals interrupts(stop);
        // What the codec libraries print on stderr goes nowhere; the errors below are the program's.
        const StandardErrorDiversion quietLibraries;
        result = performActionOnFiles(command.action, command.values, command.files, command.outputFolder,
                                      pipeline, [&stop] { return stop.load(); });
    } catch (const std::exception& error) {
        // Only running out of memory (the run has removed what it wrote) or signals that cannot be
        // watched get here.
        printError(error.what());
        return 1;
    }
    if (result.error) {
        // Each failed file with its reason, then the run's one line.
        for (const ActionFailedFile& failed : result.failedFiles) {
            printError(failed.input.string() + ": " + failed.reason);
        }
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
        case ActionCommandLine::Mode::help:
            std::fputs(actionUsageText().c_str(), stdout);
            return 0;
        case ActionCommandLine::Mode::dbusService:
            return runActionsDBusService(argc, argv);
        case ActionCommandLine::Mode::perform:
            return performOnFiles(*parsed.command);
    }
    return 2;
}

}  // namespace ketro
