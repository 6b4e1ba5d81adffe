/*
 * Builds roff pieces of a manual page from a program's usage text and splices them into a
 * template. The usage and template are split into lines; the synopsis and option paragraphs are
 * built from usage lines, passing every piece of text through roffText for escaping. The template
 * is then filled by replacing marker lines with those pieces and substituting the version.
 */
#include "cli/manual_page.h"

#include <cstdio>
#include <utility>

namespace ketro::cli {

std::string roffText(std::string_view text) {
    std::string out;
    // A line that begins with '.' or an apostrophe would be read as a roff request; the zero-width
    // \& in front keeps it text.
    if (!text.empty() && (text.front() == '.' || text.front() == '\'')) {
        out += "\\&";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\e";
        } else if (byte == '-') {
            out += "\\-";
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // UTF-8: the lead byte says how many continuation bytes follow.
            const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
            // Example: é is C3 A9. Lead C3 gives extra 1, and the mask 0x3F >> 1 = 0x1F keeps
            // 0x03; then (0x03 << 6) | 0x29 = 0xE9, written as \[u00E9]. A sequence cut off by the
            // end of the text stops with the bits read so far.
            unsigned int code = byte & (0x3Fu >> extra);
            for (int k = 0; k < extra && i + 1 < text.size(); ++k) {
                code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            }
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\[u%04X]", code);
            out += escape;
        }
    }
    return out;
}

std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        // A final newline ends the loop without adding an empty last line, so "a\nb\n" gives two
        // lines, while "a\n\nb" keeps its empty middle line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return result;
}

std::string manualSynopsis(std::string_view usageLine) {
    // Drops the first word (the label before NAME) and its space. NAME then runs to the next
    // space, and the rest is ARGUMENTS.
    usageLine.remove_prefix(usageLine.find(' ') + 1);
    const std::size_t nameEnd = usageLine.find(' ');
    std::string out = ".B ";
    out += roffText(usageLine.substr(0, nameEnd));
    out += '\n';
    out += roffText(usageLine.substr(nameEnd + 1));
    out += '\n';
    return out;
}

std::string manualOptions(const std::vector<std::string_view>& usage) {
    std::size_t column = 0;
    std::string out;
    bool afterOption = false;  // the line before was an option's or its continuation
    for (const std::string_view line : usage) {
        // A continuation is a line whose first non-space character sits exactly in the description
        // column. Any other line ends the option's paragraph.
        if (afterOption && line.size() > column && line.find_first_not_of(' ') == column) {
            // The description of the option above, continued.
            out += roffText(line.substr(column));
            out += '\n';
            continue;
        }
        afterOption = line.starts_with("  --");
        if (!afterOption) {
            continue;
        }
        if (column == 0) {
            // The column is fixed by the first option line: the first run of two spaces after the
            // indent ends the option, and the description starts at the next non-space. For
            // example, "  --out <dir>   where" gives column 16.
            column = line.find_first_not_of(' ', line.find("  ", 2));
        }
        // The option text lies between the indent and the column, with trailing spaces trimmed.
        // Its first space splits name from value, so "--out <dir>" becomes bold --out and italic
        // <dir>.
        std::string_view option = line.substr(2, column - 2);
        option = option.substr(0, option.find_last_not_of(' ') + 1);
        const std::size_t valueStart = option.find(' ');
        out += ".TP\n\\fB";
        out += roffText(option.substr(0, valueStart));
        out += "\\fR";
        if (valueStart != std::string_view::npos) {
            out += " \\fI";
            out += roffText(option.substr(valueStart + 1));
            out += "\\fR";
        }
        out += '\n';
        out += roffText(line.substr(column));
        out += '\n';
    }
    return out;
}

std::string fillManualTemplate(std::string_view templateText,
                               const std::vector<std::pair<std::string_view, std::string>>& sections,
                               std::string_view version) {
    std::string page;
    for (const std::string_view line : textLines(templateText)) {
        bool replaced = false;
        for (const auto& [key, text] : sections) {
            // A line equal to a key is replaced by its text as is, with no newline added; the
            // section texts built here each end in one.
            if (line == key) {
                page += text;
                replaced = true;
                break;
            }
        }
        if (replaced) {
            continue;
        }
        std::string text(line);
        // The search resumes after the inserted version, so a version that itself contains the
        // marker is not replaced again.
        for (std::size_t at = text.find("@VERSION@"); at != std::string::npos;
             at = text.find("@VERSION@", at + version.size())) {
            text.replace(at, 9, version);
        }
        page += text + "\n";
    }
    return page;
}

}  // namespace ketro::cli
