#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace ketro::testing {

/// A loopback HTTP server that answers every request with one fixed response and counts requests.
/// With `trickleIntervalMs` set, the response goes out one byte per interval, as from a server that
/// holds a client as long as it can.
class FeedServer final : public QObject {
  public:
    explicit FeedServer(QByteArray response) : response_(std::move(response)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, &FeedServer::accept);
    }
    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort());
    }
    int requests = 0;
    bool holdResponses = false;
    int trickleIntervalMs = 0;

  private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                ++requests;
                if (holdResponses) {
                    return;
                }
                if (trickleIntervalMs > 0) {
                    trickle(socket);
                    return;
                }
                socket->write(response_);
                socket->disconnectFromHost();
            });
        }
    }
    void trickle(QTcpSocket* socket) {
        auto* timer = new QTimer(socket);  // ends with the socket, when the client gives up
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, sent] {
            if (*sent < response_.size()) {
                socket->write(response_.mid(*sent, 1));
                ++*sent;
            } else {
                socket->disconnectFromHost();
            }
        });
        timer->start(trickleIntervalMs);
    }
    QTcpServer server_;
    QByteArray response_;
};

inline QByteArray httpResponse(const QByteArray& body, bool withLength = true) {
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (withLength) {
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return head + "\r\n" + body;
}

}  // namespace ketro::testing
