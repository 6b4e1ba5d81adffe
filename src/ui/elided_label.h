#pragma once

#include <QLabel>

namespace ketro {

/// A one-line label that cuts its text to the available width with an ellipsis at the tail or in
/// the middle. The full text stays the accessible name and the tooltip whenever it is cut.
class ElidedLabel final : public QWidget {
    Q_OBJECT

  public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] QString text() const { return text_; }
    /// The text as currently shown (cut or whole).
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateToolTip();

    QString text_;
    Qt::TextElideMode mode_;
};

}  // namespace ketro
