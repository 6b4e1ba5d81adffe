#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace ketro {

class ConversionViewModel;

/// The inspector's "Metadata" card: copyright, author and caption fields and "Remove GPS from
/// export", each edit written to the view model's `metadataSettings` at once (every keystroke
/// writes the whole text, untrimmed). A model change refreshes the fields without writing back.
class MetadataCard final : public QWidget {
    Q_OBJECT

  public:
    explicit MetadataCard(ConversionViewModel& vm, QWidget* parent = nullptr);

    /// Re-reads the view model without writing to it.
    void refresh();

    [[nodiscard]] QLineEdit* copyrightField() const { return copyright_; }
    [[nodiscard]] QLineEdit* authorField() const { return author_; }
    [[nodiscard]] QLineEdit* captionField() const { return caption_; }
    [[nodiscard]] QCheckBox* removeGPS() const { return removeGPS_; }
    [[nodiscard]] QLabel* note() const { return note_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QLineEdit* addField(const QString& label, const QString& placeholder);
    void applyColors();

    ConversionViewModel& vm_;
    QWidget* box_;
    QList<QLabel*> labels_;
    QLineEdit* copyright_;
    QLineEdit* author_;
    QLineEdit* caption_;
    QCheckBox* removeGPS_;
    QLabel* note_;
};

}  // namespace ketro
