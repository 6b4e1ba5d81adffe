#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace ketro {

/// The mixed-formats box's one line of "N× EXT" entries: one label per entry, 12 pixels apart. It
/// never wraps and never widens what holds it (its least width is 0): what does not fit is cut at
/// its right edge, and the first entry that does not fit whole ends in an ellipsis. Every entry
/// stays a label of its own to assistive technology, named by its whole text, also when it is cut
/// or beyond the edge; while entries are cut the row's tooltip lists every entry.
class FormatCountsRow final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSpacing = 12;

    explicit FormatCountsRow(QWidget* parent = nullptr);

    void setEntries(QStringList entries);
    [[nodiscard]] const QStringList& entries() const noexcept { return entries_; }
    /// The entries' labels, in order.
    [[nodiscard]] const std::vector<QLabel*>& labels() const noexcept { return labels_; }
    /// The entries as drawn at the current width: the whole ones, then at most one cut short.
    [[nodiscard]] QStringList shownEntries() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    /// Places the labels at the current width and updates their texts and the tooltip.
    void layOut();

    QStringList entries_;
    std::vector<QLabel*> labels_;
};

}  // namespace ketro
