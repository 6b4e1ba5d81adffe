#pragma once

#include <QLabel>

namespace ketro {

/// A label whose appearance is news for a screen reader: its accessible role is an alert, and
/// `announce` shows it with the words it says to assistive technology (which may say more than the
/// label shows) and sends an alert event.
///
/// On Linux, Qt 6.4's AT-SPI bridge passes no alert event on; what reaches a screen reader there
/// is the label becoming visible ("showing") with the role "alert" and its name, which is why the
/// name is set before the label is shown. Announcing a label that already shows still sends the
/// name change and the alert.
///
/// GUI thread only.
class AnnouncementLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit AnnouncementLabel(QWidget* parent = nullptr);

    /// Sets `spoken` as what the label says to assistive technology, shows the label and alerts.
    void announce(const QString& spoken);

  signals:
    /// After each announcement, with its words.
    void announced(const QString& spoken);
};

}  // namespace ketro
