#pragma once
// The user's secret store: generic passwords found by their "service" and "account"
// attributes. On Linux, the Secret Service (GNOME Keyring, KWallet) through libsecret; an
// item is found whatever schema stored it, so `secret-tool store --label=… service S account A`
// prepares one.

#include <memory>
#include <optional>
#include <string>

namespace iridane {

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The secret, or nothing: not found, store locked or unreachable, not UTF-8.
  virtual std::optional<std::string> find(const std::string& service, const std::string& account) = 0;
  // Stores (or replaces) the secret in the default collection; false on failure.
  virtual bool store(const std::string& service, const std::string& account, const std::string& label,
                     const std::string& secret) = 0;
  // Removes the secret; true when there is none afterwards.
  virtual bool remove(const std::string& service, const std::string& account) = 0;
  // Whether the store answers at all, so that "no secret stored" and "no store to ask" can be
  // told apart (no D-Bus session, no secret service running).
  virtual bool isReachable() { return true; }

  static std::shared_ptr<Keychain> standard();
};

}  // namespace iridane
