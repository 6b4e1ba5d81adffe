#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "cli/command_line_options.h"
#include "cli/command_line_run.h"
#include "processing/file_conversion.h"

namespace ketro {
class ConversionPipeline;
}

namespace ketro::cli {

/// The output settings every file of a command-line run gets: the run's settings, the name
/// template "{original}" and the profile files that passed their tests, named by their typed paths.
[[nodiscard]] FileConversionSettings fileSettingsFor(const CommandLineOptions& options,
                                                     const CommandLineRun& run);

/// How many of a call's files it converts at once, and the one warning line (with its newline)
/// for standard error when the override was not taken as given.
struct WorkerChoice {
    int workers = 1;
    std::string warning;
};

/// How many of a call's `files` it converts at once: `override` (the KETRO_WORKERS environment
/// variable, for several processes on one machine and for measurements) when it is a whole number
/// from 1 to the CPUs this process may use (usableCpuCount), else the machine's worker count
/// (workerCount()); never more than the files, and at least 1. An override above the CPUs gives
/// the CPUs, one that is not such a number (0, negative, "abc", " 3") the machine's worker count;
/// either comes with a warning naming the variable, its value and the number used. Without an
/// override a call with one file reads none of the machine's topology.
[[nodiscard]] WorkerChoice conversionWorkers(const char* override, std::size_t files);

/// Converts every file of the run, printing one result line per file and the summary to `out`.
/// Up to `pipeline.concurrentConversions()` files are converted at once, yet everything written to
/// `out` and every output name is what a one-at-a-time run gives: the lines come in input order
/// and the files claim their output names in input order. When `out` is a terminal, a file's
/// "Converting NAME ... " is written and flushed once the previous line is complete, its result
/// once known; anywhere else (a pipe, a file) each line is written whole in one write(2) once its
/// file is done, and the summary likewise, so that processes sharing one output keep their lines
/// whole. Returns the number of failed files. Call from one thread; it starts and joins its own
/// workers.
///
/// Once `shouldStop` answers true no further file is started and running ones stop at their next
/// check point (a file past its last check still finishes and is reported); files that were never
/// touched get no line, the file whose line is open is completed with "cancelled", and the summary
/// follows as usual, after every worker has ended and removed its temporary files. A file
/// converted but not yet named when the stop comes is dropped and reported as cancelled: nothing
/// is written after a stop.
///
/// The files run on OrderedRun, with the reach the spare descriptors allow (runReachFor), so a
/// run of any size keeps to the open-file limit. `beforeFile` (for tests) is called on the worker
/// with a file's position before it converts.
[[nodiscard]] std::int64_t convertAll(const CommandLineOptions& options, const CommandLineRun& run,
                                      ConversionPipeline& pipeline, std::FILE* out,
                                      const StopCheck& shouldStop = {},
                                      const std::function<void(std::int64_t)>& beforeFile = {});

}  // namespace ketro::cli
