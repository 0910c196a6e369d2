#include "SingleInstance.hpp"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace iridane {

namespace {
const QByteArray kActivate = "activate\n";
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  // Only this user may connect.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->readAll().startsWith(kActivate)) emit activationRequested();
        socket->disconnectFromServer();
      });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QString SingleInstance::socketPath(const QString& name) {
  // In the user's own runtime folder, so that another user's instance is never in the way.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(name + QStringLiteral(".socket"));
}

bool SingleInstance::claim() {
  const QString path = socketPath(name_);
  // Two launches at the same moment must not both decide they are the first.
  QLockFile lock(path + QStringLiteral(".lock"));
  lock.tryLock(2000);
  QLocalSocket socket;
  socket.connectToServer(path);
  if (socket.waitForConnected(500)) {
    socket.write(kActivate);
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return false;
  }
  // Nobody answers: a socket file left by a process that ended is removed first. Should
  // listening still fail, this process runs anyway, only without being found by the next.
  if (!server_.listen(path)) {
    QLocalServer::removeServer(path);
    server_.listen(path);
  }
  return true;
}

}  // namespace iridane
