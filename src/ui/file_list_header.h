#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace ketro {

class AddFilesActions;

/// Above the batch list: "<n> file(s)" and the "+ Add Files" button, which opens the add menu.
class FileListHeader final : public QWidget {
    Q_OBJECT

  public:
    FileListHeader(AddFilesActions& addFiles, QWidget* parent = nullptr);
    void setCount(qint64 count);
    [[nodiscard]] QLabel* countLabel() const { return count_; }
    [[nodiscard]] QPushButton* addFilesButton() const { return add_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    QLabel* count_;
    QPushButton* add_;
};

/// "1 file" or "<n> files".
[[nodiscard]] QString fileCountText(qint64 count);

}  // namespace ketro
