// Every text and number field must reach its model whichever way its text arrives: typed on the
// keyboard, or set through the accessibility interface, as a screen reader, voice control or an
// on-screen keyboard does (AT-SPI's EditableText.SetTextContents calls the field's accessible
// replaceText; other clients set the accessible value text). Neither route types a key.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "engine/conversion_view_model.h"
#include "ui/cmyk_profile_browser_view.h"
#include "ui/elided_label.h"
#include "ui/format_card.h"
#include "ui/output_naming_card.h"
#include "ui/profile_browser_model.h"
#include "ui/size_resolution_card.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

/// The one line edit under `scope` whose accessible name is `name`; fails the test unless exactly one.
QLineEdit* fieldNamed(QWidget* scope, const QString& name) {
    QLineEdit* found = nullptr;
    int count = 0;
    for (QLineEdit* field : scope->findChildren<QLineEdit*>()) {
        if (accessibleName(field) == name) {
            found = field;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << name.toStdString();
    return count == 1 ? found : nullptr;
}

/// The two ways an assistive technology puts text into a field.
enum class Route { setTextContents, setValueText };

void setAccessibly(QLineEdit* field, Route route, const QString& text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    if (route == Route::setTextContents) {
        // What the AT-SPI bridge does for SetTextContents.
        QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
        ASSERT_NE(editable, nullptr);
        ASSERT_NE(accessible->textInterface(), nullptr);
        editable->replaceText(0, accessible->textInterface()->characterCount(), text);
    } else {
        accessible->setText(QAccessible::Value, text);
    }
}

/// Lets writes queued for the next turn land.
void settle() {
    QApplication::processEvents();
}

/// Counts the emissions of one view-model signal from now on.
template <typename... Args>
std::function<int()> counter(ConversionViewModel& vm, void (ConversionViewModel::*signal)(Args...)) {
    auto count = std::make_shared<int>(0);
    QObject::connect(&vm, signal, &vm, [count] { ++*count; });
    return [count] { return *count; };
}

struct TextInputPaths : public ::testing::Test {
    TextInputPaths() {
        vm().setIsInspectorPresented(true);
        f.window->show();
        settle();
    }

    [[nodiscard]] ConversionViewModel& vm() const { return f.window->viewModel(); }
    [[nodiscard]] QWidget* window() const { return f.window.get(); }
    void editWatermark(const std::function<void(WatermarkSettings&)>& change) const {
        WatermarkSettings s = vm().watermarkSettings();
        change(s);
        vm().setWatermarkSettings(s);
    }
    void editMetadata(const std::function<void(MetadataSettings&)>& change) const {
        MetadataSettings s = vm().metadataSettings();
        change(s);
        vm().setMetadataSettings(s);
    }

    WindowFixture f;
};

/// One field: its accessible name, what to set before (so it is shown and enabled), the text set
/// into it and what the model must hold afterwards.
struct TextCase {
    QString name;
    std::function<void()> prepare;
    QString text;
    std::function<QString()> read;
    QString expected;
};

// One row per editable field of the main window, its inspector and the profile browser sheet; the
// last check makes sure no editable field is missing from the table.
TEST_F(TextInputPaths, AccessibleSetReachesTheModelFromEveryField) {
    ConversionViewModel& m = vm();
    const auto edges = [&m] {
        return QStringLiteral("%1 x %2").arg(m.resizeLongEdge()).arg(m.resizeShortEdge());
    };
    const std::vector<TextCase> cases{
        {"Copyright",
         {},
         "© 2026 Ann Example",
         [&m] { return QString::fromStdString(m.metadataSettings().copyright); },
         "© 2026 Ann Example"},
        {"Author", {}, "Ann", [&m] { return QString::fromStdString(m.metadataSettings().author); }, "Ann"},
        {"Caption",
         {},
         "Harbour at dusk",
         [&m] { return QString::fromStdString(m.metadataSettings().caption); },
         "Harbour at dusk"},
        {"Watermark text", [this] { editWatermark([](WatermarkSettings& s) { s.isEnabled = true; }); },
         "Proof", [&m] { return QString::fromStdString(m.watermarkSettings().text); }, "Proof"},
        {"Name pattern", [&m] { m.setCustomTemplateEnabled(true); }, "{date}_{original}",
         [&m] { return QString::fromStdString(m.outputNameTemplate()); }, "{date}_{original}"},
        {"Resolution in dpi", [&m] { m.setDpiEnabled(true); }, "240",
         [&m] { return QString::number(m.dpiValue()); }, "240"},
        // The edge link runs once for the set, as for a typed commit: 1001 at 1.5 is 1001 x 667.
        {"Long edge",
         [&m] {
             m.setResizeEnabled(true);
             m.setResizeAspectRatio(1.5);
         },
         "1001", edges, "1001 x 667"},
        {"Short edge", {}, "400", edges, "600 x 400"},
        {"Target size", [&m] { m.setTargetSizeEnabled(true); }, "350",
         [&m] { return QString::number(m.targetSizeValue()); }, "350"},
        {"Search installed profiles",
         [this] { f.window->formatCard()->chooseInstalledProfileButton()->click(); }, "fogra",
         [this] { return f.window->formatCard()->profileBrowser()->model().query(); }, "fogra"},
    };

    QSet<QString> covered;
    for (const Route route : {Route::setTextContents, Route::setValueText}) {
        for (const TextCase& c : cases) {
            SCOPED_TRACE(
                (c.name + (route == Route::setTextContents ? " by SetTextContents" : " by value text"))
                    .toStdString());
            if (c.prepare && route == Route::setTextContents) {
                c.prepare();
                settle();
            }
            QLineEdit* field = fieldNamed(window(), c.name);
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(field->isVisible());
            ASSERT_TRUE(field->isEnabled());
            // The second route first puts the value back through the first, so both change it.
            if (route == Route::setValueText) {
                setAccessibly(field, Route::setTextContents, QStringLiteral("1"));
                settle();
            }
            ASSERT_NE(c.read(), c.expected) << "the case must change the value";
            setAccessibly(field, route, c.text);
            EXPECT_EQ(c.read().toStdString(), c.expected.toStdString());
            settle();
            EXPECT_EQ(c.read().toStdString(), c.expected.toStdString());
            EXPECT_EQ(field->text().toStdString(), c.text.toStdString());
            covered << c.name;
        }
    }
    // The preview shows the pattern that was set.
    EXPECT_EQ(f.window->outputCard()->preview()->text().toStdString(), "2026-04-14_DSC_9874.jpg");

    for (QWidget* editable : window()->findChildren<QWidget*>()) {
        const auto* combo = qobject_cast<QComboBox*>(editable);
        if (qobject_cast<QLineEdit*>(editable) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(editable) != nullptr ||
            qobject_cast<QTextEdit*>(editable) != nullptr ||
            qobject_cast<QPlainTextEdit*>(editable) != nullptr || (combo != nullptr && combo->isEditable())) {
            EXPECT_TRUE(covered.contains(accessibleName(editable)))
                << "no case for " << editable->metaObject()->className() << " \""
                << accessibleName(editable).toStdString() << "\"";
        }
    }
    f.window->formatCard()->profileBrowser()->doneButton()->click();
}

// A number field commits on Return or when it loses focus; a set from outside is an edit and its
// commit at once. Both end the same way, unreadable text included: same value, same number of model
// writes, same text in the field. The field is never rewritten from inside its own text change: the
// accessibility event that tells a screen reader the new text is sent after every listener has run,
// so such a rewrite would leave the reader believing the text that was set.
TEST_F(TextInputPaths, OutsideSetInANumberFieldCommitsAsTypedTextWithReturn) {
    ConversionViewModel& m = vm();
    m.setDpiEnabled(true);
    settle();
    QLineEdit* field = f.window->sizeCard()->dpiField();
    const auto writes = counter(m, &ConversionViewModel::dpiValueChanged);
    int rewrittenInside = 0;
    QObject::connect(field, &QLineEdit::textChanged, field, [field, &rewrittenInside](const QString& text) {
        rewrittenInside += field->text() != text ? 1 : 0;
    });
    struct Entry {
        QString text;
        std::int64_t value;
        QString shown;
        int writes;
    };
    const std::vector<Entry> entries{
        {"250", 250, "250", 1}, {"0250", 250, "250", 1}, {" +7 ", 7, "7", 1},    {"300", 300, "300", 0},
        {"abc", 300, "300", 0}, {"", 300, "300", 0},     {"1.5", 300, "300", 0},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text.toStdString());
        for (const bool typed : {true, false}) {
            SCOPED_TRACE(typed ? "typed" : "set from outside");
            m.setDpiValue(300);
            ASSERT_EQ(field->text(), QStringLiteral("300"));
            const int before = writes();
            rewrittenInside = 0;
            if (typed) {
                field->selectAll();
                if (e.text.isEmpty()) {
                    QTest::keyClick(field, Qt::Key_Backspace);
                } else {
                    QTest::keyClicks(field, e.text);
                }
                EXPECT_EQ(field->text().toStdString(), e.text.toStdString());
                EXPECT_EQ(writes(), before) << "typing alone commits nothing";
                QTest::keyClick(field, Qt::Key_Return);
            } else {
                setAccessibly(field, Route::setTextContents, e.text);
            }
            settle();
            EXPECT_EQ(m.dpiValue(), e.value);
            EXPECT_EQ(field->text().toStdString(), e.shown.toStdString());
            EXPECT_EQ(writes() - before, e.writes);
            EXPECT_EQ(rewrittenInside, 0);
        }
    }
}

// Typing works as before: each keystroke of a text field writes the whole text, the cursor stays
// where the user types, and a model change shows in the field without coming back as an edit.
TEST_F(TextInputPaths, TypingKeepsTheCursorAndModelChangesDoNotWriteBack) {
    ConversionViewModel& m = vm();
    editWatermark([](WatermarkSettings& s) { s.isEnabled = true; });
    m.setCustomTemplateEnabled(true);
    settle();
    struct Field {
        QString name;
        std::function<void(const std::string&)> write;
        std::function<std::string()> read;
        std::function<int()> changes;
    };
    const std::vector<Field> fields{
        {"Copyright",
         [this](const std::string& t) { editMetadata([&t](MetadataSettings& s) { s.copyright = t; }); },
         [&m] { return m.metadataSettings().copyright; },
         counter(m, &ConversionViewModel::metadataSettingsChanged)},
        {"Watermark text",
         [this](const std::string& t) { editWatermark([&t](WatermarkSettings& s) { s.text = t; }); },
         [&m] { return m.watermarkSettings().text; },
         counter(m, &ConversionViewModel::watermarkSettingsChanged)},
        {"Name pattern", [&m](const std::string& t) { m.setCustomTemplate(t); },
         [&m] { return m.customTemplate(); }, counter(m, &ConversionViewModel::customTemplateChanged)},
    };
    for (const Field& c : fields) {
        SCOPED_TRACE(c.name.toStdString());
        QLineEdit* field = fieldNamed(window(), c.name);
        ASSERT_NE(field, nullptr);

        int before = c.changes();
        c.write("Hello");
        EXPECT_EQ(c.changes() - before, 1) << "a model change is not written back";
        EXPECT_EQ(field->text().toStdString(), "Hello");

        field->setCursorPosition(2);
        before = c.changes();
        QTest::keyClicks(field, QStringLiteral("XY"));
        EXPECT_EQ(c.read(), "HeXYllo");
        EXPECT_EQ(c.changes() - before, 2);  // one write per keystroke
        EXPECT_EQ(field->cursorPosition(), 4);
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(c.read(), "HeXllo");
        EXPECT_EQ(field->cursorPosition(), 3);
    }
}

}  // namespace
}  // namespace ketro::testing
