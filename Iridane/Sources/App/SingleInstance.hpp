#pragma once
// One running application per user: the first process listens on a local socket; a later one
// asks it to bring its window to the front, then ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace iridane {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `name` identifies the application.
  explicit SingleInstance(QString name, QObject* parent = nullptr);

  // True when this process is the first: it now listens. False when another process answered
  // and was asked to come to the front.
  bool claim();

  // Where the first process listens: the user's runtime folder.
  static QString socketPath(const QString& name);

 signals:
  void activationRequested();

 private:
  QString name_;
  QLocalServer server_;
};

}  // namespace iridane
