#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>

namespace ketro {

class CheckRow;
class ConversionViewModel;

/// The "Size & Resolution" card: output resolution (check box, field, quick values 72/150/300/600),
/// resize (check box, long and short edge linked through the view model's aspect ratio, unit) and
/// target file size (check box, field, unit). Writes go straight to the view model.
///
/// Every reaction runs for the user's own edits only: a field acts when its edit is committed
/// (Return or leaving the field; a text set through the accessibility interface is an edit and its
/// commit at once) with a value that differs from the model's, a check box when it is clicked. So
/// the edge link writes the other edge once and never chains, and values set by others (a preset,
/// the view model's seeding) are shown as they are. Turning resize on turns the target size off and
/// the other way round; turning either off leaves the other as it is.
class SizeResolutionCard final : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::array<int, 4> kQuickResolutions{72, 150, 300, 600};

    explicit SizeResolutionCard(ConversionViewModel& vm, QWidget* parent = nullptr);

    /// Re-reads the view model into the controls without writing.
    void refresh();

    [[nodiscard]] CheckRow* dpiCheck() const { return dpiCheck_; }
    [[nodiscard]] QLineEdit* dpiField() const { return dpiField_; }
    [[nodiscard]] QWidget* quickButtons() const { return quickRow_; }
    [[nodiscard]] QPushButton* quickButton(int index) const {
        return quick_[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] CheckRow* resizeCheck() const { return resizeCheck_; }
    [[nodiscard]] QWidget* loadingRow() const { return loadingRow_; }
    [[nodiscard]] QWidget* edgeRow() const { return edgeRow_; }
    [[nodiscard]] QLineEdit* longEdgeField() const { return longEdge_; }
    [[nodiscard]] QLineEdit* shortEdgeField() const { return shortEdge_; }
    [[nodiscard]] CheckRow* targetSizeCheck() const { return targetCheck_; }
    [[nodiscard]] QWidget* targetRow() const { return targetRow_; }
    [[nodiscard]] QLineEdit* targetSizeField() const { return targetField_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    /// Commits `field` on Return or focus loss, and at once when its text is set from outside.
    void watchNumberField(QLineEdit* field, void (SizeResolutionCard::*commit)());
    void dpiCommitted();
    void longEdgeCommitted();
    void shortEdgeCommitted();
    void targetCommitted();
    void applyColors();

    ConversionViewModel& vm_;
    CheckRow* dpiCheck_;
    QLineEdit* dpiField_;
    QLabel* dpiLabel_;
    QWidget* quickRow_;
    std::array<QPushButton*, 4> quick_{};
    CheckRow* resizeCheck_;
    QWidget* loadingRow_;
    QLabel* loadingText_;
    QWidget* edgeRow_;
    QLineEdit* longEdge_;
    QLineEdit* shortEdge_;
    QComboBox* resizeUnit_;
    CheckRow* targetCheck_;
    QWidget* targetRow_;
    QLineEdit* targetField_;
    QComboBox* targetUnit_;
    QLabel* jpegOnly_;
    QLineEdit* beingSet_ = nullptr;  // the field whose outside set is being committed, if any
};

}  // namespace ketro
