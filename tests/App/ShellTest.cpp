// The application's shell: its menus, windows and launch, with the real QML offscreen.

#include "App/IridaneApp.hpp"
#include "App/QuickTestSupport.hpp"
#include "App/RecordingBackend.hpp"
#include "App/SingleInstance.hpp"
#include "Platform/ThemeController.hpp"
#include "Platform/UserDefaults.hpp"
#include "Updates/MarvelisUpdates.hpp"
#include "Updates/UpdaterBackend.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QUuid>

using namespace iridane;

namespace {

// Reads a QML Menu through its count property and its itemAt method. Separators are written as an
// em dash so the expected lists can show where they fall.
QStringList itemTitles(QObject* menu) {
  QStringList titles;
  const int count = menu->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    titles << (item->inherits("QQuickMenuSeparator") ? QStringLiteral("—") : item->property("text").toString());
  }
  return titles;
}

QObject* menuNamed(QQuickWindow* window, const QString& name) {
  // Starts from the content item's parent rather than the content item, so objects that sit under
  // the window's root beside the content item are found too.
  return testing::findNamed(window->contentItem()->parent(), name);
}

// Each call gives a fresh instance name, so applications built by different tests do not meet as
// one instance. oneMainWindow shares a single options value on purpose to force a hand-over.
IridaneApp::Options uniqueInstance() {
  IridaneApp::Options options;
  options.instanceName = "iridane-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  return options;
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs this before every test slot. The stored appearance, the forced appearance and the
  // system theme are all process-wide and would otherwise carry over from one test to the next.
  void init() {
    UserDefaults::standard().remove("appearance");
    ThemeController::shared().setForcedAppearance(ThemeController::Appearance::none);
    ThemeController::shared().setSystemDark(false);
  }

  void menusInTheirOrder() {
    IridaneApp app(uniqueInstance());
    QCOMPARE(app.start(), IridaneApp::Start::shown);
    QQuickWindow* window = app.mainWindow();
    auto* menuBar = window->property("menuBar").value<QObject*>();
    QVERIFY(menuBar);
    QStringList menus;
    QQmlListReference list(menuBar, "menus");
    // Reads the menu bar's QML list property by index to get each top-level menu's title in
    // declaration order.
    for (qsizetype i = 0; i < list.count(); ++i) menus << list.at(i)->property("title").toString();
    QCOMPARE(menus, (QStringList{"Iridane", "Fichier", "Aide"}));

    QObject* application = menuNamed(window, "applicationMenu");
    const QStringList withoutUpdates{"À propos d'Iridane", "—", "Réglages…", "—", "Quitter"};
    // The update command appears right after "À propos d'Iridane" once updates are available.
    MarvelisUpdates updates;
    // With a model that has no backend, the application menu must not show the update command.
    app.setUpdates(&updates);
    // QTRY_ keeps spinning the event loop until the menu reflects the model, since the QML
    // contents can follow a change only after events are processed.
    QTRY_COMPARE(itemTitles(application), withoutUpdates);
    auto backend = std::make_unique<testing::RecordingBackend>();
    // The raw pointer is kept before ownership moves into the model, so the test can still set
    // canCheck and read checksStarted.
    auto* recording = backend.get();
    updates.connect(std::move(backend));
    const QStringList withUpdates{
        "À propos d'Iridane", "Rechercher les mises à jour…", "—", "Réglages…", "—", "Quitter"};
    QTRY_COMPARE(itemTitles(application), withUpdates);
    // The shared model, connected by the shell itself, shows it too.
    app.setUpdates(&MarvelisUpdates::shared());
    QTRY_COMPARE(itemTitles(application), withUpdates);
    // Setting the local model back matters: the assertions below drive its recording backend, not
    // the shared one's.
    app.setUpdates(&updates);

    // Disabled while no check can start; otherwise it starts one.
    QObject* command = testing::findNamed(window->contentItem()->parent(), "checkForUpdatesCommand");
    QVERIFY(command);
    QVERIFY(command->property("enabled").toBool());
    // Invoking the triggered signal by name runs the item's QML handler as a click would.
    QMetaObject::invokeMethod(command, "triggered");
    QCOMPARE(recording->checksStarted, 1);
    recording->canCheck = false;
    // refresh() is what carries canCheck = false from the backend into the model. The command's
    // enabled state is read only after that.
    updates.refresh();
    QVERIFY(!command->property("enabled").toBool());
    // Even while disabled, the label keeps its trailing ellipsis.
    QVERIFY(command->property("text").toString().endsWith(QChar(0x2026)));

    // No item opens a second main window.
    QCOMPARE(itemTitles(menuNamed(window, "fileMenu")), QStringList{"Fermer la fenêtre"});

    QObject* help = menuNamed(window, "helpMenu");
    QCOMPARE(itemTitles(help), (QStringList{"Site d'Iridane", "Offrir un café au développeur"}));
    // The catcher must exist before the items are triggered, so both help links land in opened, in
    // item order, instead of reaching a real browser.
    testing::UrlCatcher catcher;
    for (int i = 0; i < 2; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(help, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      QMetaObject::invokeMethod(item, "triggered");
    }
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl("https://iridane.fr/"), QUrl("https://buymeacoffee.com/marvelis")}));
  }

  // Checks the main window's content size and minimums, the theme button, and the settings
  // window's width.
  void windowSizes() {
    IridaneApp app(uniqueInstance());
    QCOMPARE(app.start(), IridaneApp::Start::shown);
    QQuickWindow* window = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* home = window->property("home").value<QQuickItem*>();
    QCOMPARE(home->size(), QSizeF(520, 640));
    QCOMPARE(window->minimumWidth(), 480);
    // The window can be taller than the home item's 640 by whatever sits above it. Subtracting
    // that difference isolates the content's minimum; for example, a height of 680 with a minimum
    // of 600 gives 600 − 40 = 560.
    QCOMPARE(window->minimumHeight() - (window->height() - 640), 560);
    auto* themeButton = window->property("themeButton").value<QQuickItem*>();
    QVERIFY(themeButton && themeButton->isVisible());

    auto* settings = window->property("settingsWindow").value<QQuickWindow*>();
    QVERIFY(!settings->isVisible());
    // openSettings is a method of the QML window, reached by name through the meta-object system.
    QMetaObject::invokeMethod(window, "openSettings");
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    QCOMPARE(settings->width(), 420);
    // The shell connected the shared update model: the section is there.
    QVERIFY(testing::findNamed(settings, "updatesSection")->property("visible").toBool());
  }

  void returnInTheMainWindowPressesTheStatusButton() {
    // Built before the application, so PATH already points at the script when the status button
    // starts a browser.
    testing::RecordingBrowser chromium("chromium");

    IridaneApp app(uniqueInstance());
    QCOMPARE(app.start(), IridaneApp::Start::shown);
    app.mainWindow()->requestActivate();
    QTRY_VERIFY(app.mainWindow()->isActive());
    QTest::keyClick(app.mainWindow(), Qt::Key_Return);
    // With no arguments, printf '%s\n' still prints one empty line. So "\n" means the browser was
    // started with no arguments at all.
    QTRY_COMPARE(chromium.arguments(), "\n");
    // The status button also puts the extensions page address on the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), "chrome://extensions");
  }

  void returnStillPressesTheStatusButtonAfterAClickOnTheToolbar() {
    testing::RecordingBrowser chromium("chromium");
    IridaneApp app(uniqueInstance());
    QCOMPARE(app.start(), IridaneApp::Start::shown);
    QQuickWindow* window = app.mainWindow();
    window->requestActivate();
    QTRY_VERIFY(window->isActive());
    // The appearance button takes the focus from the view when clicked.
    auto* indicator = qobject_cast<QQuickItem*>(testing::findNamed(window->contentItem(), "themePrimary"));
    QVERIFY(indicator);
    // QTest takes window coordinates, so the indicator's centre is mapped to the scene first.
    QTest::mouseClick(window, Qt::LeftButton, {}, indicator->mapToScene(indicator->boundingRect().center()).toPoint());
    // Waiting for the focus to move ensures the Return below is sent while the toolbar button
    // holds it, not the view.
    QTRY_VERIFY(indicator->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(chromium.arguments(), "\n");
    QCOMPARE(QGuiApplication::clipboard()->text(), "chrome://extensions");
  }

  void everyWindowShowsTheCurrentPalette() {
    // Expected colours come from ThemeController::palette rather than fixed values, so the test
    // follows any change to the palette itself.
    const auto windowColour = [](bool dark) { return ThemeController::palette(dark).color(QPalette::Window); };
    const auto textColour = [](bool dark) { return ThemeController::palette(dark).color(QPalette::WindowText); };
    IridaneApp app(uniqueInstance());
    QCOMPARE(app.start(), IridaneApp::Start::shown);
    QQuickWindow* window = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // At launch, the main window and its menus are in our light palette, not the style's.
    QCOMPARE(window->color(), windowColour(false));
    auto* menuBar = window->property("menuBar").value<QQuickItem*>();
    // The menu bar's palette is a QML object, so its window colour is read through properties.
    QCOMPARE(menuBar->property("palette").value<QObject*>()->property("window").value<QColor>(), windowColour(false));

    ThemeController::shared().setForcedAppearance(ThemeController::Appearance::dark);
    QTRY_COMPARE(window->color(), windowColour(true));
    auto* settings = window->property("settingsWindow").value<QQuickWindow*>();
    QMetaObject::invokeMethod(window, "openSettings");
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    QCOMPARE(settings->color(), windowColour(true));

    // A window made after the change, as the update window is.
    QQmlEngine engine;
    // This window uses its own engine and no part of the application, so its dark colours show
    // that the palette reaches windows the application did not build.
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport QtQuick.Controls\n"
        "ApplicationWindow { width: 200; height: 80; Label { objectName: \"label\"; text: \"x\" } }",
        QUrl("qrc:/tests/Later.qml"));
    std::unique_ptr<QQuickWindow> later(qobject_cast<QQuickWindow*>(component.create()));
    QVERIFY(later);
    later->show();
    QVERIFY(QTest::qWaitForWindowExposed(later.get()));
    QCOMPARE(later->color(), windowColour(true));
    QCOMPARE(testing::findNamed(later->contentItem(), "label")->property("color").value<QColor>(), textColour(true));

    // Switching back after both windows are shown checks that each follows a change made while it
    // is already on screen.
    ThemeController::shared().setForcedAppearance(ThemeController::Appearance::light);
    QTRY_COMPARE(later->color(), windowColour(false));
    QCOMPARE(window->color(), windowColour(false));
  }

  void storedAppearanceAppliesAtLaunch_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("forced");
    // forced holds the Appearance expected after launch, as an int. The absent and unknown rows
    // both expect none, so a stored value other than dark or light does not force anything.
    QTest::newRow("dark") << QVariant("dark") << int(ThemeController::Appearance::dark);
    QTest::newRow("light") << QVariant("light") << int(ThemeController::Appearance::light);
    QTest::newRow("absent") << QVariant() << int(ThemeController::Appearance::none);
    QTest::newRow("unknown") << QVariant("blue") << int(ThemeController::Appearance::none);
  }

  void storedAppearanceAppliesAtLaunch() {
    QFETCH(QVariant, stored);
    QFETCH(int, forced);
    if (stored.isValid()) UserDefaults::standard().setValue("appearance", stored);
    // Something else was forced before the window came up.
    ThemeController::shared().setForcedAppearance(ThemeController::Appearance::light);
    ThemeController::shared().setForcedAppearance(forced == 2 ? ThemeController::Appearance::none
                                                              : ThemeController::Appearance::dark);
    IridaneApp app(uniqueInstance());
    QCOMPARE(app.start(), IridaneApp::Start::shown);
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
    QCOMPARE(int(ThemeController::shared().forcedAppearance()), forced);
    // The stored value is left exactly as it was, an unrecognised one included.
    QCOMPARE(UserDefaults::standard().value("appearance"), stored);
  }

  void updatesConnectOncePerProcess() {
    // The shell connected the shared model when the first application value was made.
    QVERIFY(UpdaterBackend::started);
    // QTest runs slots in declaration order, so earlier tests in this process have already built
    // applications.
    QVERIFY(MarvelisUpdates::shared().isAvailable());
    auto* backend = MarvelisUpdates::shared().backend();
    QVERIFY(dynamic_cast<UpdaterBackend*>(backend));
    IridaneApp again(uniqueInstance());
    IridaneApp andAgain(uniqueInstance());
    // Returns false here because the shared model is already connected. The two applications built
    // just above did not replace its backend either.
    QVERIFY(!IridaneApp::connectUpdatesOnce());
    QCOMPARE(MarvelisUpdates::shared().backend(), backend);
  }

  void oneMainWindow() {
    const auto options = uniqueInstance();
    IridaneApp first(options);
    QCOMPARE(first.start(), IridaneApp::Start::shown);
    // The window is hidden first, so only the hand-over can make it visible again.
    first.mainWindow()->hide();
    // A second launch hands over to the first, which shows its window again.
    IridaneApp second(options);
    QCOMPARE(second.start(), IridaneApp::Start::handedOver);
    // An application that handed over builds no window.
    QVERIFY(second.mainWindow() == nullptr);
    QTRY_VERIFY(first.mainWindow()->isVisible());
  }

  void secondProcessBringsTheFirstForward() {
    // systemEnvironment() includes the variables prepareQuickEnvironment set, so the child runs
    // offscreen in the same throwaway home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(IRIDANE_APP_EXECUTABLE, {});
    QVERIFY(first.waitForStarted());
    // Wait until the first listens: then a second launch ends at once, successfully.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
          QLocalSocket socket;
          // The real executable starts with its default instance name, not one from
          // uniqueInstance, so the test probes that name. Each try waits up to 100 ms, within 20 s
          // overall.
          socket.connectToServer(SingleInstance::socketPath("fr.iridane.app"));
          return socket.waitForConnected(100);
        }(),
        20000);
    QProcess second;
    // With no environment set, this process inherits the test's own environment.
    second.start(IRIDANE_APP_EXECUTABLE, {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The first process must survive the hand-over. Terminating it afterwards keeps it from
    // outliving the test.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
  }
};

int main(int argc, char** argv) { return iridane::testing::runQuickTests<ShellTest>(argc, argv); }

#include "ShellTest.moc"
