// Build tool: writes the command-line program's manual page from its template (argument 1) to
// argument 2, with the synopsis and the options taken from the program's own usage text, so that
// the page and `--help` cannot drift apart. The template's @SYNOPSIS@ and @OPTIONS@ lines are
// replaced; @VERSION@ is replaced by argument 3.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line_options.h"

namespace {

/// `text` as roff text: backslashes and hyphens escaped, a leading control character neutralised,
/// every non-ASCII character as a groff Unicode escape.
std::string roff(std::string_view text) {
    std::string out;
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

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return result;
}

/// The synopsis: the usage line without its "Usage: " and the program's name in bold.
std::string synopsis(std::string_view usageLine) {
    usageLine.remove_prefix(usageLine.find(' ') + 1);
    const std::size_t nameEnd = usageLine.find(' ');
    std::string out = ".B ";
    out += roff(usageLine.substr(0, nameEnd));
    out += '\n';
    out += roff(usageLine.substr(nameEnd + 1));
    out += '\n';
    return out;
}

/// One tagged paragraph per option line ("  --name <value>   what it does"): the description
/// starts in the same column on every line, the column of the first.
std::string options(const std::vector<std::string_view>& usage) {
    std::size_t column = 0;
    std::string out;
    for (const std::string_view line : usage) {
        if (!line.starts_with("  --")) {
            continue;
        }
        if (column == 0) {
            column = line.find_first_not_of(' ', line.find("  ", 2));
        }
        std::string_view option = line.substr(2, column - 2);
        option = option.substr(0, option.find_last_not_of(' ') + 1);
        const std::size_t valueStart = option.find(' ');
        out += ".TP\n\\fB";
        out += roff(option.substr(0, valueStart));
        out += "\\fR";
        if (valueStart != std::string_view::npos) {
            out += " \\fI";
            out += roff(option.substr(valueStart + 1));
            out += "\\fR";
        }
        out += '\n';
        out += roff(line.substr(column));
        out += '\n';
    }
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: generate_manual TEMPLATE OUTPUT VERSION\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream templateText;
    templateText << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "generate_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::string_view> usage = lines(ketro::cli::usageText());
    const std::string templateLines = templateText.str();
    std::string page;
    for (const std::string_view line : lines(templateLines)) {
        if (line == "@SYNOPSIS@") {
            page += synopsis(usage.front());
        } else if (line == "@OPTIONS@") {
            page += options(usage);
        } else {
            std::string text(line);
            if (const std::size_t at = text.find("@VERSION@"); at != std::string::npos) {
                text.replace(at, 9, argv[3]);
            }
            page += text + "\n";
        }
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "generate_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
