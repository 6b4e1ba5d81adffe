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
#include "cli/manual_page.h"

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
    using namespace ketro::cli;
    const std::vector<std::string_view> usage = textLines(usageText());
    const std::string page = fillManualTemplate(
        templateText.str(),
        {{"@SYNOPSIS@", manualSynopsis(usage.front())}, {"@OPTIONS@", manualOptions(usage)}}, argv[3]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "generate_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
