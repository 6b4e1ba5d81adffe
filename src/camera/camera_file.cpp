/*
 * Decides from a file name alone whether the file is offered for import, by its lower-cased last
 * extension.
 */
#include "camera/camera_file.h"

#include <set>
#include <string>

#include "model/extension_tables.h"

namespace ketro {

QString lowerCaseExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // A name with no dot, a trailing dot, or a dot at or just after the last slash (".jpg",
    // "dir/.jpg") has no extension. "a/b.JPG" has its dot at 3 and its slash at 1, so it gives
    // "jpg".
    if (dot <= slash + 1 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1).toLower();
}

bool isImportableImageName(const QString& name) {
    static const ExtensionSet extensions = [] {
        ExtensionSet all = rawExtensions();
        all.insert({"jpg", "jpeg", "heic", "png", "webp", "avif", "tif", "tiff"});
        return all;
    }();
    const QString extension = lowerCaseExtension(name);
    return !extension.isEmpty() && extensions.contains(extension.toStdString());
}

}  // namespace ketro
