// ketroconvert-cli: converts the image files and folders named on the command line.
//
// Files are converted several at a time (the machine's worker count); the output is the same as
// converting them one after another. The environment variable KETRO_WORKERS (1 to the CPUs the
// process may use) sets the number of files converted at once instead, e.g. KETRO_WORKERS=1 for a
// one-at-a-time run; another value is named in a warning on standard error with the number used.
//
// At a terminal each file's "Converting NAME ... " shows before its result; into a pipe or a file
// each report line is written whole, in one write, so processes sharing one output keep them whole.
//
// SIGINT, SIGTERM and SIGHUP stop the run cleanly: no further file is started, running files stop
// at their next check point and remove their temporaries, the summary is printed and the exit
// status is 1. A second such signal ends the program at once.
//
// Only the program's own lines reach the terminal: while files are converted, the standard error
// that the codec libraries print to points at /dev/null.
//
// Large buffers sit on transparent huge pages, small ones on ordinary pages (the program's malloc,
// platform/huge_page_advice.h).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_conversion.h"
#include "cli/command_line_options.h"
#include "cli/command_line_run.h"
#include "platform/interrupt_signals.h"
#include "platform/standard_error_diversion.h"
#include "processing/conversion_pipeline.h"

int main(int argc, char** argv) {
    using namespace ketro;
    using namespace ketro::cli;

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    const ParsedCommandLine parsed = parseCommandLine(arguments);

    // Before any thread exists, so that every thread started later leaves these signals to
    // the watcher.
    std::atomic<bool> stopRequested{false};
    std::optional<InterruptSignals> interrupts;
    try {
        interrupts.emplace(stopRequested);
    } catch (const std::system_error&) {
        // Without the watcher the signals keep their default action; the run itself still works.
    }

    if (parsed.action == ParsedCommandLine::Action::help) {
        std::fputs(std::string(usageText()).append("\n").c_str(), stdout);
        return 0;
    }
    if (parsed.action == ParsedCommandLine::Action::version) {
        std::fputs(std::string(versionText()).append("\n").c_str(), stdout);
        return 0;
    }

    PreparationMessages messages;
    const auto run = prepareRun(parsed.options, messages);
    for (const std::string& warning : messages.warnings) {
        std::fputs(warning.c_str(), stderr);
    }
    if (!run) {
        std::fputs(messages.error.value_or("Error: no input files found\n").c_str(), stderr);
        return 1;
    }

    const WorkerChoice workers = conversionWorkers(std::getenv("KETRO_WORKERS"), run->files.size());
    std::fputs(workers.warning.c_str(), stderr);
    ConversionPipeline pipeline(workers.workers);
    std::int64_t failed = 0;
    {
        // The report goes to stdout; what the codec libraries print on stderr while they work
        // goes nowhere.
        const StandardErrorDiversion quietLibraries;
        failed = convertAll(parsed.options, *run, pipeline, stdout,
                            [&stopRequested] { return stopRequested.load(); });
    }
    return failed > 0 || (interrupts && interrupts->received() != 0) ? 1 : 0;
}
