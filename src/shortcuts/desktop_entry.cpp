#include "shortcuts/desktop_entry.h"

#include "shortcuts/conversion_action.h"

namespace ketro {

std::string desktopEntryText() {
    std::string keywords;
    std::string actionIds;
    std::string actionGroups;
    for (const ConversionActionInfo& info : conversionActions()) {
        keywords += spokenPhrase(info) + ";";
        actionIds += std::string(info.id) + ";";
        actionGroups += "\n[Desktop Action " + std::string(info.id) + "]\n";
        actionGroups += "Name=" + std::string(info.shortTitle) + "\n";
        actionGroups += "Icon=" + std::string(info.iconName) + "\n";
        actionGroups += "Exec=ketroconvert action " + std::string(info.id) + " %F\n";
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(kApplicationName) +
           "\n"
           "GenericName=Image Converter\n"
           "Comment=Convert camera RAW and ordinary images in batches\n"
           "Exec=ketroconvert\n"
           "Icon=com.ketro.convert\n"
           "Terminal=false\n"
           "Categories=Graphics;Photography;\n"
           "Keywords=" +
           keywords +
           "\n"
           "Actions=" +
           actionIds + "\n" + actionGroups;
}

}  // namespace ketro
