// The appearance controller against a settings portal on a private D-Bus session bus: the
// colour scheme and the animation setting read at start, then followed as they change.

#include "Platform/ThemeController.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTest>

using namespace iridane;

namespace {

// Answers as the desktop's portal does: values wrapped twice in variants.
class SettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // A connection of its own, as the portal is another process on the bus.
  explicit SettingsPortal(QDBusConnection bus) : bus_(bus) {}
  QMap<QString, QVariant> values;

  void change(const QString& group, const QString& key, const QVariant& value) {
    values[group + "/" + key] = value;
    auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                             "SettingChanged");
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

 public slots:
  QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
    const auto found = values.find(group + "/" + key);
    if (found == values.end()) {
      bus_.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
  }

 private:
  QDBusConnection bus_;
};

}  // namespace

class DesktopPortalTest : public QObject {
  Q_OBJECT

 private slots:
  void followsTheDesktop() {
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal");
    QVERIFY2(bus.isConnected(), "run under dbus-run-session");
    SettingsPortal portal(bus);
    portal.values["org.freedesktop.appearance/color-scheme"] = QVariant::fromValue(1u);  // prefer dark
    portal.values["org.gnome.desktop.interface/enable-animations"] = false;
    QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));

    auto& theme = ThemeController::shared();
    QVERIFY(!theme.systemDark());
    theme.watchDesktop();
    QTRY_VERIFY(theme.systemDark());
    QVERIFY(theme.isDark());
    QTRY_VERIFY(theme.reduceMotion());
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window),
             ThemeController::palette(true).color(QPalette::Window));

    // The user switches the desktop to light, then back to no preference, and turns animations on.
    portal.change("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(2u));
    QTRY_VERIFY(!theme.systemDark());
    portal.change("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(1u));
    QTRY_VERIFY(theme.systemDark());
    portal.change("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(0u));
    QTRY_VERIFY(!theme.systemDark());
    portal.change("org.gnome.desktop.interface", "enable-animations", true);
    QTRY_VERIFY(!theme.reduceMotion());
    // A forced appearance wins over the desktop's.
    theme.setForcedAppearance(ThemeController::Appearance::dark);
    QVERIFY(theme.isDark());
    portal.change("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(2u));
    QTest::qWait(100);
    QVERIFY(theme.isDark());
    // Other settings are ignored.
    portal.change("org.freedesktop.appearance", "accent-color", QVariant::fromValue(3u));
    QTest::qWait(100);
    QVERIFY(!theme.reduceMotion());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("IRIDANE_REDUCE_MOTION");
  QGuiApplication application(argc, argv);
  DesktopPortalTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "DesktopPortalTest.moc"
