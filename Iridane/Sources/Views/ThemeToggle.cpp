/*
 * Backs the toolbar's appearance button. The model reads the text stored under its key in
 * UserDefaults and maps it to a ThemeChoice through `values_`; `select` writes a choice's text
 * back and applies it. A change under that key, or any change to the model's configuration,
 * re-emits `choiceChanged` so that the bound choice, title and symbol are read again. Applying
 * goes through the QML `apply` callback when one is set, else through `defaultApply`.
 * `applyStored` does the same mapping from text to forced appearance without a model.
 */
#include "ThemeToggle.hpp"

#include "Platform/ThemeController.hpp"
#include "Platform/UserDefaults.hpp"

#include <QVariantMap>

namespace iridane {

namespace {
constexpr double kFadeDuration = 0.35;
}

QString title(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::system:
      return QStringLiteral("Automatique");
    case ThemeChoice::light:
      return QStringLiteral("Clair");
    case ThemeChoice::dark:
      return QStringLiteral("Sombre");
  }
  // Reached only for a value outside the three cases, such as an int cast from QML; the title is
  // then an empty string.
  return {};
}

QString symbol(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::system:
      return QStringLiteral("circle.lefthalf.filled");
    case ThemeChoice::light:
      return QStringLiteral("sun.max.fill");
    case ThemeChoice::dark:
      return QStringLiteral("moon.fill");
  }
  // As in `title`, an out-of-range value gives an empty name rather than some symbol.
  return {};
}

ThemeToggleButtonModel::ThemeToggleButtonModel(QObject* parent) : QObject(parent) {
  // Only changes under this model's own key concern it; writes under other keys are ignored.
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
    if (key == storageKey_) emit choiceChanged();
  });
  // A configuration change can change what the stored text means. For example, renaming
  // `lightText` can turn a stored "light" into an unknown text that reads as system, so the
  // choice-derived properties are re-read.
  connect(this, &ThemeToggleButtonModel::configurationChanged, this, &ThemeToggleButtonModel::choiceChanged);
}

void ThemeToggleButtonModel::setStorageKey(const QString& key) {
  if (storageKey_ == key) return;
  storageKey_ = key;
  emit configurationChanged();
}

void ThemeToggleButtonModel::setApply(const QJSValue& apply) {
  apply_ = apply;
  emit configurationChanged();
}

void ThemeToggleButtonModel::setSystemText(const QString& text) {
  // Indexes 0, 1 and 2 follow the initial order of `values_`, which is system, light, dark; the
  // getters in the header rely on the same order.
  values_[0].second = text;
  emit configurationChanged();
}

void ThemeToggleButtonModel::setLightText(const QString& text) {
  values_[1].second = text;
  emit configurationChanged();
}

void ThemeToggleButtonModel::setDarkText(const QString& text) {
  values_[2].second = text;
  emit configurationChanged();
}

QString ThemeToggleButtonModel::raw() const {
  const auto& defaults = UserDefaults::standard();
  // A missing key reads as system's text, so `choice()` resolves to system without a write. A key
  // that holds an empty string is still read as stored.
  return defaults.contains(storageKey_) ? defaults.value(storageKey_).toString() : systemText();
}

ThemeChoice ThemeToggleButtonModel::choice() const {
  const QString text = raw();
  // The first matching entry wins. If `lightText` and `darkText` are both "x", a stored "x" reads
  // as light.
  for (const auto& [choice, value] : values_) {
    if (value == text) return choice;
  }
  // Unknown stored text, for example "sepia", reads as system.
  return ThemeChoice::system;
}

QVariantList ThemeToggleButtonModel::choices() const {
  QVariantList list;
  // The enumerators' int values 0, 1 and 2 are exactly what `select(int)` accepts back from the
  // picker.
  for (const auto choice : kThemeChoices) {
    list.append(QVariantMap{{QStringLiteral("value"), static_cast<int>(choice)},
                            {QStringLiteral("title"), title(choice)},
                            {QStringLiteral("symbol"), symbol(choice)}});
  }
  return list;
}

void ThemeToggleButtonModel::select(int choice) {
  // QML passes plain ints, so a value such as -1 or 3 is ignored here before it can be cast to an
  // enumerator with no entry.
  if (choice < 0 || choice >= static_cast<int>(kThemeChoices.size())) return;
  select(static_cast<ThemeChoice>(choice));
}

void ThemeToggleButtonModel::select(ThemeChoice choice) {
  // The text to store is looked up by choice, not by position, so it follows the model's current
  // texts.
  const auto entry =
      std::find_if(values_.begin(), values_.end(), [&](const auto& pair) { return pair.first == choice; });
  if (entry == values_.end()) return;
  auto& theme = ThemeController::shared();
  // No fade when `fades` is false or the controller reports reduced motion; the choice is still
  // stored and applied.
  if (fades_ && !theme.reduceMotion()) theme.fadeWindows(kFadeDuration);
  UserDefaults::standard().setValue(storageKey_, entry->second);
  // A callable `apply` replaces `defaultApply` entirely and receives the choice as 0, 1 or 2. An
  // unset or non-function value falls back to the default.
  if (apply_.isCallable()) {
    apply_.call({static_cast<int>(choice)});
  } else {
    defaultApply(choice);
  }
}

// From system the current darkness decides: system while the application is dark selects light,
// and while it is light selects dark.
void ThemeToggleButtonModel::toggle() { select(isDark(choice()) ? ThemeChoice::light : ThemeChoice::dark); }

bool ThemeToggleButtonModel::isDark(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::light:
      return false;
    case ThemeChoice::dark:
      return true;
    case ThemeChoice::system:
      break;
  }
  // System defers to whatever the controller reports at this moment.
  return ThemeController::shared().isDark();
}

void ThemeToggleButtonModel::defaultApply(ThemeChoice choice) {
  using Appearance = ThemeController::Appearance;
  // Light and dark force that appearance; system clears the forcing so the desktop's appearance
  // shows.
  ThemeController::shared().setForcedAppearance(choice == ThemeChoice::light  ? Appearance::light
                                                : choice == ThemeChoice::dark ? Appearance::dark
                                                                              : Appearance::none);
}

// Only the light and dark texts are compared. System's text, any other text and a missing key all
// clear the forced appearance.
void ThemeToggleButtonModel::applyStored(const QString& storageKey, const QString& light, const QString& dark) {
  using Appearance = ThemeController::Appearance;
  auto& theme = ThemeController::shared();
  const auto& defaults = UserDefaults::standard();
  if (!defaults.contains(storageKey)) {
    theme.setForcedAppearance(Appearance::none);
    return;
  }
  const QString text = defaults.value(storageKey).toString();
  theme.setForcedAppearance(text == light ? Appearance::light : text == dark ? Appearance::dark : Appearance::none);
}

}  // namespace iridane
