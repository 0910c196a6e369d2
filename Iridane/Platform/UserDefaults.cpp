/*
 * Wraps the QSettings store in a process-wide object that emits changed after each write or
 * removal made through it; reads go straight to the store.
 */
#include "UserDefaults.hpp"

#include <QSettings>

namespace iridane {

namespace {
QSettings settings() { return QSettings(QStringLiteral("Iridane"), QStringLiteral("Iridane")); }
}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults* instance = new UserDefaults;  // lives as long as the process
  return *instance;
}

QVariant UserDefaults::value(const QString& key) const { return settings().value(key); }

bool UserDefaults::contains(const QString& key) const { return settings().contains(key); }

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  settings().setValue(key, value);
  // Emitted even when the value is unchanged. Writes made through another QSettings on the same
  // store, such as UpdateFramework's, are not announced.
  emit changed(key);
}

void UserDefaults::remove(const QString& key) {
  settings().remove(key);
  emit changed(key);
}

}  // namespace iridane
