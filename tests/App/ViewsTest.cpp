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
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QQuickStyle>
#include <QSignalSpy>

#include <cmath>
#include <numbers>

using namespace iridane;
using iridane::testing::QuickWindow;

namespace {

QString home() { return qEnvironmentVariable("HOME"); }

// Creates the parent directories first, then truncates any existing file, so a rewritten profile
// never keeps bytes from a longer earlier version. On failure QVERIFY only returns from this
// helper, so the calling test goes on and fails later at its own comparisons.
void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// A Firefox profile holding the extension, enabled or not, with our host registered or not.
void firefoxProfile(bool registered, bool active) {
  // Removes the whole .mozilla tree before writing, so a profile made with registered false has no
  // host manifest left over from an earlier call.
  QDir(home() + "/.mozilla").removeRecursively();
  // profiles.ini points to a relative profile directory named p, which is where extensions.json is
  // written next. That file holds the extension's id with its active flag set to true or false.
  writeFile(home() + "/.mozilla/firefox/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p\n");
  writeFile(home() + "/.mozilla/firefox/p/extensions.json",
            QByteArray(R"({"addons":[{"id":"extension@iridane.fr","active":)") + (active ? "true" : "false") + "}]}");
  // Only the manifest's existence is set up; its content is an empty JSON object.
  if (registered) writeFile(home() + "/.mozilla/native-messaging-hosts/fr.iridane.app.safari.json", "{}");
}

// Returns a marker string when the object has no accessible interface, so a comparison against an
// expected name fails with a readable value instead of dereferencing null.
QString accessible(QObject* object, QAccessible::Text which) {
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
  return interface ? interface->text(which) : QStringLiteral("<inaccessible>");
}

using iridane::testing::text;

}  // namespace

// Each slot loads one QML view through QuickWindow. ThemeController and UserDefaults are shared,
// and init resets them and the browser profiles before every slot, so no slot sees an appearance,
// motion setting or profile left by another.
class ViewsTest : public QObject {
  Q_OBJECT

 private:
  // Created once for the whole run and destroyed at the end; init only empties its opened list
  // between slots.
  std::unique_ptr<testing::UrlCatcher> catcher_;

 private slots:
  void initTestCase() { catcher_ = std::make_unique<testing::UrlCatcher>(); }
  void cleanupTestCase() { catcher_.reset(); }

  // Without this reset, a forced dark appearance, a dark system or reduced motion set by one slot
  // would carry into the next, since the controller is a single shared instance.
  void init() {
    UserDefaults::standard().remove("appearance");
    ThemeController::shared().setForcedAppearance(ThemeController::Appearance::none);
    ThemeController::shared().setSystemDark(false);
    ThemeController::shared().setReduceMotion(false);
    QDir(home() + "/.mozilla").removeRecursively();
    // The Chromium configuration is removed too, so detection only sees the profiles a slot writes
    // itself.
    QDir(home() + "/.config/chromium").removeRecursively();
    catcher_->opened.clear();
  }

  // ---- The onboarding view

  void statusCardFollowsReports() {
    testing::RecordingBrowser browser("firefox");  // the browser the window names
    firefoxProfile(true, true);
    // The false argument keeps the window hidden, so the state before any report can be checked;
    // the title only changes after the window is shown below.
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
    QCOMPARE(text(button), "Activer dans Firefox");

    // QTRY_COMPARE keeps polling until the text matches or times out, so the check tolerates the
    // status arriving after show returns.
    view.window->show();
    QTRY_COMPARE(text(title), "Extension activée");
    QCOMPARE(text(subtitle), "Iridane floute la haine dans Firefox.");
    QCOMPARE(symbol->property("name").toString(), "checkmark.circle.fill");
    QCOMPARE(symbol->property("color").value<QColor>(), QColor("#34c759"));
    QCOMPARE(text(button), "Réglages Firefox");

    // A later report of disabled, then a report without a state, switch back.
    for (const auto& change : std::vector<std::function<void()>>{
             [] { firefoxProfile(true, false); }, [] { QDir(home() + "/.mozilla").removeRecursively(); }}) {
      // Each round first brings the view back to enabled, so the switch back is seen from the
      // enabled state for both changes: a disabled extension, then no profile at all.
      firefoxProfile(true, true);
      // verifier is a QML method on the root, called by name to make the view read the profiles
      // again; the call's result is not checked.
      QMetaObject::invokeMethod(view.root, "verifier");
      QTRY_COMPARE(text(title), "Extension activée");
      change();
      QMetaObject::invokeMethod(view.root, "verifier");
      QTRY_COMPARE(text(title), "Extension à activer");
      QCOMPARE(symbol->property("name").toString(), "puzzlepiece.extension.fill");
      QCOMPARE(text(button), "Activer dans Firefox");
    }
  }

  // Application state changes are injected through QWindowSystemInterface, the same path a
  // platform event would take.
  void refreshesWhenTheApplicationBecomesActive() {
    firefoxProfile(true, false);
    QuickWindow view("SafariHomeView {}");
    // Waits for the active state first, so the later switch to inactive and back is a real
    // transition rather than a repeat of the current state.
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QTRY_VERIFY(view.root->property("reportCount").toInt() >= 1);
    QCOMPARE(text(view.find("statusTitle")), "Extension à activer");

    // The user enables the extension in the browser, then comes back to the application.
    firefoxProfile(true, true);
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive);
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    // The 100 ms wait gives any refresh time to run, so the next comparison shows that the profile
    // change alone does not update the view while inactive.
    QTest::qWait(100);
    QCOMPARE(text(view.find("statusTitle")), "Extension à activer");  // nothing refreshes it meanwhile
    // Becoming active again is what makes the view read the now-enabled profile.
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationActive);
    QTRY_COMPARE(text(view.find("statusTitle")), "Extension activée");
  }

  void returnPressesTheStatusButton() {
    // A browser of our own on the PATH records how it was started.
    testing::RecordingBrowser firefox("firefox");
    // With the host not registered and the extension inactive, pressing the status button is
    // expected to open the add-ons page in the recording browser.
    firefoxProfile(false, false);

    QuickWindow view("SafariHomeView {}");
    // Key clicks go to the window, which must be active for Return to reach the status button.
    view.window->requestActivate();
    QTRY_VERIFY(view.window->isActive());
    QTest::keyClick(view.window.get(), Qt::Key_Return);
    // The recorded argument text ends with a newline, so the expected value includes it.
    QTRY_COMPARE(firefox.arguments(), "about:addons\n");
  }

  // The window names the browser found on this computer and gives that browser's steps.
  void stepsNameTheDetectedBrowser_data() {
    // Each row gives the program name put on the PATH and the texts expected for that browser; the
    // first row uses firefox-esr, so detection is exercised through that name.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("firstDetail");
    QTest::addColumn<QString>("installFrom");
    QTest::addColumn<QString>("afterwards");
    QTest::newRow("firefox") << "firefox-esr" << "Bouton ci-dessus, ou Firefox → menu ☰ → Extensions et thèmes."
                             << "/firefox/iridane.xpi" << "Ensuite, tout se passe dans Firefox : ";
    QTest::newRow("chromium") << "chromium" << "Bouton ci-dessus : Chromium s'ouvre et l'adresse chrome://extensions est copiée, "
                                                 "colle-la dans la barre d'adresse. Ou tape-la toi-même."
                              << "/chromium. " << "Ensuite, tout se passe dans Chromium : ";
  }
  void stepsNameTheDetectedBrowser() {
    QFETCH(QString, program);
    QFETCH(QString, firstDetail);
    QFETCH(QString, installFrom);
    QFETCH(QString, afterwards);
    testing::RecordingBrowser browser(program);
    QuickWindow view("SafariHomeView {}");
    QCOMPARE(text(view.find("etapeDetail1")), firstDetail);
    // The second step must contain the installation path under share/iridane/extension followed by
    // the browser's own part; the failure message prints the whole text.
    QVERIFY2(text(view.find("etapeDetail2")).contains("/share/iridane/extension" + installFrom),
             qPrintable(text(view.find("etapeDetail2"))));
    QVERIFY(text(view.find("ensuite")).startsWith(afterwards));
    bool footnote = false;
    // Walks every item in the view: none may contain either of the two words checked below, and at
    // least one must end with the footnote sentence.
    for (auto* item : view.root->findChildren<QQuickItem*>()) {
      const QString shown = text(item);
      QVERIFY2(!shown.contains("Safari") && !shown.contains("Mac"), qPrintable(shown));
      footnote = footnote || shown.endsWith("tout reste sur ton ordinateur.");
    }
    QVERIFY(footnote);
  }

  void statusSymbolIsDrawnAt30PixelsAndTheTitleHoldsOnOneLine() {
    firefoxProfile(true, true);
    // Checked at the default size and at the smaller one; the subtitle's single line is only
    // required at width 520.
    for (const QSize size : {QSize(520, 640), QSize(480, 560)}) {
      QuickWindow view("SafariHomeView {}", size);
      QTRY_COMPARE(text(view.find("statusTitle")), "Extension activée");
      auto* symbol = view.find<QQuickItem>("statusSymbol");
      // The symbol keeps exactly 30 by 30 at both sizes, independent of the window size.
      QCOMPARE(symbol->size(), QSizeF(30, 30));
      QCOMPARE(view.find("statusTitle")->property("lineCount").toInt(), 1);
      // At the default width the subtitle holds on one line too.
      if (size.width() == 520) QCOMPARE(view.find("statusSubtitle")->property("lineCount").toInt(), 1);
    }
  }

  void stepDetailsWrapAtTheMinimumWidth() {
    QuickWindow view("SafariHomeView {}", {480, 560});
    // Polled because the root reaches the window width only after layout.
    QTRY_COMPARE(view.root->width(), 480.0);
    auto* steps = view.find<QQuickItem>("etapes");
    QVERIFY(steps);
    for (int step = 1; step <= 3; ++step) {
      auto* detail = view.find<QQuickItem>(QStringLiteral("etapeDetail%1").arg(step));
      QVERIFY(detail);
      QVERIFY(!detail->property("truncated").toBool());
      // Maps each detail's bounding box into the steps container, so its right edge is compared
      // with the container's width rather than the detail's own.
      const QRectF box = detail->mapRectToItem(steps, detail->boundingRect());
      QVERIFY2(box.right() <= steps->width(), qPrintable(QStringLiteral("étape %1 dépasse").arg(step)));
      // A detail has more than one line exactly when its implicit width exceeds its laid-out
      // width, so text wraps only when it does not fit and never wraps needlessly.
      QCOMPARE(detail->property("implicitWidth").toReal() > detail->width(), detail->property("lineCount").toInt() > 1);
    }
    // The second detail cannot hold on one line at this width.
    QVERIFY(view.find("etapeDetail2")->property("lineCount").toInt() >= 3);
  }

  void linksOpenTheirAddresses() {
    QuickWindow view("SafariHomeView {}");
    for (const char* name : {"siteButton", "coffeeButton"}) {
      // Emitting clicked directly runs the button's handlers without a mouse event; invokeMethod
      // returns false when there is no such member, which QVERIFY catches.
      QVERIFY(QMetaObject::invokeMethod(view.find(name), "clicked"));
    }
    // The catcher keeps URLs in the order they were opened, so the list also checks the order of
    // the two clicks.
    QCOMPARE(catcher_->opened, (QList<QUrl>{QUrl("https://iridane.fr/"), QUrl("https://buymeacoffee.com/marvelis")}));
  }

  // ---- The appearance button

  void choiceFollowsTheStoredText_data() {
    // A QVariant column lets the absent row hold an invalid value, which means nothing is written
    // at all.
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
    // Matching is case-sensitive: "Dark" falls back to the automatic choice, like any unknown
    // text.
    QTest::newRow("case differs") << QVariant("Dark") << "Automatique"
                                  << "circle.lefthalf.filled";
  }

  void choiceFollowsTheStoredText() {
    QFETCH(QVariant, stored);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    // Only valid values are written; init has already removed the key, so the absent row starts
    // with no stored value.
    if (stored.isValid()) UserDefaults::standard().setValue("appearance", stored);
    QuickWindow view("ThemeToggleButton {}", {200, 40});
    auto* model = view.root->property("model").value<ThemeToggleButtonModel*>();
    QCOMPARE(model->choiceTitle(), title);
    QCOMPARE(view.find("themeSymbol")->property("name").toString(), symbol);
    auto* primary = view.find<QQuickItem>("themePrimary");
    // The accessible name is the prefix followed by the choice title, for example "Apparence :
    // Clair" for the light row.
    QCOMPARE(accessible(primary, QAccessible::Name), "Apparence : " + title);
    QCOMPARE(accessible(primary, QAccessible::Description), "Basculer en mode clair / sombre");
    // The stored text is not rewritten by reading it.
    QCOMPARE(UserDefaults::standard().value("appearance"), stored);
  }

  void toggleFromAutomatic_data() {
    QTest::addColumn<bool>("systemDark");
    // Values stored after one, two and three presses. From automatic the first press picks the
    // opposite of the system appearance, then presses alternate: with a dark system, light, dark,
    // light.
    QTest::addColumn<QStringList>("stored");  // after each Ctrl+Maj+L
    QTest::newRow("dark system") << true << QStringList{"light", "dark", "light"};
    QTest::newRow("light system") << false << QStringList{"dark", "light", "dark"};
  }

  void toggleFromAutomatic() {
    QFETCH(bool, systemDark);
    QFETCH(QStringList, stored);
    auto& theme = ThemeController::shared();
    theme.setSystemDark(systemDark);
    QuickWindow view("ThemeToggleButton {}", {200, 40});
    view.window->requestActivate();
    QTRY_VERIFY(view.window->isActive());
    auto* model = view.root->property("model").value<ThemeToggleButtonModel*>();
    QCOMPARE(model->choiceTitle(), "Automatique");
    // Each press must update four things together: the stored text, the controller's dark flag,
    // the forced appearance and the application palette's window colour, which must match
    // ThemeController::palette for the same darkness.
    for (const auto& text : stored) {
      QTest::keyClick(view.window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
      QCOMPARE(UserDefaults::standard().value("appearance").toString(), text);
      QCOMPARE(theme.isDark(), text == "dark");
      QCOMPARE(theme.forcedAppearance(),
               text == "dark" ? ThemeController::Appearance::dark : ThemeController::Appearance::light);
      QCOMPARE(QGuiApplication::palette().color(QPalette::Window),
               ThemeController::palette(text == "dark").color(QPalette::Window));
    }
    // Only the picker returns to "Automatique": the system's appearance again, "system" stored.
    model->select(static_cast<int>(ThemeChoice::system));
    // Selecting the system choice stores the text "system" rather than removing the key, and
    // clears the forced appearance so isDark follows the system value set at the start.
    QCOMPARE(UserDefaults::standard().value("appearance").toString(), "system");
    QCOMPARE(theme.forcedAppearance(), ThemeController::Appearance::none);
    QCOMPARE(theme.isDark(), systemDark);
  }

  void menuListsTheChoicesThenTheToggle() {
    QuickWindow view("ThemeToggleButton {}", {200, 40});
    auto* menu = view.root->property("menu").value<QObject*>();
    QVERIFY(menu);
    QStringList titles;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QQuickItem* item = nullptr;
      // itemAt is called by name on the menu; separators are listed as a dash, other items by
      // their text.
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      titles << (item->inherits("QQuickMenuSeparator") ? "—" : item->property("text").toString());
    }
    QCOMPARE(titles, (QStringList{"Automatique", "Clair", "Sombre", "—", "Basculer en mode clair / sombre"}));

    // One choice among three: radio marks, exactly one of them set, following the choice.
    const auto item = [&](int index) {
      QQuickItem* found = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
      return found;
    };
    const auto checkedChoices = [&] {
      QList<int> checked;
      // Only the first three entries are choices; the fourth is the separator and the fifth the
      // toggle action.
      for (int i = 0; i < 3; ++i) {
        if (item(i)->property("checked").toBool()) checked << i;
      }
      return checked;
    };
    for (int i = 0; i < 3; ++i) {
      auto* indicator = item(i)->property("indicator").value<QQuickItem*>();
      QVERIFY(indicator);
      QCOMPARE(indicator->objectName(), "radioMark");
    }
    // With no stored value, index 0, the automatic choice, is the only one checked.
    QCOMPARE(checkedChoices(), QList<int>{0});
    // select is called on the root with a QVariant argument; index 2 is the dark choice.
    QMetaObject::invokeMethod(view.root, "select", Q_ARG(QVariant, 2));
    QCOMPARE(checkedChoices(), QList<int>{2});
    // Toggling item 1 and then emitting triggered must leave only index 1 checked, so the current
    // choice, not each item's own toggled state, decides the marks.
    QMetaObject::invokeMethod(item(1), "toggle");
    QMetaObject::invokeMethod(item(1), "triggered");
    QCOMPARE(checkedChoices(), QList<int>{1});
  }

  void applyStoredLeavesUnknownTextsAlone() {
    auto& theme = ThemeController::shared();
    // applyStored takes the key to read and the two texts recognised as light and dark.
    const auto applyStored = [] { ThemeToggleButtonModel::applyStored("appearance", "light", "dark"); };
    UserDefaults::standard().setValue("appearance", "dark");
    applyStored();
    QCOMPARE(theme.forcedAppearance(), ThemeController::Appearance::dark);
    // Unknown text clears any forced appearance but stays stored unchanged, as the next
    // comparisons check.
    UserDefaults::standard().setValue("appearance", "blue");
    applyStored();
    QCOMPARE(theme.forcedAppearance(), ThemeController::Appearance::none);
    QCOMPARE(UserDefaults::standard().value("appearance").toString(), "blue");
    UserDefaults::standard().remove("appearance");
    // Forcing light beforehand shows that an absent key actively clears a forced appearance, and
    // the final check shows nothing is written back.
    theme.setForcedAppearance(ThemeController::Appearance::light);
    applyStored();
    QCOMPARE(theme.forcedAppearance(), ThemeController::Appearance::none);
    QVERIFY(!UserDefaults::standard().contains("appearance"));
  }

  void fadeCoversVisibleWindowsUnlessMotionIsReduced() {
    QuickWindow shown("ThemeToggleButton {}", {200, 40});
    QuickWindow hidden("Item {}", {100, 100}, false);
    // A fade is detected through a property on the window's content item holding a QPointer to the
    // covering item; a null pointer means no cover.
    const auto fading = [](QuickWindow& window) {
      return window.window->contentItem()->property("marvelis.theme").value<QPointer<QQuickItem>>() != nullptr;
    };
    auto* model = shown.root->property("model").value<ThemeToggleButtonModel*>();

    // With reduced motion the appearance still changes, but no window is covered.
    ThemeController::shared().setReduceMotion(true);
    model->select(static_cast<int>(ThemeChoice::dark));
    QVERIFY(!fading(shown));
    QCOMPARE(ThemeController::shared().forcedAppearance(), ThemeController::Appearance::dark);

    ThemeController::shared().setReduceMotion(false);
    model->select(static_cast<int>(ThemeChoice::light));
    QVERIFY(fading(shown));
    // The window created hidden is never covered; only the shown one is.
    QVERIFY(!fading(hidden));
    // A new fade replaces the running one; the picture goes away once faded.
    auto first = shown.window->contentItem()->property("marvelis.theme").value<QPointer<QQuickItem>>();
    // fadeWindows returns the number of windows it covered, here 1 because only one window is
    // shown; the previous cover must then be deleted, which turns its QPointer null.
    QCOMPARE(ThemeController::shared().fadeWindows(0.35), 1);
    QTRY_VERIFY(first.isNull());
    // The new cover must also disappear once its fade ends; the 3 s timeout leaves room for the
    // animation.
    QTRY_VERIFY_WITH_TIMEOUT(!fading(shown), 3000);

    // Without fades configured, nothing is covered either.
    shown.root->setProperty("fades", false);
    // With fades switched off on the button, a new selection covers nothing.
    model->select(static_cast<int>(ThemeChoice::dark));
    QVERIFY(!fading(shown));
  }

  // ---- The signature card

  void cardMenuAndTippingButton_data() {
    // arguments is QML property text spliced into the card's declaration after appName.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("coffee");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("full") << "appSite: 'https://iridane.fr/'; showsCoffee: true" << true
                          << QStringList{"Site de Iridane", "marvelis.fr", "Offrir un café"};
    QTest::newRow("no tipping") << "appSite: 'https://iridane.fr/'; showsCoffee: false" << false
                                << QStringList{"Site de Iridane", "marvelis.fr"};
    // Without appSite the site entry is dropped and the remaining entries keep their order.
    QTest::newRow("no site") << "showsCoffee: true" << true << QStringList{"marvelis.fr", "Offrir un café"};
  }

  void cardMenuAndTippingButton() {
    QFETCH(QString, arguments);
    QFETCH(bool, coffee);
    QFETCH(QStringList, menu);
    QuickWindow view(("MarvelisSignatureCard { appName: 'Iridane'; " + arguments + " }").toUtf8(), {240, 50});
    QStringList titles;
    // menuEntries is a list of maps; only each map's title field is compared.
    for (const auto& entry : view.root->property("menuEntries").toList()) titles << entry.toMap()["title"].toString();
    QCOMPARE(titles, menu);
    auto* contextMenu = view.find("signatureMenu");
    // Polled, since the context menu's item count may lag behind the entries.
    QTRY_COMPARE(contextMenu->property("count").toInt(), menu.size());
    QCOMPARE(view.find<QQuickItem>("signatureCoffee")->isVisible(), coffee);
    auto* identity = view.find<QQuickItem>("signatureIdentity");
    // Gap between the identity block's right edge and the card's right edge: 47 with the tipping
    // button visible, 11 without it.
    QCOMPARE(view.root->width() - identity->x() - identity->width(), coffee ? 47.0 : 11.0);
    QCOMPARE(accessible(identity, QAccessible::Name), "Iridane, par Marvelis");
    QCOMPARE(accessible(identity, QAccessible::Description),
             "Découvrir les apps de Marvelis sur marvelis.fr, dans le navigateur");
  }

  void hoveringTheTippingButton_data() {
    QTest::addColumn<bool>("reduceMotion");
    QTest::newRow("motion") << false;
    QTest::newRow("reduced motion") << true;
  }

  void hoveringTheTippingButton() {
    QFETCH(bool, reduceMotion);
    // Set before the card is created, so the card starts with the motion setting under test.
    ThemeController::shared().setReduceMotion(reduceMotion);
    QuickWindow view("MarvelisSignatureCard { appName: 'Iridane'; showsCoffee: true }", {240, 50});
    auto* coffee = view.find<QQuickItem>("signatureCoffee");
    auto* identity = view.find<QQuickItem>("signatureIdentity");
    auto* cup = view.find<QQuickItem>("coffeeCup");
    QCOMPARE(accessible(coffee, QAccessible::Name), "Offrir un café à Marvelis (Buy Me a Coffee)");
    QCOMPARE(accessible(coffee, QAccessible::Description),
             "Ouvre la page Buy Me a Coffee de Marvelis dans le navigateur");
    // The closed width is kept to check later that the button widens once its label shows.
    const qreal closedWidth = coffee->width();

    // The pointer starts at a corner, so the move to the button's centre produces movement into
    // the button.
    QTest::mouseMove(view.window.get(), QPoint(1, 1));
    QTest::mouseMove(view.window.get(),
                     coffee->mapToScene(QPointF(coffee->width() / 2, coffee->height() / 2)).toPoint());
    QTRY_VERIFY(coffee->property("open").toBool());
    QCOMPARE(view.root->property("coffeeOpen").toBool(), true);
    // Compared right after opening: while the button is open, the identity block is dimmed to an
    // opacity of 0.18.
    QCOMPARE(identity->opacity(), 0.18);
    QCOMPARE(view.find<QQuickItem>("coffeeSteam")->isVisible(), !reduceMotion);
    // With reduced motion the steam stays hidden, no wink happens and the cup's rotation is still
    // 0 after a 100 ms wait.
    if (reduceMotion) {
      QTest::qWait(100);
      QCOMPARE(cup->rotation(), 0.0);
      QVERIFY(!coffee->property("wink").toBool());
    } else {
      // The cup must pass below -6 degrees, the wink flag must clear within 1 s, and the rotation
      // must come back within 0.1 degree of zero.
      QTRY_VERIFY(cup->rotation() < -6);  // the wink tilts the cup, then springs back
      QTRY_COMPARE_WITH_TIMEOUT(coffee->property("wink").toBool(), false, 1000);
      QTRY_VERIFY_WITH_TIMEOUT(std::abs(cup->rotation()) < 0.1, 3000);
    }
    // Opening widens the button by more than 50 pixels as its label appears.
    QTRY_VERIFY_WITH_TIMEOUT(coffee->width() > closedWidth + 50, 3000);  // "Offrir un café" shown
    QCOMPARE(view.find("coffeeLabel")->property("text").toString(), "Offrir un café");
    // The pointer is over the card as well.
    QTRY_COMPARE_WITH_TIMEOUT(view.root->scale(), reduceMotion ? 1.0 : 1.01, 3000);

    // Hovering the card itself scales it, unless motion is reduced.
    QTest::mouseMove(view.window.get(), identity->mapToScene(QPointF(20, 20)).toPoint());
    // Moving onto the identity block closes the button and restores full opacity, while the card
    // still counts as hovered, so its scale stays at 1.01, or 1.0 with reduced motion.
    QTRY_VERIFY(!coffee->property("open").toBool());
    QTRY_COMPARE(identity->opacity(), 1.0);
    QVERIFY(view.root->property("hovering").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(view.root->scale(), reduceMotion ? 1.0 : 1.01, 3000);
  }

  void accentColourFromTheIcon() {
    const QColor accent(10, 120, 220);
    // Builds a 100 by 100 icon whose 60 by 60 centre, from 20 to 80 on both axes, differs from the
    // border; the results below depend on the centre colour, not the border.
    const auto icon = [](QColor centre, QColor border) {
      QImage image(100, 100, QImage::Format_ARGB32);
      image.fill(border);
      QPainter painter(&image);
      painter.fillRect(QRect(20, 20, 60, 60), centre);
      return image;
    };
    // Grey at the centre, whatever the colourful border: the accent colour.
    QCOMPARE(SignatureAppColor::from(icon(QColor(128, 126, 130), Qt::red), accent), accent);
    // A null image also falls back to the accent colour.
    QCOMPARE(SignatureAppColor::from(QImage(), accent), accent);
    // A dull brown centre: the same hue, made vivid.
    const QColor dull(120, 100, 90);
    // The dull centre (120, 100, 90) has an HSV saturation of 30/120 = 0.25 and a value of
    // 120/255, about 0.47; both must rise to at least 0.65 and 0.75, with the slightly lower
    // bounds allowing for rounding, while the hue stays within 0.01.
    const QColor glow = SignatureAppColor::from(icon(dull, Qt::blue), accent);
    QVERIFY(glow.hsvSaturationF() >= 0.649);
    QVERIFY(glow.valueF() >= 0.749);
    QVERIFY(std::abs(glow.hsvHueF() - dull.hsvHueF()) < 0.01);
    // Already vivid colours keep their saturation and brightness.
    const QColor vivid(40, 200, 90);
    // (40, 200, 90) has a saturation of 160/200 = 0.8 and a value of 200/255, about 0.78, both
    // above those floors, so they must come back within 0.02.
    const QColor kept = SignatureAppColor::from(icon(vivid, Qt::white), accent);
    QVERIFY(std::abs(kept.hsvSaturationF() - vivid.hsvSaturationF()) < 0.02);
    QVERIFY(std::abs(kept.valueF() - vivid.valueF()) < 0.02);
    // Our own icon is lilac: its glow is a saturated violet.
    const QColor ours = SignatureAppColor::color();
    // The application's own colour must have a hue between 230 and 290 degrees.
    QVERIFY(ours.hsvHue() > 230 && ours.hsvHue() < 290);
  }

  void avatarFallbacks() {
    // With no directories given, the built-in text decodes to a 256 by 256 image.
    const QImage shipped = SignatureAvatar::load(SignatureAvatar::base64Text(), {});
    QCOMPARE(shipped.size(), QSize(256, 256));
    // Characters outside the alphabet (spaces, accents, punctuation) are skipped.
    QByteArray noisy;
    // Inserts a space, an accented letter, punctuation and a tab after every 'A'; decoding must
    // still give exactly the same image.
    for (const char c : SignatureAvatar::base64Text()) {
      noisy.append(c);
      if (c == 'A') noisy.append(" é!\t");
    }
    QCOMPARE(SignatureAvatar::load(noisy.toStdString(), {}), shipped);

    QTemporaryDir resources;
    // Text that does not decode makes load look in the given directories; with no file there, the
    // result is a null QImage.
    QCOMPARE(SignatureAvatar::load("pas une image", {resources.path()}), QImage());
    QImage other(256, 256, QImage::Format_ARGB32);
    other.fill(Qt::green);
    QVERIFY(other.save(resources.filePath("Avatar.png")));
    QCOMPARE(SignatureAvatar::load("pas une image", {resources.path()}).pixelColor(5, 5), QColor(Qt::green));
    other.fill(Qt::red);
    QVERIFY(other.save(resources.filePath("avatar.png")));
    // Once both Avatar.png and avatar.png exist, the lower-case file is the one read.
    QCOMPARE(SignatureAvatar::load("pas une image", {resources.path()}).pixelColor(5, 5), QColor(Qt::red));
  }

  void monogramWithoutAnAvatar() {
    // Without hasImage set, the built-in picture is used, so hasImage is true and the monogram
    // stays hidden.
    QuickWindow view("SignatureAvatar { size: 14 }", {14, 14});
    QVERIFY(view.root->property("hasImage").toBool());
    QVERIFY(!view.find<QQuickItem>("monogram")->isVisible());
    // Without a picture the monogram shows instead.
    QuickWindow bare("SignatureAvatar { size: 40; hasImage: false }", {40, 40});
    auto* monogram = bare.find<QQuickItem>("monogram");
    QVERIFY(monogram->isVisible());
    QCOMPARE(monogram->property("text").toString(), "M");
    // At size 40 the monogram's font is 22 pixels.
    QCOMPARE(monogram->property("font").value<QFont>().pixelSize(), 22);
  }

  void springsMatchTheirResponseAndDamping() {
    // QML's SpringAnimation steps 16 ms at a time; simulated with the converted values, the
    // spring overshoots as the continuous one does and settles around its response.
    for (const auto& [response, fraction] :
         std::vector<std::pair<double, double>>{{0.35, 0.7}, {0.5, 0.85}, {0.3, 0.5}}) {
      // The two converted values are used below as per-step coefficients of a discrete spring
      // pulling the value towards 1.
      const double spring = Motion::springStiffness(response, fraction);
      const double damping = Motion::springDamping(response, fraction);
      double value = 0, velocity = 0, peak = 0, peakTime = 0;
      // 500 steps of 16 ms simulate 8 s: velocity gains stiffness times the remaining distance and
      // loses damping times itself, then value moves by velocity times the step, and the highest
      // value and its time are recorded.
      for (int step = 0; step < 500; ++step) {
        velocity += spring * (1 - value) - damping * velocity;
        value += velocity * 0.016;
        if (value > peak) {
          peak = value;
          peakTime = (step + 1) * 0.016;
        }
      }
      // root is sqrt(1 - fraction²), and the continuous overshoot is exp(-π·fraction/root). For
      // 0.7, root is about 0.714, giving exp(-3.08), about 0.046; the simulated overshoot must be
      // within 10% of it.
      const double root = std::sqrt(1 - fraction * fraction);
      const double expected = std::exp(-std::numbers::pi * fraction / root);
      QVERIFY2(
          std::abs((peak - 1) - expected) < 0.1 * expected,
          qPrintable(
              QStringLiteral("réponse %1 : dépassement %2 au lieu de %3").arg(response).arg(peak - 1).arg(expected)));
      // The speed: the peak comes half a damped period after the start, and an undamped
      // period is the response. Sampling puts it within two steps.
      const double expectedPeakTime = response / (2 * root);
      // For a response of 0.35 and a fraction of 0.7, the expected peak time is 0.35/(2·0.714),
      // about 0.245 s, roughly 15 steps; two steps, 0.032 s, are allowed either way.
      QVERIFY2(std::abs(peakTime - expectedPeakTime) <= 2 * 0.016,
               qPrintable(QStringLiteral("réponse %1 : sommet à %2 s au lieu de %3 s")
                              .arg(response)
                              .arg(peakTime)
                              .arg(expectedPeakTime)));
      // After 8 s the value must have settled within 0.001 of 1.
      QVERIFY(std::abs(value - 1) < 1e-3);
    }
  }
};

int main(int argc, char** argv) {
  // The setup callback turns accessibility on, so the accessible names and descriptions compared
  // in the slots are available.
  return iridane::testing::runQuickTests<ViewsTest>(argc, argv, [] { QAccessible::setActive(true); });
}

#include "ViewsTest.moc"
