/*
 * Keeps one process-wide state for dark or light appearance and for reduced motion, and applies it
 * to Qt. The appearance comes from a forced choice, from the desktop portal, or from a built-in
 * palette. watchDesktop() installs the palette and subscribes to the portal's SettingChanged
 * signal. It then asks for the current values asynchronously, and both paths end in portalValue().
 * An event filter re-sends the palette change to each Quick window as it shows. fadeWindows()
 * covers each visible window with a picture of itself that fades out.
 */
#include "ThemeController.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>

namespace iridane {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");
const char* const kFadeProperty = "marvelis.theme";

// The portal wraps values in one or more variants.
QVariant unwrapped(QVariant value) {
  // Loops because a value can be wrapped several times; each pass removes one QDBusVariant layer
  // until a plain value remains.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

// A still picture of a window laid over its content while it fades out.
class FadeSnapshot : public QQuickPaintedItem {
 public:
  FadeSnapshot(QImage image, QQuickItem* parent) : QQuickPaintedItem(parent), image_(std::move(image)) {}
  void paint(QPainter* painter) override { painter->drawImage(boundingRect(), image_); }

 private:
  QImage image_;
};

}  // namespace

ThemeController& ThemeController::shared() {
  // The instance is never deleted, so references handed out stay valid until the process exits.
  static ThemeController* instance = new ThemeController;  // lives as long as the process
  return *instance;
}

ThemeController::ThemeController() {
  const QByteArray reduce = qgetenv("IRIDANE_REDUCE_MOTION");
  // Only "1" or "0" counts. Any other value, or no variable, leaves the default and lets the
  // portal decide later.
  if (reduce == "1" || reduce == "0") {
    reduceMotion_ = reduce == "1";
    reduceMotionOverridden_ = true;
  }
}

void ThemeController::setForcedAppearance(Appearance appearance) {
  // Nothing changes when the value is the same, so the palette is not reapplied and no signal is
  // sent.
  if (forced_ == appearance) return;
  forced_ = appearance;
  applyPalette();
  emit appearanceChanged();
}

void ThemeController::setSystemDark(bool dark) {
  if (systemDark_ == dark) return;
  systemDark_ = dark;
  applyPalette();
  emit appearanceChanged();
}

// A forced light or dark choice wins; Appearance::none follows the desktop.
bool ThemeController::isDark() const {
  switch (forced_) {
    case Appearance::light:
      return false;
    case Appearance::dark:
      return true;
    case Appearance::none:
      break;
  }
  return systemDark_;
}

void ThemeController::setReduceMotion(bool reduce) {
  if (reduceMotion_ == reduce) return;
  reduceMotion_ = reduce;
  emit reduceMotionChanged();
}

void ThemeController::applyPalette() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Before a QGuiApplication exists there is nothing to style, so the filter is not installed yet
  // and a later call must do it.
  if (!application) return;
  if (!paletteApplied_) {
    paletteApplied_ = true;
    // A filter on the application object sees the events of every object. paletteApplied_ ensures
    // it is installed only once.
    application->installEventFilter(this);
  }
  // Windows that exist now are told of the change by Qt itself.
  QGuiApplication::setPalette(palette(isDark()));
}

bool ThemeController::eventFilter(QObject* watched, QEvent* event) {
  // A Quick Controls window starts from its style's palette (Fusion's light one), not from the
  // application's, and only follows the application's palette once told that it changed. So
  // each window is told just before it shows, whenever it was made.
  if (event->type() == QEvent::Show && paletteApplied_) {
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
      QEvent change(QEvent::ApplicationPaletteChange);
      QCoreApplication::sendEvent(window, &change);
    }
  }
  return QObject::eventFilter(watched, event);
}

QPalette ThemeController::palette(bool dark) {
  // Neutral greys with a lilac accent, close to the desktop's own light and dark themes.
  const QColor window = dark ? QColor(0x24, 0x23, 0x2a) : QColor(0xf4, 0xf3, 0xf7);
  const QColor base = dark ? QColor(0x1c, 0x1b, 0x21) : QColor(0xff, 0xff, 0xff);
  const QColor alternate = dark ? QColor(0x2b, 0x2a, 0x31) : QColor(0xf0, 0xef, 0xf4);
  const QColor text = dark ? QColor(0xf2, 0xf1, 0xf6) : QColor(0x1d, 0x1c, 0x22);
  const QColor button = dark ? QColor(0x36, 0x35, 0x3d) : QColor(0xfb, 0xfb, 0xfd);
  const QColor highlight = dark ? QColor(0x8f, 0x80, 0xf5) : QColor(0x6e, 0x5c, 0xe6);
  const QColor disabledText = dark ? QColor(0x80, 0x7f, 0x88) : QColor(0xa0, 0x9f, 0xa8);

  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, alternate);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Highlight, highlight);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, highlight);
  palette.setColor(QPalette::LinkVisited, highlight.darker(120));
  palette.setColor(QPalette::ToolTipBase, dark ? QColor(0x3a, 0x39, 0x41) : QColor(0xff, 0xff, 0xf4));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, disabledText);
  palette.setColor(QPalette::Light, dark ? button.lighter(130) : Qt::white);
  palette.setColor(QPalette::Midlight, dark ? button.lighter(115) : QColor(0xe6, 0xe5, 0xeb));
  palette.setColor(QPalette::Mid, dark ? QColor(0x4a, 0x49, 0x52) : QColor(0xc4, 0xc3, 0xcc));
  palette.setColor(QPalette::Dark, dark ? QColor(0x14, 0x13, 0x18) : QColor(0x9c, 0x9b, 0xa4));
  palette.setColor(QPalette::Shadow, Qt::black);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

void ThemeController::watchDesktop() {
  if (watching_) return;
  watching_ = true;
  // The palette is applied even when there is no session bus, so the app never keeps Qt's default
  // colours.
  applyPalette();  // ours from the start, until the desktop says otherwise
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The whole message: a slot taking the three arguments, the last one a QDBusVariant, is refused
  // by this Qt's D-Bus.
  bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
              SLOT(portalSignal(QDBusMessage)));
  // The signal is connected before the reads are sent, so a change made while a read is still
  // pending still arrives.
  readPortal(kAppearanceGroup, kColorScheme);
  // When the environment variable has set reduced motion, the desktop's animation setting is not
  // even asked for.
  if (!reduceMotionOverridden_) readPortal(kInterfaceGroup, kEnableAnimations);
}

void ThemeController::readPortal(const QString& group, const QString& key) {
  auto message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
  message << group << key;
  // Asynchronous: a desktop without the portal must not hold up the window.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
    QDBusPendingReply<QVariant> reply = *watcher;
    // A failed or timed-out read leaves the current values as they are.
    if (!reply.isError()) portalValue(group, key, unwrapped(reply.value()));
    watcher->deleteLater();
  });
}

void ThemeController::portalSignal(const QDBusMessage& message) {
  const auto arguments = message.arguments();
  // The signal carries the group, the key and the value; a message of any other shape is ignored.
  if (arguments.size() != 3) return;
  portalValue(arguments[0].toString(), arguments[1].toString(), unwrapped(arguments[2]));
}

void ThemeController::portalValue(const QString& group, const QString& key, const QVariant& value) {
  if (group == kAppearanceGroup && key == kColorScheme) {
    // 0: no preference, 1: prefer dark, 2: prefer light.
    setSystemDark(value.toUInt() == 1);
  } else if (group == kInterfaceGroup && key == kEnableAnimations && !reduceMotionOverridden_) {
    // Animations enabled means no reduced motion, so the flag is the negation; a value that cannot
    // become a bool is ignored.
    if (value.canConvert<bool>()) setReduceMotion(!value.toBool());
  }
}

int ThemeController::fadeWindows(double seconds) {
  int faded = 0;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    if (!quickWindow || !quickWindow->isVisible() || !quickWindow->contentItem()) continue;
    QQuickItem* content = quickWindow->contentItem();
    // A window that cannot be captured is skipped and is not counted.
    const QImage picture = quickWindow->grabWindow();
    if (picture.isNull()) continue;

    // A snapshot still fading from an earlier call is deleted first, so they do not pile up. The
    // QPointer is null once a finished fade has deleted it.
    if (auto running = content->property(kFadeProperty).value<QPointer<QQuickItem>>()) delete running.data();
    auto* snapshot = new FadeSnapshot(picture, content);
    snapshot->setSize(content->size());
    // The very large z places the picture above every other child of the content item.
    snapshot->setZ(1e9);
    content->setProperty(kFadeProperty, QVariant::fromValue(QPointer<QQuickItem>(snapshot)));

    // The animation is a child of the snapshot, so deleting the snapshot when the fade ends frees
    // both.
    auto* animation = new QPropertyAnimation(snapshot, "opacity", snapshot);
    // Seconds become milliseconds: 0.25 gives 250.
    animation->setDuration(static_cast<int>(seconds * 1000));
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    animation->start();
    ++faded;
  }
  return faded;
}

}  // namespace iridane
