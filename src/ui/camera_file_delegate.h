#pragma once

#include <QStyledItemDelegate>

namespace ketro {

class CameraBrowserModel;

/// Paints one file of the browser sheet as a list row (check mark, 40-point thumbnail, name and
/// details, a divider from 72 points in) or as a grid cell (100 x 80 thumbnail with the selection
/// outline and check mark, the name in up to two lines under it), with a thin ring around the file
/// the keyboard is on while the view has the focus. Painting a file tells the model
/// that its row is on screen, which asks for its thumbnail the first time. GUI thread.
class CameraFileDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    enum class Mode { list, grid };

    static constexpr int kListRowHeight = 53;  // 6 + 40 + 6 and the divider
    static constexpr QSize kGridThumbnail{100, 80};
    static constexpr int kGridCellHeight = 80 + 4 + 28;

    CameraFileDelegate(Mode mode, CameraBrowserModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    Mode mode_;
    CameraBrowserModel& model_;
};

}  // namespace ketro
