// The copyright file the package installs (cmake/debian-copyright), read as the machine-readable
// format reads it: paragraphs of fields, "Files:" patterns where the last paragraph that matches a
// file gives its licence.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Paragraph {
    /// Field name -> value: the first line's text, then each continuation line on a line of its own.
    std::map<std::string, std::string> fields;

    [[nodiscard]] std::optional<std::string> field(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// Strips only spaces and tabs from both ends, so a carriage return at a line's end stays. For
// example, "  a b\t" becomes "a b", and an all-blank line becomes the empty string, which is how
// parseParagraphs recognises a separator.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // The length is last minus first plus one. In "  ab " first is 2 and the last non-blank is 3,
    // giving "ab" of length 2.
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

/// The paragraphs of a control-style file; a malformed line fails the test.
std::vector<Paragraph> parseParagraphs(const std::string& text) {
    // Each malformed line is reported with ADD_FAILURE and skipped rather than stopping, so one
    // run lists every bad line in the file.
    std::vector<Paragraph> paragraphs;
    std::istringstream lines(text);
    Paragraph current;
    std::string lastField;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // A blank line closes the paragraph. Several blank lines in a row add no empty paragraphs,
        // since only a non-empty one is pushed. Clearing lastField makes a continuation right
        // after a blank line an error.
        if (trimmed(line).empty()) {
            if (!current.fields.empty()) {
                paragraphs.push_back(std::move(current));
                current = {};
            }
            lastField.clear();
            continue;
        }
        // The line cannot be empty here, because a blank line was handled above. A continuation
        // joins the last field on a new line, trimmed: "License: Zlib" followed by "
        // Permission..." gives "Zlib\nPermission...".
        if (line.front() == ' ' || line.front() == '\t') {
            if (lastField.empty()) {
                ADD_FAILURE() << "line " << number << " continues no field: " << line;
                continue;
            }
            current.fields[lastField] += "\n" + trimmed(line);
            continue;
        }
        // A field line needs a colon that is not first and a name without spaces, so "Files *" and
        // "Up stream: x" both fail.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 ||
            line.substr(0, colon).find(' ') != std::string::npos) {
            ADD_FAILURE() << "line " << number << " is neither a field nor a continuation: " << line;
            continue;
        }
        lastField = line.substr(0, colon);
        // A repeated field is reported, and the later value then replaces the earlier one.
        if (current.fields.contains(lastField)) {
            ADD_FAILURE() << "line " << number << " repeats the field " << lastField;
        }
        current.fields[lastField] = trimmed(line.substr(colon + 1));
    }
    // Flushes the last paragraph when the text does not end with a blank line.
    if (!current.fields.empty()) {
        paragraphs.push_back(std::move(current));
    }
    return paragraphs;
}

// Splits on any whitespace, newlines included, so a Files value spread over continuation lines
// yields every pattern it lists.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

// For a value without a newline, find gives npos, and substr then takes the whole string.
std::string firstLine(const std::string& value) {
    return value.substr(0, value.find('\n'));
}

// SetUp reads and parses the file again for each test. The first paragraph is the header, and the
// helpers below skip it.
class CopyrightFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // KETRO_SOURCE_DIR is supplied by the build. Binary mode keeps bytes untranslated, and a
        // failing ASSERT in SetUp stops the test before its body runs.
        std::ifstream in(fs::path(KETRO_SOURCE_DIR) / "cmake/debian-copyright", std::ios::binary);
        ASSERT_TRUE(in);
        std::ostringstream text;
        text << in.rdbuf();
        paragraphs_ = parseParagraphs(text.str());
        ASSERT_FALSE(paragraphs_.empty());
    }

    /// The "Files:" paragraphs, in order.
    [[nodiscard]] std::vector<const Paragraph*> filesParagraphs() const {
        std::vector<const Paragraph*> result;
        // Starts at 1 so the header paragraph never counts as a Files paragraph.
        for (std::size_t i = 1; i < paragraphs_.size(); ++i) {
            if (paragraphs_[i].field("Files")) {
                result.push_back(&paragraphs_[i]);
            }
        }
        return result;
    }

    /// The last "Files:" paragraph whose patterns match `path` (relative to the source tree).
    [[nodiscard]] const Paragraph* governing(const std::string& path) const {
        // Every pattern of every paragraph is tried, so a later match overrides an earlier one.
        // The bundled profile matches "*" in the first paragraph and its own pattern later, and
        // the later paragraph is returned. The result is nullptr if nothing matches; otherwise it
        // points into paragraphs_.
        const Paragraph* last = nullptr;
        for (const Paragraph* paragraph : filesParagraphs()) {
            for (const std::string& pattern : words(*paragraph->field("Files"))) {
                // "*" crosses "/" in these patterns: no FNM_PATHNAME.
                if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) {
                    last = paragraph;
                }
            }
        }
        return last;
    }

    // "(none)" is not a licence name, so a path that no paragraph governs fails any comparison
    // with a real licence.
    [[nodiscard]] std::string licenceOf(const std::string& path) const {
        const Paragraph* paragraph = governing(path);
        return paragraph == nullptr ? "(none)" : firstLine(*paragraph->field("License"));
    }

    std::vector<Paragraph> paragraphs_;
};

/// The files of the source tree, relative to it: what the repository holds, without build trees.
std::vector<std::string> sourceFiles() {
    const fs::path root(KETRO_SOURCE_DIR);
    std::vector<std::string> files;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
         ++entry) {
        // Paths are kept relative, like "src/app/main.cpp", the same form the Files patterns are
        // matched against.
        const std::string relative = fs::relative(entry->path(), root).string();
        // Only top-level folders are pruned: those starting with "." or "build", and "out". A
        // nested folder named "build" is still walked.
        if (entry->is_directory() && entry.depth() == 0 &&
            (relative.starts_with(".") || relative.starts_with("build") || relative == "out")) {
            // Calling this before the iterator advances makes the increment skip the folder's
            // contents.
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file()) {
            files.push_back(relative);
        }
    }
    return files;
}

TEST_F(CopyrightFile, IsWellFormedAndEveryLicenceHasItsText) {
    const Paragraph& header = paragraphs_.front();
    EXPECT_EQ(header.field("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    EXPECT_TRUE(header.field("Upstream-Name"));

    // Licences whose text stands in a paragraph of its own.
    std::map<std::string, bool> standalone;  // name -> used by a Files paragraph
    for (std::size_t i = 1; i < paragraphs_.size(); ++i) {
        const Paragraph& paragraph = paragraphs_[i];
        if (!paragraph.field("Files")) {
            ASSERT_TRUE(paragraph.field("License")) << "paragraph " << i << " has neither Files nor License";
            const std::string licence = *paragraph.field("License");
            // A newline means at least one continuation line, that is, the licence text itself.
            EXPECT_NE(licence.find('\n'), std::string::npos) << firstLine(licence) << " has no text";
            EXPECT_FALSE(standalone.contains(firstLine(licence))) << firstLine(licence) << " given twice";
            standalone[firstLine(licence)] = false;
        }
    }
    const auto files = filesParagraphs();
    ASSERT_FALSE(files.empty());
    // The last matching paragraph wins, so the catch-all must come first.
    EXPECT_EQ(files.front()->field("Files"), "*");
    for (const Paragraph* paragraph : files) {
        const std::string name = *paragraph->field("Files");
        EXPECT_TRUE(paragraph->field("Copyright")) << name;
        ASSERT_TRUE(paragraph->field("License")) << name;
        const std::string licence = *paragraph->field("License");
        // The licence's first line must be one word, so an expression such as "GPL-2+ or MIT"
        // fails here.
        EXPECT_EQ(words(firstLine(licence)).size(), 1u) << name << ": " << licence;
        // Only a licence given by name alone needs a paragraph of its own. One that carries its
        // text inline marks no standalone entry as used.
        if (licence.find('\n') == std::string::npos) {
            const auto text = standalone.find(licence);
            EXPECT_NE(text, standalone.end()) << name << ": no text for " << licence;
            if (text != standalone.end()) {
                text->second = true;
            }
        }
    }
    for (const auto& [licence, used] : standalone) {
        EXPECT_TRUE(used) << licence << " is given but no file has it";
    }
}

// A pattern left behind after its file was removed fails here. Patterns for files under the pruned
// top-level folders also fail, since sourceFiles never lists them.
TEST_F(CopyrightFile, EveryPatternNamesAFileOfTheTree) {
    const std::vector<std::string> files = sourceFiles();
    ASSERT_FALSE(files.empty());
    for (const Paragraph* paragraph : filesParagraphs()) {
        for (const std::string& pattern : words(*paragraph->field("Files"))) {
            bool matched = false;
            for (const std::string& file : files) {
                // Once a pattern has matched, the short-circuit stops calling fnmatch for the
                // remaining files.
                matched = matched || fnmatch(pattern.c_str(), file.c_str(), 0) == 0;
            }
            EXPECT_TRUE(matched) << pattern << " names no file";
        }
    }
}

// Each row pairs a path with the licence the last matching paragraph must give it. The first row
// checks that the project's own code falls to the catch-all.
TEST_F(CopyrightFile, FilesTakenFromElsewhereCarryTheirOwnLicence) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"src/app/main.cpp", "GPL-3.0-or-later"},
        {"src/codecs/cmyk/resources/bundled-swop.icc", "Zlib"},
        {"tests/fuzz/corpus/icc_profile_check/press.icc", "Zlib"},
        {"samples/ladybird.jpg", "GPL-2+"},
        {"src/app/com.ketro.convert.metainfo.xml", "CC0-1.0"},
        {"tests/fixtures/avif/hopper-missing-pixi.avif", "HPND"},
        {"tests/fixtures/avif/blue-and-magenta-crop.avif", "BSD-2-Clause"},
        {"tests/fixtures/raw/canon-550d-magiclantern-colorchart.dng", "Expat"},
        {"tests/fixtures/raw/nikon-coolscan-iv-ed.nef", "CC0-1.0"},
    };
    for (const auto& [path, licence] : rows) {
        EXPECT_EQ(licenceOf(path), licence) << path;
    }
    // Every sample picture and test fixture came from elsewhere (their folders' README files say
    // where): none may fall to the project's own licence.
    for (const std::string& file : sourceFiles()) {
        const std::string name = fs::path(file).filename().string();
        const bool foreign = file.starts_with("samples/") || file.starts_with("tests/fixtures/");
        // README and LICENSE files in these folders are exempt, so they may fall to the project's
        // licence.
        if (foreign && name != "README.md" && !name.starts_with("LICENSE")) {
            EXPECT_NE(licenceOf(file), "GPL-3.0-or-later") << file;
        }
    }
}

// All field values of the governing paragraph are joined, and their newlines become spaces, so a
// phrase wrapped across continuation lines is still found.
TEST_F(CopyrightFile, TheBuiltInPressProfileNamesTheReportItsDataComeFrom) {
    // The data's notice asks that the Technical Report be identified as their source.
    const Paragraph* profile = governing("src/codecs/cmyk/resources/bundled-swop.icc");
    ASSERT_NE(profile, nullptr);
    std::string text;
    for (const auto& [name, value] : profile->fields) {
        text += value + " ";
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("ANSI CGATS/SWOP TR 003-2007"), std::string::npos) << text;
    EXPECT_NE(text.find("must be identified as the source"), std::string::npos) << text;
}

}  // namespace
