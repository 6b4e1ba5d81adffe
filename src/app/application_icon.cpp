/*
 * Prefers the desktop theme's icon, falling back to the bundled SVG.
 */
#include "app/application_icon.h"

namespace ketro {

QIcon applicationIcon() {
    const QIcon builtIn(QStringLiteral(":/icons/com.ketro.convert.svg"));
    return QIcon::fromTheme(QStringLiteral("com.ketro.convert"), builtIn);
}

}  // namespace ketro
