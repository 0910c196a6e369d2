#include "JsonCoding.hpp"

#include <cmath>

namespace iridane {

namespace {

[[noreturn]] void typeMismatch(const std::string& expected, const std::string& path) {
  throw DecodingError(expected + " était attendu.", path);
}

}  // namespace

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

ObjectReader::ObjectReader(const nlohmann::json& value, std::string path) : object_(value), path_(std::move(path)) {
  if (!value.is_object()) typeMismatch("Un objet", path_);
}

std::string ObjectReader::pathTo(std::string_view key) const {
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
