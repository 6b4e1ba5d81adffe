// Build tool: writes the application's desktop entry, made from the actions' catalogue, to the
// path given as its only argument.

#include <cstdio>
#include <fstream>
#include <string>

#include "shortcuts/desktop_entry.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: generate_desktop_entry OUTPUT\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << ketro::desktopEntryText();
    out.close();
    if (!out) {
        std::fprintf(stderr, "generate_desktop_entry: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
