#pragma once
// The application's preferences (QSettings, organisation and application "Iridane"), with a
// process-wide notice when one of them is written, so that every view bound to a key follows a
// change made elsewhere in the process.

#include <QObject>
#include <QString>
#include <QVariant>

namespace iridane {

class UserDefaults : public QObject {
  Q_OBJECT
 public:
  static UserDefaults& standard();

  Q_INVOKABLE QVariant value(const QString& key) const;
  Q_INVOKABLE bool contains(const QString& key) const;
  Q_INVOKABLE void setValue(const QString& key, const QVariant& value);
  Q_INVOKABLE void remove(const QString& key);

 signals:
  void changed(const QString& key);

 private:
  UserDefaults() = default;
};

}  // namespace iridane
