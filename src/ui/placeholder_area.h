#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

namespace ketro {

/// An empty, clearly labelled area that holds the place of a part of the window this build does not
/// have yet. It has no controls and pretends nothing.
class PlaceholderArea final : public QFrame {
    Q_OBJECT

  public:
    explicit PlaceholderArea(const QString& label, QWidget* parent = nullptr);

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyColors();

    QLabel* text_;
};

}  // namespace ketro
