/*
 * Checks that text coming from outside the program is read exactly as written wherever the UI
 * shows it, even when it looks like HTML. `shownAs` models how Qt turns a string into what the
 * user reads: strings it takes for markup are rendered to plain text, and all others are left as
 * they are. One test checks `plainToolTip` on its own. The other runs a list of places, each
 * building its own widget from the test text and comparing what is shown with what should be
 * shown.
 */
#include "ui/plain_text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <functional>

#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "ui/cmyk_profile_browser_view.h"
#include "ui/elided_label.h"
#include "ui/file_list_model.h"
#include "ui/output_naming_card.h"
#include "ui/profile_browser_row.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

/// What the user reads where Qt shows `text` in `format`: the text as written, or, where Qt takes
/// it for markup, what the markup renders to (links and images gone into their labels).
QString shownAs(const QString& text, Qt::TextFormat format) {
    // Only explicit rich text, or auto text that Qt's guess takes for markup, is rendered as HTML.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        return text;
    }
    // Rendering through a document drops the tags and keeps only the visible text, so any markup
    // that Qt interpreted shows up as a mismatch.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

/// Tooltips have no format switch: Qt decides from the text.
QString shownToolTip(const QString& tip) {
    return shownAs(tip, Qt::AutoText);
}

QString shownLabel(const QLabel& label) {
    return shownAs(label.text(), label.textFormat());
}

// This holds a link, an image and a heading, so any place that treats the text as markup will show
// something different.
const QString kMarkup = QStringLiteral(
    R"(<a href="file:///etc/passwd">Click here</a> <img src="file:///etc/hostname"> <h1>Now</h1>)");

TEST(PlainText, ToolTipShowsTheTextAsWritten) {
    const QStringList texts{
        QString(),
        QStringLiteral("IMG_0001.CR3"),
        QStringLiteral("<b>x<i>.jpg"),
        kMarkup,
        QStringLiteral("R&amp;D &lt;b&gt; folder"),  // entities stay entities
        QStringLiteral("<b>two  spaces\nand a second line</b>"),
        QStringLiteral("1 < 2 > 0"),
    };
    for (const QString& text : texts) {
        // The tip may be escaped, but once Qt reads it as a tooltip it must give back the original
        // text exactly.
        const QString tip = plainToolTip(text);
        EXPECT_EQ(shownToolTip(tip), text) << tip.toStdString();
        if (!Qt::mightBeRichText(text)) {
            // Text that Qt would not take for markup must be passed through without any escaping.
            EXPECT_EQ(tip, text);  // what Qt shows as it is stays as it is
        }
    }
}

/// What the user reads at one place and what they must read there.
struct Reading {
    QString shown;
    QString expected;
};

// Each entry names a place for failure messages and returns both what is shown there and what
// should be shown.
struct OutsidePlace {
    const char* name;
    /// Puts `text` where the place shows outside text.
    std::function<Reading(const QString& text)> read;
};

// Every place that shows text from outside (file names and paths, error messages, profile names)
// shows it as written, whatever markup it looks like.
TEST(PlainText, OutsideTextShowsAsWrittenEverywhere) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    ConversionViewModelServices services;
    services.backend = std::make_shared<GateBackend>();
    services.settings = &settings;
    ConversionViewModel vm(services);
    OutputProfileList profiles(scratch.path() / "profiles");

    const std::vector<OutsidePlace> places{
        {"failed file's tooltip",
         [](const QString& text) {
             FileListModel model;
             // The failure message given to the status should end up in the row's tooltip.
             std::vector<ConversionItem> items{ConversionItem("/photos/a.jpg", OutputFormat::jpeg)};
             items[0].status = ConversionStatus::failed(text.toStdString());
             model.setItems(items);
             return Reading{shownToolTip(model.index(0).data(Qt::ToolTipRole).toString()), text};
         }},
        {"cut label's tooltip",
         [](const QString& text) {
             ElidedLabel label;
             label.setText(text);
             // At 30 px wide the label cannot fit either test text, so the tooltip read is that of
             // a cut label.
             label.resize(30, 20);
             label.show();
             return Reading{shownToolTip(label.toolTip()), text};
         }},
        {"output folder's tooltip",
         [&](const QString& text) {
             // The text becomes a path component, and the tooltip must show the full path string.
             const std::filesystem::path folder = scratch.path() / text.toStdString();
             vm.setOutputFolder(folder);
             OutputNamingCard card(vm, settings, std::make_shared<FakeFileChooser>());
             return Reading{shownToolTip(card.folderText()->toolTip()),
                            QString::fromStdString(folder.string())};
         }},
        {"installed profile's tooltip",
         [&](const QString& text) {
             // The profile path includes the text, and the row's tooltip must show that path.
             const std::string path = (scratch.path() / (text.toStdString() + ".icc")).string();
             CMYKProfileBrowserView sheet(vm, profiles, std::make_shared<FakeFileChooser>(), [&] {
                 return std::vector<InstalledCMYKProfile>{{"Press", path, OutputProfileSpace::cmyk}};
             });
             sheet.show();
             return Reading{shownToolTip(sheet.installedRows().at(0)->toolTip()),
                            QString::fromStdString(path)};
         }},
        {"profile browser's error line",
         [&](const QString& text) {
             // This file is never created, so clicking the row makes the error line quote the
             // profile name, which here is the test text.
             const std::string missing = (scratch.path() / "missing.icc").string();
             CMYKProfileBrowserView sheet(vm, profiles, std::make_shared<FakeFileChooser>(), [&] {
                 return std::vector<InstalledCMYKProfile>{
                     {text.toStdString(), missing, OutputProfileSpace::cmyk}};
             });
             sheet.show();
             sheet.installedRows().at(0)->click();
             return Reading{shownLabel(*sheet.errorLine()),
                            QStringLiteral("Couldn't read \u201C%1\u201D.").arg(text)};
         }},
        {"message box",
         [](const QString& text) {
             const QString message = QStringLiteral("Not imported: ") + text;
             DialogMessagePresenter().showInformation(nullptr, QStringLiteral("Import"), message);
             QString shown;
             // The test looks for the visible message box, reads the label that holds the message
             // and closes the box, so that later runs do not find a stale box.
             for (QWidget* widget : QApplication::topLevelWidgets()) {
                 if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                     for (const QLabel* label : box->findChildren<QLabel*>()) {
                         if (label->text().contains(QStringLiteral("Not imported"))) {
                             shown = shownLabel(*label);
                         }
                     }
                     box->close();
                 }
             }
             return Reading{shown, message};
         }},
    };
    // The second input has unclosed tags and a bare ampersand, which Qt's guess may still take for
    // markup.
    for (const QString& text : {kMarkup, QStringLiteral("<b>Shoot<i> & more")}) {
        for (const OutsidePlace& place : places) {
            const Reading reading = place.read(text);
            EXPECT_EQ(reading.shown, reading.expected) << place.name << ": " << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace ketro::testing
