#include "ui/announcement_label.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ketro {
namespace {

/// The label to assistive technology: an alert named by what it announced, else by its text.
class AnnouncementAccessible final : public QAccessibleWidget {
  public:
    explicit AnnouncementAccessible(AnnouncementLabel* label)
        : QAccessibleWidget(label, QAccessible::AlertMessage) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<const AnnouncementLabel*>(widget())->spokenText();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* makeAnnouncementAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(AnnouncementLabel::staticMetaObject.className()) && object != nullptr &&
        object->isWidgetType()) {
        return new AnnouncementAccessible(static_cast<AnnouncementLabel*>(object));
    }
    return nullptr;
}

}  // namespace

AnnouncementLabel::AnnouncementLabel(QWidget* parent) : QLabel(parent) {
    // Qt's factories are process-wide; this one is added once, before any label is looked up.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&makeAnnouncementAccessible);
        return true;
    }();
    static_cast<void>(factoryInstalled);
    setTextFormat(Qt::PlainText);
    // QLabel tells every change of its text as a change of its name, unless the widget has an
    // accessible name of its own. The interface above names the label (the widget's accessible name
    // is not read), and announce() alone tells its words.
    setAccessibleName(QStringLiteral("announcement"));
}

QString AnnouncementLabel::spokenText() const {
    return spoken_.isEmpty() ? text() : spoken_;
}

void AnnouncementLabel::announce(const QString& spoken) {
    spoken_ = spoken;
    if (isVisible()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    } else {
        show();
    }
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(spoken);
}

}  // namespace ketro
