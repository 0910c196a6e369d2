/*
 * Holds one request's items and its completion; completeRequest clears the completion before
 * calling it, so later calls do nothing.
 */
#include "ExtensionContext.hpp"

namespace iridane {

ExtensionContext::ExtensionContext(std::vector<ExtensionItem> inputItems, Completion completion)
    : inputItems_(std::move(inputItems)), completion_(std::move(completion)) {}

void ExtensionContext::completeRequest(std::vector<ExtensionItem> items) {
  if (!completion_) return;
  auto completion = std::exchange(completion_, nullptr);
  completion(std::move(items));
}

}  // namespace iridane
