/*
 * Implements Keychain with libsecret's blocking calls. Each item is found by two string
 * attributes, "service" and "account". Every call passes a GError, frees it, and turns it into a
 * plain result. No error text reaches the caller. standard() hands out one shared instance for the
 * whole process.
 */
#include "Keychain.hpp"

#include <libsecret/secret.h>

#include <cstring>

namespace iridane {

namespace {

// Matching ignores the schema name, so items stored by other programs with the same two
// attributes are found.
const SecretSchema kSchema = {"fr.iridane.Password",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

class SecretServiceKeychain final : public Keychain {
 public:
  std::optional<std::string> find(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&kSchema, nullptr, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    // A lookup error and a missing item both end as nothing for the caller.
    if (error != nullptr) g_error_free(error);
    if (secret == nullptr) return std::nullopt;
    std::optional<std::string> result;
    // Text that is not valid UTF-8 is dropped, yet its buffer is still freed on the next line.
    if (g_utf8_validate(secret, -1, nullptr)) result = std::string(secret);
    secret_password_free(secret);  // wipes the copy
    return result;
  }

  bool store(const std::string& service, const std::string& account, const std::string& label,
             const std::string& secret) override {
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                   "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    // Success is libsecret's own boolean; any error has already been freed, so callers see only
    // false.
    return stored;
  }

  bool remove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    // The return value of the clear call is ignored. Success depends only on whether an error was
    // raised, so removing an item that does not exist still reports true.
    const bool ok = error == nullptr;
    if (error != nullptr) g_error_free(error);
    return ok;
  }

  bool isReachable() override {
    // A lookup of an item nobody stores: the store answers "nothing" without prompting, and
    // only a missing bus or service gives an error.
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&kSchema, nullptr, &error, "service", "Iridane.probe", "account",
                                                "probe", nullptr);
    const bool reachable = error == nullptr;
    if (error != nullptr) g_error_free(error);
    if (secret != nullptr) secret_password_free(secret);
    return reachable;
  }
};

}  // namespace

std::shared_ptr<Keychain> Keychain::standard() {
  // A function-local static is created once, even with several threads, and every caller shares
  // the same object.
  static const std::shared_ptr<Keychain> keychain = std::make_shared<SecretServiceKeychain>();
  return keychain;
}

}  // namespace iridane
