#pragma once

#include <QButtonGroup>
#include <QIcon>
#include <QStringList>
#include <QWidget>

namespace ketro {

/// A row of joined, mutually exclusive segments. `activated` reports a user's choice only, from every
/// input path (pointer, keyboard, an assistive technology's toggle action); setting the current index
/// from code emits nothing, so a view can refresh it without a write-back loop.
class SegmentedControl final : public QWidget {
    Q_OBJECT

  public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    [[nodiscard]] int currentIndex() const;
    /// Selects `index` (-1 clears) without emitting `activated`.
    void setCurrentIndex(int index);
    [[nodiscard]] int count() const;
    /// Shows `icon` on one segment in place of its label; `accessibleName` names it for readers.
    void setSegmentIcon(int index, const QIcon& icon, const QString& accessibleName);

  signals:
    /// The user selected segment `index`. Choosing the segment that is already selected changes
    /// nothing and reports nothing.
    void activated(int index);

  private:
    QButtonGroup* group_;
};

}  // namespace ketro
