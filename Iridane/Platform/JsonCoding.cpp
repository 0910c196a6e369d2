/*
 * Turns parsed nlohmann::json values into typed values, and every failure throws a DecodingError
 * carrying a key path. ObjectReader looks up members of one object and hands each one to a decodeX
 * function with a path such as "items[3].date". decodeArray adds "[i]" to the path for each
 * element. A failed parse is retried once after escapes of lone surrogates are rewritten, so one
 * broken emoji does not lose the whole message.
 */
#include "JsonCoding.hpp"

#include <cmath>

namespace iridane {

namespace {

[[noreturn]] void typeMismatch(const std::string& expected, const std::string& path) {
  throw DecodingError(expected + " était attendu.", path);
}

// The four hexadecimal digits at `text[at]`, or nothing.
std::optional<unsigned> hexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` with each escape of an unpaired surrogate replaced by the escape of U+FFFD; nothing
// when it holds none. Only escapes inside strings are looked at.
std::optional<std::string> replacingLoneSurrogates(std::string_view text) {
  std::string result;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    // A backslash as the last character has no escape after it, so there is nothing to check.
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // the escaped character, which may be a quotation mark
      continue;
    }
    const auto unit = hexUnit(text, i + 2);
    // Only the backslash is stepped over, so the rest of the bad escape is scanned as plain string
    // characters.
    if (!unit) continue;  // the parser refuses it anyway
    // The second escape is looked at only when it starts right after the first, at i + 6.
    if (isHighSurrogate(*unit) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const auto next = hexUnit(text, i + 8);
      if (next && isLowSurrogate(*next)) {
        // Together with the loop's ++i, this moves i 12 characters ahead, past both escapes of the
        // pair.
        i += 11;
        continue;
      }
    }
    if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
      result.append(text.substr(copied, i - copied));
      result.append("\\ufffd");
      copied = i + 6;
    }
    // With the loop's ++i this moves past the whole 6-character escape, whether or not it was
    // replaced.
    i += 5;
  }
  if (result.empty()) return std::nullopt;
  result.append(text.substr(copied));
  return result;
}

}  // namespace

nlohmann::json parseReplacingLoneSurrogates(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  // Only a document that failed is scanned, so the common case costs nothing more.
  if (const auto repaired = replacingLoneSurrogates(text)) {
    // The second parse can still fail for some other reason; it then gives a discarded value, just
    // as the first did.
    return nlohmann::json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
  }
  return value;
}

std::string decodeString(const nlohmann::json& value, const std::string& path) {
  if (!value.is_string()) typeMismatch("Un texte", path);
  return value.get<std::string>();
}

bool decodeBoolean(const nlohmann::json& value, const std::string& path) {
  if (!value.is_boolean()) typeMismatch("Un booléen", path);
  return value.get<bool>();
}

double decodeNumber(const nlohmann::json& value, const std::string& path) {
  if (!value.is_number()) typeMismatch("Un nombre", path);
  const double number = value.get<double>();
  if (!std::isfinite(number)) throw DecodingError("Nombre hors limites.", path);
  return number;
}

std::int64_t decodeInteger(const nlohmann::json& value, const std::string& path) {
  if (value.is_number_integer()) {
    // A value above INT64_MAX stored as unsigned would wrap when read as int64, so it is refused
    // before the read.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw DecodingError("Nombre hors limites.", path);
    }
    return value.get<std::int64_t>();
  }
  const double number = decodeNumber(value, path);
  // Whole numbers written as floats are accepted: 3.0 gives 3, 3.5 and 1e19 are refused. The bound
  // of 9.2e18 stays below 2^63 (about 9.223e18), so the cast below stays in range.
  if (number != std::trunc(number) || number < -9.2e18 || number > 9.2e18) {
    throw DecodingError("Un entier était attendu.", path);
  }
  return static_cast<std::int64_t>(number);
}

std::int64_t ObjectReader::integer(std::string_view key) const { return decodeInteger(required(key), pathTo(key)); }

std::optional<std::int64_t> ObjectReader::optionalInteger(std::string_view key) const {
  const auto* value = optional(key);
  if (value == nullptr) return std::nullopt;
  return decodeInteger(*value, pathTo(key));
}

Uuid decodeUuid(const nlohmann::json& value, const std::string& path) {
  const std::string text = decodeString(value, path);
  if (auto uuid = Uuid::parse(text)) return *uuid;
  throw DecodingError("Identifiant invalide : " + text, path);
}

Date decodeDate(const nlohmann::json& value, const std::string& path) {
  const std::string text = decodeString(value, path);
  // The form with fractional seconds is tried first; each parse accepts only its exact form, so at
  // most one of the two matches.
  if (auto date = Iso8601::parse(text, Iso8601::Fraction::milliseconds)) return *date;
  if (auto date = Iso8601::parse(text, Iso8601::Fraction::none)) return *date;
  throw DecodingError("Date invalide : " + text, path);
}

std::string encodeDate(Date date) { return Iso8601::format(date, Iso8601::Fraction::milliseconds); }

// Only a reference to `value` is kept, so the JSON must outlive the reader.
ObjectReader::ObjectReader(const nlohmann::json& value, std::string path) : object_(value), path_(std::move(path)) {
  if (!value.is_object()) typeMismatch("Un objet", path_);
}

std::string ObjectReader::pathTo(std::string_view key) const {
  // At the top the path is just the key, "date"; below it the key is joined with a dot, so "[3]"
  // becomes "[3].date".
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const nlohmann::json& ObjectReader::required(std::string_view key) const {
  const auto found = object_.find(key);
  if (found == object_.end()) {
    throw DecodingError("Clé manquante : " + std::string(key), pathTo(key));
  }
  return *found;
}

const nlohmann::json* ObjectReader::optional(std::string_view key) const {
  const auto found = object_.find(key);
  // A member that is present but null counts as absent here, so every optionalX gives nothing for
  // it. required() returns that null instead, and the typed decoder then throws.
  if (found == object_.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string ObjectReader::string(std::string_view key) const { return decodeString(required(key), pathTo(key)); }

bool ObjectReader::boolean(std::string_view key) const { return decodeBoolean(required(key), pathTo(key)); }

double ObjectReader::number(std::string_view key) const { return decodeNumber(required(key), pathTo(key)); }

std::vector<std::string> ObjectReader::strings(std::string_view key) const {
  return decodeArray(required(key), pathTo(key), decodeString);
}

std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
  const auto* value = optional(key);
  if (value == nullptr) return std::nullopt;
  return decodeString(*value, pathTo(key));
}

std::optional<bool> ObjectReader::optionalBoolean(std::string_view key) const {
  const auto* value = optional(key);
  if (value == nullptr) return std::nullopt;
  return decodeBoolean(*value, pathTo(key));
}

std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
  const auto* value = optional(key);
  if (value == nullptr) return std::nullopt;
  return decodeNumber(*value, pathTo(key));
}

}  // namespace iridane
