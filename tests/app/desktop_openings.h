#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace ketro::testing {

/// Takes over the desktop's opening of URLs of `schemes` while it lives and records each one.
class DesktopOpenings final : public QObject {
    Q_OBJECT

  public:
    explicit DesktopOpenings(QStringList schemes) : schemes_(std::move(schemes)) {
        for (const QString& scheme : schemes_) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~DesktopOpenings() override {
        for (const QString& scheme : schemes_) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    DesktopOpenings(const DesktopOpenings&) = delete;
    DesktopOpenings& operator=(const DesktopOpenings&) = delete;

    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
    QList<QUrl> opened;

  private:
    QStringList schemes_;
};

}  // namespace ketro::testing
