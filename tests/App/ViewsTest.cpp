// The onboarding view, the appearance button and the signature card, rendered offscreen from
// the real QML, with the extension's state read from browser profiles in a throwaway home.

#include "App/QuickTestSupport.hpp"
#include "Platform/ThemeController.hpp"
#include "Platform/UserDefaults.hpp"
#include "Views/SignatureAppColor.hpp"
#include "Views/SignatureAvatar.hpp"
#include "Views/ThemeToggle.hpp"

#include <qpa/qwindowsysteminterface.h>
#include <QAccessible>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickStyle>
#include <QSignalSpy>

#include <cmath>
#include <numbers>

using namespace iridane;
using iridane::testing::QuickWindow;

namespace {

QString home() { return qEnvironmentVariable("HOME"); }

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// A Firefox profile holding the extension, enabled or not, with our host registered or not.
void firefoxProfile(bool registered, bool active) {
  QDir(home() + "/.mozilla").removeRecursively();
  writeFile(home() + "/.mozilla/firefox/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p\n");
  writeFile(home() + "/.mozilla/firefox/p/extensions.json",
            QByteArray(R"({"addons":[{"id":"extension@iridane.fr","active":)") + (active ? "true" : "false") + "}]}");
  if (registered) writeFile(home() + "/.mozilla/native-messaging-hosts/fr.iridane.app.safari.json", "{}");
}

QString accessible(QObject* object, QAccessible::Text which) {
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
  return interface ? interface->text(which) : QStringLiteral("<inaccessible>");
}

QString text(QObject* object) { return object ? object->property("text").toString() : QStringLiteral("<absent>"); }

// Opened addresses are caught instead of starting a browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

class ViewsTest : public QObject {
  Q_OBJECT

 private:
  UrlCatcher catcher_;

 private slots:
  void initTestCase() {
    for (const char* scheme : {"https", "http"}) QDesktopServices::setUrlHandler(scheme, &catcher_, "open");
  }
  void cleanupTestCase() {
    for (const char* scheme : {"https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
  }

  void init() {
    UserDefaults::standard().remove("appearance");
    ThemeController::shared().setForcedAppearance(ThemeController::Appearance::none);
    ThemeController::shared().setSystemDark(false);
    ThemeController::shared().setReduceMotion(false);
    QDir(home() + "/.mozilla").removeRecursively();
    QDir(home() + "/.config/chromium").removeRecursively();
    catcher_.opened.clear();
  }

  // ---- The onboarding view

  void statusCardFollowsReports() {
    firefoxProfile(true, true);
    QuickWindow view("SafariHomeView {}", {520, 640}, false);
    QVERIFY(view.root);
    auto* title = view.find("statusTitle");
    auto* subtitle = view.find("statusSubtitle");
    auto* symbol = view.find("statusSymbol");
    auto* button = view.find("statusButton");
    // Before the first answer: the not-enabled presentation.
    QCOMPARE(view.root->property("reportCount").toInt(), 0);
    QCOMPARE(text(title), "Extension à activer");
    QCOMPARE(text(subtitle), "Une minute, et c'est fait.");
    QCOMPARE(symbol->property("name").toString(), "puzzlepiece.extension.fill");
    QCOMPARE(text(button), "Activer dans Safari");

    view.window->show();
    QTRY_COMPARE(text(title), "Extension activée");
    QCOMPARE(text(subtitle), "Iridane floute la haine dans Safari.");
    QCOMPARE(symbol->property("name").toString(), "checkmark.circle.fill");
    QCOMPARE(symbol->property("color").value<QColor>(), QColor("#34c759"));
    QCOMPARE(text(button), "Réglages Safari");

    // A later report of disabled, then a report without a state, switch back.
    for (const auto& change : std::vector<std::function<void()>>{
             [] { firefoxProfile(true, false); }, [] { QDir(home() + "/.mozilla").removeRecursively(); }}) {
      firefoxProfile(true, true);
      const int before = view.root->property("reportCount").toInt();
      QMetaObject::invokeMethod(view.root, "verifier");
      QTRY_COMPARE(view.root->property("reportCount").toInt(), before + 1);
      QCOMPARE(text(title), "Extension activée");
      change();
      QMetaObject::invokeMethod(view.root, "verifier");
      QTRY_COMPARE(text(title), "Extension à activer");
      QCOMPARE(symbol->property("name").toString(), "puzzlepiece.extension.fill");
      QCOMPARE(text(button), "Activer dans Safari");
    }
  }

  void refreshesWhenTheApplicationBecomesActive() {
    firefoxProfile(true, false);
    QuickWindow view("SafariHomeView {}");
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QTRY_VERIFY(view.root->property("reportCount").toInt() >= 1);
    QCOMPARE(text(view.find("statusTitle")), "Extension à activer");

    // The user enables the extension in the browser, then comes back to the application.
    firefoxProfile(true, true);
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive);
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    QTest::qWait(100);
    QCOMPARE(text(view.find("statusTitle")), "Extension à activer");  // nothing refreshes it meanwhile
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationActive);
    QTRY_COMPARE(text(view.find("statusTitle")), "Extension activée");
  }

  void returnPressesTheStatusButton() {
    // A browser of our own on the PATH records how it was started.
    QTemporaryDir bin;
    const QString record = bin.filePath("record");
    writeFile(bin.filePath("firefox"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n");
    QFile::setPermissions(bin.filePath("firefox"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    firefoxProfile(false, false);

    QuickWindow view("SafariHomeView {}");
    view.window->requestActivate();
    QTRY_VERIFY(view.window->isActive());
    QTest::keyClick(view.window.get(), Qt::Key_Return);
    const auto recorded = [&] {
      QFile file(record);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_COMPARE(recorded(), "about:addons\n");
    qputenv("PATH", path);
  }

  void stepDetailsWrapAtTheMinimumWidth() {
    QuickWindow view("SafariHomeView {}", {480, 560});
    QTRY_COMPARE(view.root->width(), 480.0);
    auto* steps = view.find<QQuickItem>("etapes");
    QVERIFY(steps);
    for (int step = 1; step <= 3; ++step) {
      auto* detail = view.find<QQuickItem>(QStringLiteral("etapeDetail%1").arg(step));
      QVERIFY(detail);
      QVERIFY(!detail->property("truncated").toBool());
      const QRectF box = detail->mapRectToItem(steps, detail->boundingRect());
      QVERIFY2(box.right() <= steps->width(), qPrintable(QStringLiteral("étape %1 dépasse").arg(step)));
      QCOMPARE(detail->property("implicitWidth").toReal() > detail->width(), detail->property("lineCount").toInt() > 1);
    }
    // The second detail cannot hold on one line at this width.
    QVERIFY(view.find("etapeDetail2")->property("lineCount").toInt() >= 3);
  }

  void linksOpenTheirAddresses() {
    QuickWindow view("SafariHomeView {}");
    for (const char* name : {"siteButton", "coffeeButton"}) {
      QVERIFY(QMetaObject::invokeMethod(view.find(name), "clicked"));
    }
    QCOMPARE(catcher_.opened, (QList<QUrl>{QUrl("https://iridane.fr/"), QUrl("https://buymeacoffee.com/marvelis")}));
  }

  // ---- The appearance button

  void choiceFollowsTheStoredText_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("absent") << QVariant() << "Automatique"
                            << "circle.lefthalf.filled";
    QTest::newRow("system") << QVariant("system") << "Automatique"
                            << "circle.lefthalf.filled";
    QTest::newRow("light") << QVariant("light") << "Clair"
                           << "sun.max.fill";
    QTest::newRow("dark") << QVariant("dark") << "Sombre"
                          << "moon.fill";
    QTest::newRow("unknown") << QVariant("blue") << "Automatique"
                             << "circle.lefthalf.filled";
    QTest::newRow("case differs") << QVariant("Dark") << "Automatique"
                                  << "circle.lefthalf.filled";
  }

  void choiceFollowsTheStoredText() {
    QFETCH(QVariant, stored);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    if (stored.isValid()) UserDefaults::standard().setValue("appearance", stored);
    QuickWindow view("ThemeToggleButton {}", {200, 40});
    auto* model = view.root->property("model").value<ThemeToggleButtonModel*>();
    QCOMPARE(model->choiceTitle(), title);
    QCOMPARE(view.find("themeSymbol")->property("name").toString(), symbol);
    auto* primary = view.find<QQuickItem>("themePrimary");
    QCOMPARE(accessible(primary, QAccessible::Name), "Apparence : " + title);
    QCOMPARE(accessible(primary, QAccessible::Description), "Basculer en mode clair / sombre");
    // The stored text is not rewritten by reading it.
    QCOMPARE(UserDefaults::standard().value("appearance"), stored);
  }
};

int main(int argc, char** argv) {
  iridane::testing::prepareQuickEnvironment();
  QGuiApplication application(argc, argv);
  QGuiApplication::setOrganizationName("Iridane");
  QGuiApplication::setApplicationName("Iridane");
  QQuickStyle::setStyle("Fusion");
  QAccessible::setActive(true);
  ViewsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ViewsTest.moc"
