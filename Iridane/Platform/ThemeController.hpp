#pragma once
// The application's appearance: a forced light or dark palette, or the desktop's own colour
// scheme (the XDG settings portal, read at start and watched). Also the desktop's animation
// preference, which the views read as "reduce motion", and the cross-fade of the windows when
// the appearance changes.

#include <QObject>
#include <QPalette>

#include <QDBusMessage>

namespace iridane {

class ThemeController : public QObject {
  Q_OBJECT
  Q_PROPERTY(Appearance forcedAppearance READ forcedAppearance WRITE setForcedAppearance NOTIFY appearanceChanged)
  Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY appearanceChanged)
  Q_PROPERTY(bool dark READ isDark NOTIFY appearanceChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

 public:
  enum class Appearance { none, light, dark };
  Q_ENUM(Appearance)

  // The one controller of the process, created on first use on the main thread.
  static ThemeController& shared();

  Appearance forcedAppearance() const { return forced_; }
  // Forces light or dark on every window, or follows the desktop again with `none`.
  void setForcedAppearance(Appearance appearance);

  bool systemDark() const { return systemDark_; }
  void setSystemDark(bool dark);

  // The appearance in force: the forced one, else the desktop's.
  bool isDark() const;

  // IRIDANE_REDUCE_MOTION=1 or 0 overrides the desktop's animation setting.
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool reduce);

  // Starts reading and watching the desktop's colour scheme and animation setting; later calls
  // do nothing.
  void watchDesktop();

  // Covers each visible window with a picture of itself that fades out over `seconds`, so that
  // the change made next appears as a cross-fade; a fade already running on a window is replaced.
  // Returns how many windows were faded.
  Q_INVOKABLE int fadeWindows(double seconds);

  static QPalette palette(bool dark);

 protected:
  // Gives each window about to be shown the application's palette (see applyPalette).
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void appearanceChanged();
  void reduceMotionChanged();

 private slots:
  void portalSignal(const QDBusMessage& message);

 private:
  ThemeController();
  void applyPalette();
  void readPortal(const QString& group, const QString& key);
  void portalValue(const QString& group, const QString& key, const QVariant& value);

  Appearance forced_ = Appearance::none;
  bool systemDark_ = false;
  bool reduceMotion_ = false;
  bool reduceMotionOverridden_ = false;
  bool watching_ = false;
  bool paletteApplied_ = false;
};

}  // namespace iridane
