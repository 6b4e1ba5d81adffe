#include "ui/segmented_control.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

#include "ui/accessible_labels.h"

namespace ketro {

namespace {

/// One segment. The selected one is filled with the palette's selection colour, drawn here rather than
/// left to the style: a merely sunken segment is hard to tell apart on a dark background, and a
/// palette set on the button would be overwritten when a style sheet above it re-polishes.
class SegmentButton final : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const QPalette& own = palette();
        QColor fill = own.color(QPalette::Active, QPalette::Highlight);
        if (!isEnabled()) {
            // A disabled selection keeps a faded version of the selection colour.
            const QColor window = own.color(QPalette::Active, QPalette::Window);
            fill.setRgbF(0.45F * fill.redF() + 0.55F * window.redF(),
                         0.45F * fill.greenF() + 0.55F * window.greenF(),
                         0.45F * fill.blueF() + 0.55F * window.blueF());
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(fill.darker(115));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        const QColor text = own.color(QPalette::Active, QPalette::HighlightedText);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            option.palette.setColor(group, QPalette::ButtonText, text);
        }
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
        painter.drawControl(QStyle::CE_ToolButtonLabel, option);
    }
};

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new SegmentButton(this);
        button->setText(labels[i]);
        button->setAccessibleName(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    // A click, Space and the accessible toggle action all select through setChecked, which reports
    // `idToggled`; `idClicked` would miss the toggle action. Refreshes block the group's signals.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            emit activated(id);
        }
    });
}

int SegmentedControl::currentIndex() const {
    return group_->checkedId();
}

void SegmentedControl::setCurrentIndex(int index) {
    const QSignalBlocker blocker(group_);
    QAbstractButton* button = group_->button(index);
    if (button == nullptr) {
        if (QAbstractButton* checked = group_->checkedButton()) {
            group_->setExclusive(false);
            checked->setChecked(false);
            group_->setExclusive(true);
        }
        return;
    }
    button->setChecked(true);
}

int SegmentedControl::count() const {
    return static_cast<int>(group_->buttons().size());
}

void SegmentedControl::setSegmentIcon(int index, const QIcon& icon, const QString& accessibleName) {
    if (auto* button = qobject_cast<QToolButton*>(group_->button(index))) {
        button->setText(QString());
        button->setIcon(icon);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        setAccessibleNameIfChanged(button, accessibleName);
    }
}

}  // namespace ketro
