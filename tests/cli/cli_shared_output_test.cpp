// Several processes with one output (a pipe, as under xargs -P): every report line stays whole,
// each file's name beside its own output.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/scratch_folder.h"

#if defined(KETRO_CLI_PATH) && defined(KETRO_README_PATH)

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;
using ketro::testing::readAll;
using ketro::testing::runShell;
using ketro::testing::ScratchFolder;
using ketro::testing::shellQuote;

/// Copies of one small JPEG named `prefix` + "00.jpg" ... in `folder`.
std::vector<fs::path> sharedOutputJpegs(const fs::path& folder, const std::string& prefix, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    const fs::path model = folder / "model.tmp";
    if (runShell("convert -size 48x32 gradient:orange-navy jpg:" + shellQuote(model.string())).exitCode !=
        0) {
        return paths;
    }
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.jpg", prefix.c_str(), i);
        fs::copy_file(model, folder / name);
        paths.push_back(folder / name);
    }
    fs::remove(model);
    return paths;
}

struct ReportLines {
    std::vector<std::string> results;  // "Converting ..." lines
    std::vector<std::string> wrong;    // result lines whose output is not their own file's
    int summaries = 0;
    int other = 0;  // anything else that is not a blank line
};

/// Sorts the lines of a shared report. A result line is right when its output's name is the
/// source's stem, optionally followed by "_N", with `extension`.
ReportLines sortReport(const std::string& text, const std::string& extension) {
    const std::regex result(R"(Converting (.+)\.jpg \.\.\. \xE2\x9C\x93  \xE2\x86\x92  (.+)\.)" + extension +
                            R"(  \(.*\))");
    ReportLines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (line.starts_with("Converting ")) {
            lines.results.push_back(line);
            bool own = std::regex_match(line, match, result);
            if (own) {
                const std::string source = match[1].str();
                const std::string output = match[2].str();
                own = output == source ||
                      (output.starts_with(source + "_") && output.size() > source.size() + 1 &&
                       output.find_first_not_of("0123456789", source.size() + 1) == std::string::npos);
            }
            if (!own) {
                lines.wrong.push_back(line);
            }
        } else if (line.starts_with("Done: ")) {
            ++lines.summaries;
        } else if (!line.empty()) {
            ++lines.other;
        }
    }
    return lines;
}

// Two calls write into one pipe at the same time: 80 whole lines, each with its own output.
TEST(CliSharedOutput, TwoProcessesIntoOnePipeKeepEveryLineWhole) {
    ScratchFolder scratch;
    const auto first = sharedOutputJpegs(scratch / "a", "a", 40);
    const auto second = sharedOutputJpegs(scratch / "b", "b", 40);
    ASSERT_EQ(first.size() + second.size(), 80U);
    const auto call = [&](const std::vector<fs::path>& files, const std::string& out) {
        std::string command = "KETRO_WORKERS=1 " + shellQuote(KETRO_CLI_PATH) + " --format webp --output " +
                              shellQuote((scratch / out).string());
        for (const fs::path& file : files) {
            command += " " + shellQuote(file.string());
        }
        return command;
    };
    // Both children's standard output is the one pipe runShell reads.
    const auto both =
        runShell("{ " + call(first, "outa") + " & " + call(second, "outb") + " & wait; } </dev/null");
    ASSERT_EQ(both.exitCode, 0) << both.out;
    const ReportLines lines = sortReport(both.out, "webp");
    EXPECT_EQ(lines.results.size(), 80U) << both.out;
    EXPECT_EQ(lines.wrong, std::vector<std::string>{}) << both.out;
    EXPECT_EQ(lines.summaries, 2) << both.out;
    EXPECT_EQ(lines.other, 0) << both.out;
    EXPECT_NE(both.out.find("\nDone: 40/40 files converted\n"), std::string::npos) << both.out;
    EXPECT_EQ(ScratchFolder::entriesOf(scratch / "outa").size(), 40U);
    EXPECT_EQ(ScratchFolder::entriesOf(scratch / "outb").size(), 40U);
}

/// The README's first "Large batches" command: from its "find" line to the line ending with the
/// output folder.
std::string readmeXargsRecipe() {
    const std::string readme = readAll(KETRO_README_PATH);
    const std::size_t section = readme.find("## Large batches");
    const std::size_t start = readme.find("\nfind ", section);
    const std::size_t end = readme.find('\n', readme.find("xargs -0", start));
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) {
        return {};
    }
    return readme.substr(start + 1, end - start - 1);
}

/// `text` with every `from` replaced by `to`; false when `from` is not there.
bool replaceAll(std::string& text, const std::string& from, const std::string& to) {
    bool found = false;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found = true;
    }
    return found;
}

// The README's xargs line as written, on a folder of 450 JPEGs, some with the same names in
// different folders: every file converted once under its own or a "_N" name, every line whole.
TEST(CliSharedOutput, TheReadmeXargsRecipeConvertsEveryFileOnceWithWholeLines) {
    std::string recipe = readmeXargsRecipe();
    ASSERT_NE(recipe, "") << "no xargs recipe under Large batches";
    ScratchFolder scratch;
    const fs::path pictures = scratch / "Pictures";
    const fs::path out = scratch / "out";
    int inputs = 0;
    for (const std::string folder : {"day1", "day2", "day3"}) {
        inputs += static_cast<int>(sharedOutputJpegs(pictures / folder, "img", 90).size());
    }
    inputs += static_cast<int>(sharedOutputJpegs(pictures / "day4", "dsc", 180).size());
    ASSERT_EQ(inputs, 450);
    ASSERT_TRUE(replaceAll(recipe, "~/Pictures", shellQuote(pictures.string())));
    ASSERT_TRUE(replaceAll(recipe, "/shared/out", shellQuote(out.string())));
    ASSERT_TRUE(replaceAll(recipe, "'*.nef'", "'*.jpg'"));  // the camera's files, here JPEGs
    ASSERT_TRUE(replaceAll(recipe, " ketroconvert-cli ", " " + shellQuote(KETRO_CLI_PATH) + " "));

    const auto result = runShell("bash -o pipefail -c " + shellQuote(recipe) + " </dev/null");
    EXPECT_EQ(result.exitCode, 0) << recipe << "\n" << result.out;
    const ReportLines lines = sortReport(result.out, "jpg");
    EXPECT_EQ(lines.results.size(), 450U) << result.out;
    EXPECT_EQ(lines.wrong, std::vector<std::string>{}) << result.out;
    EXPECT_EQ(lines.summaries, 3) << "450 files in calls of 200";
    EXPECT_EQ(lines.other, 0) << result.out;

    std::map<std::string, int> outputs;  // stem without "_N" -> count
    for (const std::string& name : ScratchFolder::entriesOf(out)) {
        std::string stem = fs::path(name).stem().string();
        stem = std::regex_replace(stem, std::regex("_[0-9]+$"), "");
        ++outputs[stem];
    }
    EXPECT_EQ(outputs.size(), 270U);  // img00-img89 three times, dsc00-dsc179 once
    for (const auto& [stem, count] : outputs) {
        EXPECT_EQ(count, stem.starts_with("img") ? 3 : 1) << stem;
    }
}

}  // namespace
}  // namespace ketro::cli

#endif
