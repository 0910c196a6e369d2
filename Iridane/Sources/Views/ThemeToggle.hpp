#pragma once
// The appearance choice behind the toolbar's appearance button: which of "Automatique", "Clair"
// and "Sombre" is stored, selecting one (fade, store, apply, in that order), the light/dark
// toggle, and applying the stored choice at launch.

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <array>

namespace iridane {

enum class ThemeChoice { system, light, dark };

inline constexpr std::array<ThemeChoice, 3> kThemeChoices{ThemeChoice::system, ThemeChoice::light, ThemeChoice::dark};

QString title(ThemeChoice choice);
// The symbol image's name.
QString symbol(ThemeChoice choice);

// The stored form of each choice, in case order.
using ThemeValues = std::array<std::pair<ThemeChoice, QString>, 3>;

class ThemeToggleButtonModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString storageKey READ storageKey WRITE setStorageKey NOTIFY configurationChanged)
  Q_PROPERTY(QString systemText READ systemText WRITE setSystemText NOTIFY configurationChanged)
  Q_PROPERTY(QString lightText READ lightText WRITE setLightText NOTIFY configurationChanged)
  Q_PROPERTY(QString darkText READ darkText WRITE setDarkText NOTIFY configurationChanged)
  Q_PROPERTY(bool fades MEMBER fades_ NOTIFY configurationChanged)
  // What a new choice does; by default it sets the application's forced appearance.
  Q_PROPERTY(QJSValue apply READ apply WRITE setApply NOTIFY configurationChanged)
  Q_PROPERTY(QString raw READ raw NOTIFY choiceChanged)
  Q_PROPERTY(int choice READ choiceValue NOTIFY choiceChanged)
  Q_PROPERTY(QString title READ choiceTitle NOTIFY choiceChanged)
  Q_PROPERTY(QString symbol READ choiceSymbol NOTIFY choiceChanged)
  // [{value, title, symbol}] in case order, for the menu's picker.
  Q_PROPERTY(QVariantList choices READ choices CONSTANT)

 public:
  explicit ThemeToggleButtonModel(QObject* parent = nullptr);

  QJSValue apply() const { return apply_; }
  void setApply(const QJSValue& apply);
  QString storageKey() const { return storageKey_; }
  void setStorageKey(const QString& key);
  QString systemText() const { return values_[0].second; }
  void setSystemText(const QString& text);
  QString lightText() const { return values_[1].second; }
  void setLightText(const QString& text);
  QString darkText() const { return values_[2].second; }
  void setDarkText(const QString& text);

  // The stored text; "system"'s text when nothing is stored.
  QString raw() const;
  ThemeChoice choice() const;
  int choiceValue() const { return static_cast<int>(choice()); }
  QString choiceTitle() const { return title(choice()); }
  QString choiceSymbol() const { return symbol(choice()); }
  QVariantList choices() const;

  // Fades the windows (when `fades` and motion is not reduced), stores the choice's text, then
  // applies the choice.
  Q_INVOKABLE void select(int choice);
  // Light when the application is dark now, else dark.
  Q_INVOKABLE void toggle();

  // Whether `choice` means a dark application now.
  static bool isDark(ThemeChoice choice);
  // Forces the application's appearance for `choice`: none for system.
  static void defaultApply(ThemeChoice choice);
  // Applies the stored text under `storageKey` without a view, fade or write: light or dark when
  // it is that choice's text, else the desktop's appearance.
  static void applyStored(const QString& storageKey, const QString& light, const QString& dark);

 signals:
  void configurationChanged();
  void choiceChanged();

 private:
  void select(ThemeChoice choice);

  QString storageKey_ = QStringLiteral("appearance");
  ThemeValues values_{{{ThemeChoice::system, QStringLiteral("system")},
                       {ThemeChoice::light, QStringLiteral("light")},
                       {ThemeChoice::dark, QStringLiteral("dark")}}};
  bool fades_ = true;
  QJSValue apply_;
};

}  // namespace iridane
