/*
 * Wraps the executable's information dictionary and reads values from it by key. main() parses the
 * embedded text once; a parse failure yields a discarded value, which the constructor replaces
 * with an empty object, so every lookup then finds nothing.
 */
#include "Bundle.hpp"

namespace iridane {

Bundle::Bundle(nlohmann::json info) : info_(info.is_object() ? std::move(info) : nlohmann::json::object()) {}

const Bundle& Bundle::main() {
  static const Bundle bundle(nlohmann::json::parse(embeddedInfoDictionary(), nullptr, /*allow_exceptions=*/false));
  return bundle;
}

const nlohmann::json* Bundle::object(std::string_view key) const {
  const auto found = info_.find(key);
  return found == info_.end() ? nullptr : &*found;
}

std::optional<std::string> Bundle::string(std::string_view key) const {
  const auto* value = object(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace iridane
