#pragma once

#include <QWidget>

namespace ketro {

/// A one-pixel horizontal separator line in the palette's separator colour (light and dark).
class Divider final : public QWidget {
    Q_OBJECT

  public:
    explicit Divider(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ketro
