// The key store against a real Secret Service: run inside tests/support/with-keyring, which
// gives the test a private D-Bus session and a fresh GNOME keyring.

#include "Sources/Services/ResearchService.hpp"

#include "support/Subprocess.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

TEST(APIKeyStoreTest, ReadsTheKeyStoredBySecretToolAndNothingOtherwise) {
  auto& keychain = *Keychain::standard();
  keychain.remove(APIKeyStore::kService, APIKeyStore::kAccount);
  EXPECT_EQ(APIKeyStore::load(), std::nullopt) << "missing key";

  const auto stored = testing::run({"/usr/bin/secret-tool", "store", "--label=Clé API Claude (Iridane)", "service",
                                    "Iridane.claude", "account", "apiKey"},
                                   "sk-ant-depuis-secret-tool");
  ASSERT_EQ(stored.status, 0) << stored.errors;
  EXPECT_EQ(APIKeyStore::load(), "sk-ant-depuis-secret-tool");

  // Another account or service is not the key.
  ASSERT_TRUE(keychain.store("Iridane.claude", "autre", "x", "pas-la-cle"));
  ASSERT_TRUE(keychain.remove(APIKeyStore::kService, APIKeyStore::kAccount));
  EXPECT_EQ(APIKeyStore::load(), std::nullopt);

  // An empty key reads as empty, and the service then refuses to send anything.
  ASSERT_TRUE(keychain.store(APIKeyStore::kService, APIKeyStore::kAccount, "vide", ""));
  EXPECT_EQ(APIKeyStore::load(), "");
  try {
    ResearchService().verify("Jean", "m");
    FAIL() << "an empty key was used";
  } catch (const ResearchError& error) {
    EXPECT_EQ(error.kind(), ResearchError::Kind::noKey);
  }
}

TEST(KeychainTest, StoreFindRemove) {
  auto& keychain = *Keychain::standard();
  EXPECT_TRUE(keychain.store("Iridane.test", "compte", "Essai", "secret é"));
  EXPECT_EQ(keychain.find("Iridane.test", "compte"), "secret é");
  EXPECT_TRUE(keychain.store("Iridane.test", "compte", "Essai", "remplacé"));
  EXPECT_EQ(keychain.find("Iridane.test", "compte"), "remplacé");
  EXPECT_TRUE(keychain.remove("Iridane.test", "compte"));
  EXPECT_EQ(keychain.find("Iridane.test", "compte"), std::nullopt);
  EXPECT_TRUE(keychain.remove("Iridane.test", "compte")) << "removing what is not there is fine";
}

}  // namespace
}  // namespace iridane
