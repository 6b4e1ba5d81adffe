// Build tool: writes the application's manual page from its template (argument 1) to argument 2,
// the options of the "action" sub-command taken from the usage text that "ketroconvert action
// --help" prints, so that the two cannot drift apart. The template's @ACTION_OPTIONS@ line is
// replaced; @VERSION@ is replaced by argument 3.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/manual_page.h"
#include "shortcuts/action_command_line.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: generate_app_manual TEMPLATE OUTPUT VERSION\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream templateText;
    templateText << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "generate_app_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    using namespace ketro::cli;
    const std::string usage = ketro::actionUsageText();
    const std::string page = fillManualTemplate(
        templateText.str(), {{"@ACTION_OPTIONS@", manualOptions(textLines(usage))}}, argv[3]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "generate_app_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
