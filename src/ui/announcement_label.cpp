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
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = static_cast<const AnnouncementLabel*>(widget())->text();
        }
        return text;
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
}

void AnnouncementLabel::announce(const QString& spoken) {
    setAccessibleName(spoken);
    show();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(spoken);
}

}  // namespace ketro
