#pragma once
// Strict and lenient reading of JSON records. Strict readers throw DecodingError naming the
// key path; every record's from_json is written out field by field with ObjectReader.

#include "Iso8601.hpp"
#include "Uuid.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace iridane {

class DecodingError : public std::runtime_error {
 public:
  DecodingError(const std::string& description, std::string codingPath)
      : std::runtime_error(description), codingPath_(std::move(codingPath)) {}

  // Where in the document the error was found, such as "[3].date"; empty at the top.
  const std::string& codingPath() const { return codingPath_; }

 private:
  std::string codingPath_;
};

// Reads the members of one JSON object; every failure is a DecodingError at the member's path.
class ObjectReader {
 public:
  // Throws when `value` is not an object.
  ObjectReader(const nlohmann::json& value, std::string path = {});

  // The value under `key`; throws when the key is missing. A null value counts as present.
  const nlohmann::json& required(std::string_view key) const;
  // The value under `key`, or nullptr when the key is missing or null.
  const nlohmann::json* optional(std::string_view key) const;

  std::string string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double number(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;

  std::optional<std::string> optionalString(std::string_view key) const;
  std::optional<bool> optionalBoolean(std::string_view key) const;
  std::optional<double> optionalNumber(std::string_view key) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key) const;

  std::string pathTo(std::string_view key) const;
  const std::string& path() const { return path_; }

 private:
  const nlohmann::json& object_;
  std::string path_;
};

// Value readers, for array elements and values found by other means.
std::string decodeString(const nlohmann::json& value, const std::string& path);
bool decodeBoolean(const nlohmann::json& value, const std::string& path);
// Any finite JSON number, integer or not.
double decodeNumber(const nlohmann::json& value, const std::string& path);
// A whole number (written with or without a zero fraction) that fits 64 bits.
std::int64_t decodeInteger(const nlohmann::json& value, const std::string& path);

// A UUID in its 36-character text, in either case.
Uuid decodeUuid(const nlohmann::json& value, const std::string& path);

// An internet date-time with or without fractional seconds; DecodingError
// "Date invalide : <text>" otherwise.
Date decodeDate(const nlohmann::json& value, const std::string& path);
// Milliseconds, UTC, with the letter Z.
std::string encodeDate(Date date);

// The raw texts of an enumeration, which are its case names.
template <typename Enum, std::size_t N>
struct EnumNames {
  std::array<std::pair<Enum, std::string_view>, N> names;

  constexpr std::string_view name(Enum value) const {
    for (const auto& [item, text] : names) {
      if (item == value) return text;
    }
    return {};
  }
  constexpr std::optional<Enum> parse(std::string_view text) const {
    for (const auto& [item, name] : names) {
      if (name == text) return item;
    }
    return std::nullopt;
  }
  Enum decode(const nlohmann::json& value, const std::string& path) const {
    const std::string text = decodeString(value, path);
    if (auto item = parse(text)) return *item;
    throw DecodingError("Valeur inconnue : " + text, path);
  }
};

template <typename Enum, typename... Pairs>
constexpr auto makeEnumNames(Pairs... pairs) {
  return EnumNames<Enum, sizeof...(Pairs)>{{{pairs...}}};
}

// Parses `text` as one JSON value, or gives a discarded value. A \u escape of a surrogate that
// is not part of a pair (browsers send them when a script cuts a text inside an emoji) reads
// as U+FFFD instead of failing the whole document.
nlohmann::json parseReplacingLoneSurrogates(std::string_view text);

// Decodes each element of a JSON array with `decode(element, path)`; one bad element fails all.
template <typename Decode>
auto decodeArray(const nlohmann::json& value, const std::string& path, Decode decode) {
  using Element = decltype(decode(value, path));
  if (!value.is_array()) throw DecodingError("Un tableau était attendu.", path);
  std::vector<Element> result;
  result.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    result.push_back(decode(value[i], path + "[" + std::to_string(i) + "]"));
  }
  return result;
}

}  // namespace iridane
