#pragma once

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace ketro {

/// A settings card: its title above a rounded box that holds the card's content. The title is shown
/// as given, in upper case, 11 px semibold, secondary colour, with a letter spacing of 0.8 px.
class CardBox final : public QWidget {
    Q_OBJECT

  public:
    explicit CardBox(const QString& title, QWidget* parent = nullptr);

    /// The layout inside the box; add the card's content here.
    [[nodiscard]] QVBoxLayout* contentLayout() const { return contentLayout_; }
    /// The title as given (not upper-cased).
    [[nodiscard]] QString title() const { return title_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    QString title_;
    QLabel* titleLabel_;
    QFrame* box_;
    QVBoxLayout* contentLayout_;
};

}  // namespace ketro
