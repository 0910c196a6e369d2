#pragma once
// The texts of the updates section: the application's version and the last check's date, as a
// relative expression ("hier", "il y a 3 heures") and in full ("16 décembre 2026 à 10:46").

#include <QDateTime>
#include <QObject>
#include <QString>

namespace iridane {

class Bundle;

class UpdatesText : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString version READ version CONSTANT)

 public:
  explicit UpdatesText(QObject* parent = nullptr);

  // "Version " and the version of the application's info dictionary.
  QString version() const;
  // The short version, with the build in parentheses when there is one that differs:
  // "1.2 (45)"; "0.0" stands for a missing short version.
  static QString versionText(const Bundle& bundle);

  // `date` relative to `now`, with words such as "hier" where French has them and units written
  // in full.
  static QString relative(const QDateTime& date, const QDateTime& now);
  Q_INVOKABLE QString relative(const QDateTime& date) const { return relative(date, QDateTime::currentDateTime()); }
  // The long date and the short time, in the local time zone.
  Q_INVOKABLE static QString full(const QDateTime& date);
};

}  // namespace iridane

class QQmlEngine;

namespace iridane {
// Makes UpdatesText available to QML as a singleton of "Iridane.UpdatesSupport".
void registerUpdates(QQmlEngine& engine);
}  // namespace iridane
