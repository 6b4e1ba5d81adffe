/*
 * Builds the text of the application's desktop entry, the KDE service menu and each Nemo action
 * from the action catalogue and one fixed list of media types. `desktopEntryText` and
 * `serviceMenuText` both emit their action groups through `desktopActionGroup`, so the two files
 * describe each action with the same Name, Icon and Exec lines. All three share `mediaTypeList`
 * for their type lists. Nothing is cached or shared between calls; each call rebuilds its text.
 */
#include "shortcuts/desktop_entry.h"

#include <array>

namespace ketro {
namespace {

// The array's size must match the entries: with fewer initialisers the rest are empty views, each
// printing as a bare ";" in the lists.
constexpr std::array<std::string_view, 28> kOpenedMediaTypes{
    "image/jpeg",
    "image/png",
    "image/tiff",
    "image/heif",
    "image/heic",
    "image/webp",
    "image/avif",
    "image/jxl",
    "image/gif",
    "image/x-dcraw",
    "image/x-adobe-dng",
    "image/x-canon-cr2",
    "image/x-canon-cr3",
    "image/x-nikon-nef",
    "image/x-nikon-nrw",
    "image/x-sony-arw",
    "image/x-sony-sr2",
    "image/x-sony-srf",
    "image/x-fuji-raf",
    "image/x-panasonic-rw2",
    "image/x-panasonic-raw",
    "image/x-olympus-orf",
    "image/x-pentax-pef",
    "image/x-sigma-x3f",
    "image/x-minolta-mrw",
    "image/x-kodak-kdc",
    "image/x-kodak-dcr",
    "image/x-kodak-k25",
};

/// The media types as a desktop entry's list ("a;b;").
std::string mediaTypeList() {
    std::string list;
    for (const std::string_view type : kOpenedMediaTypes) {
        // Every type, the last included, is followed by ";": two types give
        // "image/jpeg;image/png;".
        list += std::string(type) + ";";
    }
    return list;
}

/// The desktop action group of `info` (for the desktop entry and the service menu).
std::string desktopActionGroup(const ConversionActionInfo& info) {
    // The leading newline leaves a blank line before each group; the id in the header is the same
    // text listed under Actions=, which is how the entry finds the group.
    return "\n[Desktop Action " + std::string(info.id) + "]\n" + "Name=" + std::string(info.shortTitle) +
           "\n" + "Icon=" + std::string(info.iconName) + "\n" + "Exec=ketroconvert action " +
           std::string(info.id) + " %F\n";
}

}  // namespace

// A view of a static array, valid for the whole run.
std::span<const std::string_view> openedMediaTypes() {
    return kOpenedMediaTypes;
}

std::string desktopEntryText() {
    std::string keywords;
    std::string actionIds;
    std::string actionGroups;
    // One pass in catalogue order builds the Keywords, the Actions= ids and their groups, so the
    // ids and the groups come out in the same order.
    for (const ConversionActionInfo& info : conversionActions()) {
        keywords += spokenPhrase(info) + ";";
        actionIds += std::string(info.id) + ";";
        actionGroups += desktopActionGroup(info);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(kApplicationName) +
           "\n"
           "GenericName=Image Converter\n"
           "Comment=Convert camera RAW and ordinary images in batches\n"
           "Exec=ketroconvert %F\n"
           "Icon=com.ketro.convert\n"
           "Terminal=false\n"
           "Categories=Graphics;Photography;\n"
           // The class of the window's WM_CLASS, which X11 docks and task bars pair the window with
           // this entry by: the application's name, which the toolkit takes for it.
           "StartupWMClass=" +
           std::string(kApplicationName) +
           "\n"
           "MimeType=" +
           mediaTypeList() +
           "\n"
           "Keywords=" +
           keywords +
           "\n"
           "Actions=" +
           actionIds + "\n" + actionGroups;
}

// The same ids and groups as the desktop entry, without Keywords, under a submenu named after the
// application.
std::string serviceMenuText() {
    std::string actionIds;
    std::string actionGroups;
    for (const ConversionActionInfo& info : conversionActions()) {
        actionIds += std::string(info.id) + ";";
        actionGroups += desktopActionGroup(info);
    }
    // X-KDE-ServiceTypes for the older file managers that still ask for it.
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "MimeType=" +
           mediaTypeList() +
           "\n"
           "X-KDE-Submenu=" +
           std::string(kApplicationName) +
           "\n"
           "Icon=com.ketro.convert\n"
           "Actions=" +
           actionIds + "\n" + actionGroups;
}

// One text per action, with no group header beyond [Nemo Action]; the Exec line matches that of
// the desktop action of the same id.
std::string nemoActionText(const ConversionActionInfo& info) {
    return "[Nemo Action]\n"
           "Name=" +
           std::string(info.shortTitle) + "\n" + "Exec=ketroconvert action " + std::string(info.id) +
           " %F\n" + "Icon-Name=" + std::string(info.iconName) +
           "\n"
           "Selection=notnone\n"
           "Mimetypes=" +
           mediaTypeList() +
           "\n"
           "Quote=double\n"
           "Dependencies=ketroconvert;\n";
}

}  // namespace ketro
