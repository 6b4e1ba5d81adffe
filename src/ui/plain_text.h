#pragma once

#include <QString>

class QMessageBox;

namespace ketro {

// Text from outside the program (file names and paths, error messages, a server's words, profile,
// preset and device names) must show as it was written. Qt shows text that merely looks like markup
// as rich text, where a link opens in the desktop's handler and an image loads from any path, so
// every label that shows such text is set to Qt::PlainText, and the two places without that switch
// go through these helpers.

/// A tooltip that shows `text` as written. Text that Qt would show as it is comes back unchanged;
/// text that Qt would read as markup comes back escaped inside a paragraph that keeps its spaces
/// and line breaks. Empty stays empty (no tooltip).
[[nodiscard]] QString plainToolTip(const QString& text);

/// Makes every label of `box` (its text and its informative text, both set beforehand) show plain
/// text and open no link.
void showTextsPlain(QMessageBox& box);

}  // namespace ketro
