#include "app/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace ketro {

SingleInstance::SingleInstance(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

SingleInstance::~SingleInstance() {
    if (ownsName_) {
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        static_cast<void>(connection_.unregisterService(QString::fromLatin1(kServiceName)));
    }
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs, const QStringList& locations) {
    if (!connection_.isConnected() || connection_.interface() == nullptr) {
        return Claim::standalone;
    }
    const QString service = QString::fromLatin1(kServiceName);
    const QString path = QString::fromLatin1(kObjectPath);
    // The object is in place before the name is taken, so a launch that finds the name finds it too.
    const bool registered = connection_.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection_.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        ownsName_ = true;
        return registered ? Claim::primary : Claim::standalone;
    }
    if (registered) {
        connection_.unregisterObject(path);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QString::fromLatin1(kInterface),
        locations.isEmpty() ? QStringLiteral("NewWindow") : QStringLiteral("OpenFiles"));
    if (!locations.isEmpty()) {
        call << locations;
    }
    // Events keep being handled while waiting, so an owner on this very thread (tests) can answer.
    const QDBusMessage answer = connection_.call(call, QDBus::BlockWithGui, timeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        return Claim::forwarded;
    }
    // The owner is hung or gone: a window of our own is better than none.
    return Claim::standalone;
}

void SingleInstance::NewWindow() {
    emit newWindowRequested({});
}

void SingleInstance::OpenFiles(const QStringList& locations) {
    emit newWindowRequested(locations);
}

}  // namespace ketro
