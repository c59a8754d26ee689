/*
 * Keeps a session token in a credential backend under a name built from the gateway's address, so
 * that each gateway has its own entry. Text is checked in both directions: a token that does not
 * decode is neither written nor handed out. Without a gateway the token goes to a MemoryStore
 * instead.
 */
#include "gateway/credential_store.h"

#include "gateway/address.h"
#include "gateway/gateway.h"
#include "platform/text.h"

namespace gateway {

std::string CredentialName::target_name() const {
  return account + "." + service;
}

std::string session_account(std::string_view gateway_address) {
  return "session@" + trim_trailing_slashes(gateway_address);
}

std::optional<std::size_t> utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    // decode_code_point moves i on, so the loop has no step of its own. Code points from 0x10000
    // up take two units: "a" and U+1F600 count 1 + 2 = 3.
    const auto code = platform::decode_code_point(text, i);
    if (!code) return std::nullopt;
    units += *code >= 0x10000 ? 2 : 1;
  }
  return units;
}

CredentialStore::CredentialStore(std::string account)
    : CredentialStore(std::move(account), platform_credential_backend()) {}

CredentialStore::CredentialStore(std::string account, std::unique_ptr<CredentialBackend> backend)
    : name_{std::string(kCredentialService), std::move(account)}, backend_(std::move(backend)) {}

base::Result<std::optional<std::string>, StoreError> CredentialStore::load() {
  auto secret = TRY(backend_->read(name_));
  // An entry with an empty secret counts as nothing kept, not as a failure.
  if (!secret || secret->empty()) return std::optional<std::string>();
  if (!utf16_length(*secret)) return base::fail(StoreError{"the kept session is not valid text"});
  return secret;
}

StoreResult CredentialStore::save(std::string_view token) {
  const auto units = utf16_length(token);
  if (!units) return base::fail(StoreError{"the session token is not valid text"});
  if (*units > kMaxSecretUtf16Units) {
    return base::fail(StoreError{"the session token is longer than " +
                                 std::to_string(kMaxSecretUtf16Units * 2) +
                                 " bytes of UTF-16, the most the store keeps"});
  }
  return backend_->write(name_, token);
}

StoreResult CredentialStore::remove() {
  return backend_->erase(name_);
}

std::unique_ptr<SessionStore> session_store_for(const Gateway* gateway) {
  if (!gateway) return std::make_unique<MemoryStore>();
  return std::make_unique<CredentialStore>(session_account(gateway->address_text()));
}

std::unique_ptr<SessionStore> legacy_session_store() {
  return std::make_unique<CredentialStore>(std::string(kLegacySessionAccount));
}

}  // namespace gateway
