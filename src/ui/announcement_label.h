#pragma once

#include <QLabel>

namespace ketro {

/// A label whose appearance is news for a screen reader: its accessible role is an alert, named by
/// the words it last announced (which may say more than the label shows), else by its text.
///
/// Each announcement reaches assistive technology once: a hidden label says it by appearing (on
/// Linux, Qt 6.4's AT-SPI bridge passes no alert event on; what reaches a screen reader is the label
/// becoming visible, "showing", with the role "alert" and its name), one that shows already by one
/// change of its name, also when the words are the same (they are news again). A change of the
/// label's text is not told on its own: the label speaks through `announce`.
///
/// GUI thread only.
class AnnouncementLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit AnnouncementLabel(QWidget* parent = nullptr);

    /// Makes `spoken` what the label says to assistive technology, shows the label and alerts.
    void announce(const QString& spoken);
    /// The label's name for assistive technology: its last announcement, else its text.
    [[nodiscard]] QString spokenText() const;

  signals:
    /// After each announcement, with its words.
    void announced(const QString& spoken);

  private:
    QString spoken_;
};

}  // namespace ketro
