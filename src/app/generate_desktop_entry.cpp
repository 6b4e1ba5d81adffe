// Build tool: writes the desktop files made from the actions' catalogue into the folder given as
// its only argument: the application's desktop entry (com.ketro.convert.desktop), the KDE service
// menu (servicemenus/com.ketro.convert.desktop) and one Nemo action per catalogue entry
// (nemo/com.ketro.convert.<id>.nemo_action).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "shortcuts/conversion_action.h"
#include "shortcuts/desktop_entry.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "generate_desktop_entry: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: generate_desktop_entry OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    bool written = writeFile(folder / "com.ketro.convert.desktop", ketro::desktopEntryText());
    written =
        writeFile(folder / "servicemenus" / "com.ketro.convert.desktop", ketro::serviceMenuText()) && written;
    for (const ketro::ConversionActionInfo& info : ketro::conversionActions()) {
        written = writeFile(folder / "nemo" / ("com.ketro.convert." + std::string(info.id) + ".nemo_action"),
                            ketro::nemoActionText(info)) &&
                  written;
    }
    return written ? 0 : 1;
}
