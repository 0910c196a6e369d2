#pragma once
// The executable's information dictionary: a JSON object compiled into each executable
// (see cmake/IridaneInfo.cmake). Tests build a Bundle from their own dictionary.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace iridane {

// Defined by the source that iridane_embed_info() generates for each executable.
std::string_view embeddedInfoDictionary();

class Bundle {
 public:
  explicit Bundle(nlohmann::json info);

  // The running executable's dictionary, read once on first use. An embedded text that is not
  // a JSON object gives an empty dictionary.
  static const Bundle& main();

  // The value under `key`, or nothing.
  const nlohmann::json* object(std::string_view key) const;

  // The value under `key` when it is text.
  std::optional<std::string> string(std::string_view key) const;

 private:
  nlohmann::json info_;
};

}  // namespace iridane
