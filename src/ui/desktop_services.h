#pragma once

#include <QString>
#include <QUrl>
#include <memory>

#include "ui/file_chooser.h"

class QWidget;

namespace ketro {

/// Shows a short message to the user without blocking (window-modal over `parent`, opened with
/// open()). Behind an interface so tests see the texts instead of a dialog.
class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    virtual void showInformation(QWidget* parent, const QString& title, const QString& text) = 0;

  protected:
    MessagePresenter() = default;
    MessagePresenter(const MessagePresenter&) = default;
    MessagePresenter& operator=(const MessagePresenter&) = default;
};

/// Opens a web page or a local file in the desktop's handler.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;

  protected:
    UrlOpener() = default;
    UrlOpener(const UrlOpener&) = default;
    UrlOpener& operator=(const UrlOpener&) = default;
};

/// QMessageBox, opened with open().
class DialogMessagePresenter final : public MessagePresenter {
  public:
    void showInformation(QWidget* parent, const QString& title, const QString& text) override;
};

/// QDesktopServices::openUrl.
class DesktopUrlOpener final : public UrlOpener {
  public:
    void open(const QUrl& url) override;
};

/// The desktop services a window uses. Every member is set; standardDesktopServices() gives the real
/// ones.
struct DesktopServices {
    std::shared_ptr<FileChooser> files;
    std::shared_ptr<MessagePresenter> messages;
    std::shared_ptr<UrlOpener> urls;
};

[[nodiscard]] DesktopServices standardDesktopServices();

}  // namespace ketro
