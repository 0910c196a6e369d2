#pragma once
// One request from the browser extension: its input items, each with a user-info dictionary
// whose entry under kExtensionMessageKey is the extension's message, and the way to answer it.

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>
#include <vector>

namespace iridane {

// The user-info key under which a message and its reply travel.
inline constexpr std::string_view kExtensionMessageKey = "message";

struct ExtensionItem {
  // A JSON object, or null when the item carries no user info.
  nlohmann::json userInfo;
};

class ExtensionContext {
 public:
  using Completion = std::function<void(std::vector<ExtensionItem>)>;

  ExtensionContext(std::vector<ExtensionItem> inputItems, Completion completion);

  const std::vector<ExtensionItem>& inputItems() const { return inputItems_; }

  // Hands the reply items to whoever made the context; only the first call counts.
  void completeRequest(std::vector<ExtensionItem> items);

 private:
  std::vector<ExtensionItem> inputItems_;
  Completion completion_;
};

}  // namespace iridane
