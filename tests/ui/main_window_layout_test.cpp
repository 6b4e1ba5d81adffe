// Every allowed window size shows every control: the window is opened at its minimum and default
// sizes, and with the settings column dragged to its narrowest, in each state that adds controls,
// and no visible control may lie outside its column (or, in a scrolling column, outside the
// viewport's width), be squeezed below its minimum size, or overlap another control.
// With KETRO_LAYOUT_SHOTS naming a folder, each case's window is saved there as a PNG
// (scripts/screenshots.sh runs this under a virtual X server for that).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/conversion_view_model.h"
#include "presets/preset_store.h"
#include "ui/check_row.h"
#include "ui/position_grid.h"
#include "ui/segmented_control.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

/// A main window with a preset store holding two pinned presets, and three JPEGs queued (so the
/// preset bar shows its suggestion chips and the list its rows).
struct LayoutFixture {
    LayoutFixture() {
        MainWindowServices services;
        services.backend = backend;
        services.settings = &settings;
        services.presets = &store;
        services.desktop = DesktopServices{files, messages, urls};
        window = std::make_unique<MainWindow>(std::move(services));
        ConversionViewModel& vm = window->viewModel();
        std::vector<UserPreset> pinned;
        for (const char* name : {"Client proofs", "Archive TIFF"}) {
            pinned.push_back(PresetStore::makePreset(vm, name, "star"));
        }
        EXPECT_TRUE(store.setPresets(pinned));
        for (const UserPreset& preset : pinned) {
            EXPECT_TRUE(store.togglePin(preset.id));
        }
        std::vector<std::filesystem::path> jpegs;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            jpegs.push_back(scratch.path() / name);
            writeImage(jpegs.back());
        }
        vm.addFiles(jpegs);
        EXPECT_TRUE(waitUntil([&] { return vm.items().size() == 3; }, kUiWait));
    }
    ~LayoutFixture() {
        window.reset();
        backend->openAll();
    }
    LayoutFixture(const LayoutFixture&) = delete;
    LayoutFixture& operator=(const LayoutFixture&) = delete;

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, [](const std::string&) { return true; }};
    std::shared_ptr<GateBackend> backend = std::make_shared<GateBackend>();
    std::shared_ptr<FakeFileChooser> files = std::make_shared<FakeFileChooser>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    std::shared_ptr<NoUrls> urls = std::make_shared<NoUrls>();
    std::unique_ptr<MainWindow> window;
};

std::string pngBytes() {
    QImage image(120, 60, QImage::Format_ARGB32);
    image.fill(QColor(30, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

/// A control the user sees and works: a leaf widget, or one of the composite controls (whose
/// parts are not looked at on their own). Scroll bars and the parts of combo boxes are the
/// toolkit's.
bool isCompositeControl(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const SegmentedControl*>(widget) != nullptr ||
           qobject_cast<const PositionGrid*>(widget) != nullptr ||
           qobject_cast<const CheckRow*>(widget) != nullptr;
}

void collectControls(QWidget* widget, const QWidget* window, std::vector<QWidget*>& out) {
    if (widget->isWindow() || !widget->isVisibleTo(window) || qobject_cast<QScrollBar*>(widget) != nullptr) {
        return;
    }
    if (isCompositeControl(widget)) {
        out.push_back(widget);
        return;
    }
    bool hasVisibleChild = false;
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (childWidget != nullptr && !childWidget->isWindow() && childWidget->isVisibleTo(window)) {
            hasVisibleChild = true;
            collectControls(childWidget, window, out);
        }
    }
    if (!hasVisibleChild &&
        (qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QLineEdit*>(widget) != nullptr ||
         qobject_cast<QAbstractSlider*>(widget) != nullptr)) {
        out.push_back(widget);
    }
}

/// The least size a layout may give `widget`, as the toolkit's layouts reckon it: the explicit
/// minimum where one is set, else the minimum size hint, or the size hint for a policy that does not
/// shrink; a control whose height depends on its width (a wrapping label, a chip) needs the
/// height for its width.
QSize leastSize(const QWidget* widget) {
    const QSizePolicy policy = widget->sizePolicy();
    const auto least = [](QSizePolicy::Policy p, int hint, int minimumHint) {
        if (p == QSizePolicy::Ignored) {
            return 0;
        }
        return (p & QSizePolicy::ShrinkFlag) != 0 ? minimumHint : std::max(hint, minimumHint);
    };
    QSize size(
        least(policy.horizontalPolicy(), widget->sizeHint().width(), widget->minimumSizeHint().width()),
        least(policy.verticalPolicy(), widget->sizeHint().height(), widget->minimumSizeHint().height()));
    if (widget->hasHeightForWidth()) {
        size.setHeight(widget->heightForWidth(widget->width()));
    }
    if (widget->minimumWidth() > 0) {
        size.setWidth(widget->minimumWidth());
    }
    if (widget->minimumHeight() > 0) {
        size.setHeight(widget->minimumHeight());
    }
    return size.boundedTo(widget->maximumSize());
}

QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        text += QStringLiteral(" #") + widget->objectName();
    }
    if (!widget->accessibleName().isEmpty()) {
        text += QStringLiteral(" \"") + widget->accessibleName() + QLatin1Char('"');
    } else if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr) {
        text += QStringLiteral(" \"") + label->text().left(40) + QLatin1Char('"');
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button != nullptr) {
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    }
    return text;
}

/// The faults of one column: `column` is the splitter's child; a control inside a scroll area must
/// fit the viewport's width (it scrolls vertically), any other one the column itself.
std::vector<std::string> columnFaults(QWidget* column, const QWidget* window) {
    std::vector<QWidget*> controls;
    collectControls(column, window, controls);
    std::vector<std::string> faults;
    const auto fault = [&](const QString& text) { faults.push_back(text.toStdString()); };
    // The part of each control the column shows (a scrolling column shows what its viewport does).
    std::vector<QRect> rects;
    for (QWidget* control : controls) {
        QRect inColumn(control->mapTo(column, QPoint(0, 0)), control->size());
        const QString name = describe(control);
        // The nearest scroll area, the column itself included.
        QWidget* viewport = nullptr;
        for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up); area != nullptr) {
                viewport = area->viewport();
                break;
            }
            if (up == column) {
                break;
            }
        }
        if (viewport != nullptr) {
            const int left = control->mapTo(viewport, QPoint(0, 0)).x();
            if (left < 0 || left + control->width() > viewport->width()) {
                fault(QStringLiteral("%1 spans x %2..%3 of a viewport %4 wide")
                          .arg(name)
                          .arg(left)
                          .arg(left + control->width())
                          .arg(viewport->width()));
            }
        } else if (!column->rect().contains(inColumn)) {
            fault(QStringLiteral("%1 at (%2,%3 %4x%5) lies outside its column (%6x%7)")
                      .arg(name)
                      .arg(inColumn.x())
                      .arg(inColumn.y())
                      .arg(inColumn.width())
                      .arg(inColumn.height())
                      .arg(column->width())
                      .arg(column->height()));
        }
        // Cut off by a container narrower or shorter than the control (below the scrolling
        // viewport, whose height is scrolled through).
        for (QWidget* up = control->parentWidget(); up != nullptr && up != column && up != viewport;
             up = up->parentWidget()) {
            const QRect inParent(control->mapTo(up, QPoint(0, 0)), control->size());
            if (!up->rect().contains(inParent)) {
                fault(QStringLiteral("%1 is cut off by its container %2").arg(name, describe(up)));
                break;
            }
        }
        const QSize least = leastSize(control);
        if (control->width() < least.width() || control->height() < least.height()) {
            fault(QStringLiteral("%1 is %2x%3, less than its minimum %4x%5")
                      .arg(name)
                      .arg(control->width())
                      .arg(control->height())
                      .arg(least.width())
                      .arg(least.height()));
        }
        if (viewport != nullptr) {
            inColumn &= QRect(viewport->mapTo(column, QPoint(0, 0)), viewport->size());
        }
        rects.push_back(inColumn);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QRect both = rects[i].intersected(rects[j]);
            if (both.width() > 0 && both.height() > 0) {
                fault(QStringLiteral("%1 overlaps %2").arg(describe(controls[i]), describe(controls[j])));
            }
        }
    }
    return faults;
}

struct LayoutState {
    const char* name;
    std::function<void(ConversionViewModel&)> apply;
};

struct WindowSize {
    const char* name;
    QSize size;
    /// The settings column dragged to its narrowest through the splitter.
    bool narrowestSettings;
};

TEST(MainWindowLayout, EveryControlFitsItsColumnInEveryStateAndSize) {
    const std::string logo = pngBytes();
    const std::vector<LayoutState> states{
        {"new", [](ConversionViewModel&) {}},
        {"dpi", [](ConversionViewModel& vm) { vm.setDpiEnabled(true); }},
        {"inspector-both-no-logo",
         [](ConversionViewModel& vm) {
             WatermarkSettings watermark = vm.watermarkSettings();
             watermark.isEnabled = true;
             watermark.mode = WatermarkMode::both;
             vm.setWatermarkSettings(watermark);
             vm.setIsInspectorPresented(true);
         }},
        {"inspector-both-logo",
         [&logo](ConversionViewModel& vm) {
             WatermarkSettings watermark = vm.watermarkSettings();
             watermark.isEnabled = true;
             watermark.mode = WatermarkMode::both;
             watermark.imageData = std::vector<std::uint8_t>(logo.begin(), logo.end());
             vm.setWatermarkSettings(watermark);
             vm.setIsInspectorPresented(true);
         }},
        {"cmyk-intent",
         [](ConversionViewModel& vm) {
             vm.setCmykProfileID("bundled.swop");
             vm.setColorProfile(OutputColorProfile::cmyk);
         }},
        {"all",
         [&logo](ConversionViewModel& vm) {
             vm.setDpiEnabled(true);
             vm.setResizeEnabled(true);
             vm.setCmykProfileID("bundled.swop");
             vm.setColorProfile(OutputColorProfile::cmyk);
             WatermarkSettings watermark = vm.watermarkSettings();
             watermark.isEnabled = true;
             watermark.mode = WatermarkMode::both;
             watermark.imageData = std::vector<std::uint8_t>(logo.begin(), logo.end());
             vm.setWatermarkSettings(watermark);
             vm.setIsInspectorPresented(true);
         }},
    };
    const std::vector<WindowSize> sizes{
        {"minimum", MainWindow::kMinimumSize, false},
        {"default", MainWindow::kDefaultSize, false},
        {"narrowest-settings", MainWindow::kDefaultSize, true},
    };
    const QString shots = qEnvironmentVariable("KETRO_LAYOUT_SHOTS");
    for (const LayoutState& state : states) {
        for (const WindowSize& size : sizes) {
            const std::string label = std::string(state.name) + " at " + size.name;
            SCOPED_TRACE(label);
            LayoutFixture f;
            MainWindow& w = *f.window;
            w.resize(size.size);
            w.show();
            state.apply(w.viewModel());
            // Deferred writes, then the layouts.
            ASSERT_TRUE(waitUntil([&] { return !w.viewModel().isAddingFiles(); }, kUiWait));
            QApplication::processEvents();
            w.resize(size.size);
            QApplication::processEvents();
            if (size.narrowestSettings) {
                QList<int> widths = w.splitter()->sizes();
                widths[0] += widths[1];
                widths[1] = 0;
                w.splitter()->setSizes(widths);
            }
            QApplication::processEvents();
            QApplication::processEvents();
            EXPECT_GE(w.width(), MainWindow::kMinimumSize.width());
            EXPECT_GE(w.height(), MainWindow::kMinimumSize.height());
            for (int index = 0; index < w.splitter()->count(); ++index) {
                QWidget* column = w.splitter()->widget(index);
                if (!column->isVisible()) {
                    continue;
                }
                for (const std::string& fault : columnFaults(column, &w)) {
                    ADD_FAILURE() << column->objectName().toStdString() << ": " << fault;
                }
            }
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                w.grab().save(QDir(shots).filePath(
                    QString::fromStdString(std::string(state.name) + "-" + size.name + ".png")));
            }
        }
    }
}

}  // namespace
}  // namespace ketro::testing
