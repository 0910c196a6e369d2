/*
 * Builds the French strings for the updates section: the version text from the main bundle's info
 * dictionary, and the last check's date in relative and full form. ICU formats both dates, with a
 * French QLocale long date as the fallback when ICU fails. registerUpdates exposes the class to
 * QML as a singleton.
 */
#include "UpdatesText.hpp"

#include "Platform/Bundle.hpp"

#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace iridane {

namespace {

const icu::Locale kFrench("fr", "FR");

QString fromIcu(const icu::UnicodeString& text) {
  // ICU's UTF-16 units are copied as QChars, both 16-bit, so no conversion is needed.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

UpdatesText::UpdatesText(QObject* parent) : QObject(parent) {}

QString UpdatesText::versionText(const Bundle& bundle) {
  const auto* shortValue = bundle.object("CFBundleShortVersionString");
  const auto* buildValue = bundle.object("CFBundleVersion");
  const QString shortVersion = shortValue && shortValue->is_string()
                                   ? QString::fromStdString(shortValue->get<std::string>())
                                   : QStringLiteral("0.0");
  const QString build =
      buildValue && buildValue->is_string() ? QString::fromStdString(buildValue->get<std::string>()) : QString();
  // Short version 1.2 with build 45 gives "1.2 (45)"; a build of 1.2, or no build, gives "1.2".
  if (build.isEmpty() || build == shortVersion) return shortVersion;
  return QStringLiteral("%1 (%2)").arg(shortVersion, build);
}

QString UpdatesText::version() const { return QStringLiteral("Version ") + versionText(Bundle::main()); }

QString UpdatesText::relative(const QDateTime& date, const QDateTime& now) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(kFrench, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_STANDALONE,
                                           status);
  if (U_FAILURE(status)) return QLocale(QLocale::French).toString(date, QLocale::LongFormat);

  // The largest unit that fits; days count calendar days, so that any time yesterday is "hier".
  const qint64 seconds = now.secsTo(date);
  const qint64 magnitude = std::llabs(seconds);
  const qint64 days = now.date().daysTo(date.date());
  double offset = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  if (magnitude < 60) {
    offset = static_cast<double>(seconds);
  } else if (magnitude < 3600) {
    // Integer division truncates toward zero: −150 s gives −2 minutes.
    offset = static_cast<double>(seconds / 60);
    unit = UDAT_REL_UNIT_MINUTE;
  } else if (days == 0 || magnitude < 6 * 3600) {
    offset = static_cast<double>(seconds / 3600);
    unit = UDAT_REL_UNIT_HOUR;
  } else if (std::llabs(days) < 7) {
    offset = static_cast<double>(days);
    unit = UDAT_REL_UNIT_DAY;
  } else if (std::llabs(days) < 31) {
    offset = static_cast<double>(days / 7);
    unit = UDAT_REL_UNIT_WEEK;
  } else if (std::llabs(days) < 365) {
    // Months count 30 days each: 200 days gives 6 months.
    offset = static_cast<double>(days / 30);
    unit = UDAT_REL_UNIT_MONTH;
  } else {
    offset = static_cast<double>(days / 365);
    unit = UDAT_REL_UNIT_YEAR;
  }
  icu::UnicodeString text;
  formatter.format(offset, unit, text, status);
  return U_SUCCESS(status) ? fromIcu(text) : QLocale(QLocale::French).toString(date, QLocale::LongFormat);
}

QString UpdatesText::full(const QDateTime& date) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, kFrench));
  if (!format) return QLocale(QLocale::French).toString(date, QLocale::LongFormat);
  icu::UnicodeString text;
  // UDate is milliseconds since the epoch, as toMSecsSinceEpoch gives; the formatter uses ICU's
  // default time zone.
  format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
  return fromIcu(text);
}

}  // namespace iridane

#include <QQmlEngine>

namespace iridane {

void registerUpdates(QQmlEngine&) {
  // The static limits registration to once per process, whatever the number of engines; the engine
  // argument is unused, and QML calls the factory for each engine that uses the singleton.
  static const bool registered = [] {
    qmlRegisterSingletonType<UpdatesText>("Iridane.UpdatesSupport", 1, 0, "UpdatesText",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new UpdatesText; });
    return true;
  }();
  (void)registered;
}

}  // namespace iridane
