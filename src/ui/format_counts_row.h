#pragma once

#include <QLabel>
#include <QStringList>

namespace ketro {

/// The mixed-formats box's one line of "N× EXT" entries, 12 pixels apart. It never wraps and never
/// widens what holds it (its least width is 0): what does not fit is cut, the first entry that does
/// not fit whole ends in an ellipsis. It is a label to assistive technology, whose text lists every
/// entry; while entries are cut the tooltip lists them too.
class FormatCountsRow final : public QLabel {
    Q_OBJECT

  public:
    static constexpr int kSpacing = 12;

    explicit FormatCountsRow(QWidget* parent = nullptr);

    void setEntries(QStringList entries);
    [[nodiscard]] const QStringList& entries() const noexcept { return entries_; }
    /// The entries as drawn at the current width: the whole ones, then at most one cut short.
    [[nodiscard]] QStringList shownEntries() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateToolTip();

    QStringList entries_;
};

}  // namespace ketro
