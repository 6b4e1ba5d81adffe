#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

namespace ketro {

/// An empty, clearly labelled area that holds the place of a part of the window this build does not
/// have yet. It has no controls and pretends nothing; `slotName` names the part for tests.
class PlaceholderArea final : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString slotName READ slotName)

  public:
    PlaceholderArea(const QString& slotName, const QString& label, QWidget* parent = nullptr);
    [[nodiscard]] QString slotName() const { return slotName_; }

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyColors();

    QString slotName_;
    QLabel* text_;
};

}  // namespace ketro
