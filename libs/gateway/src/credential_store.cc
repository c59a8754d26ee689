#include "gateway/credential_store.h"

#include "gateway/address.h"
#include "gateway/gateway.h"

namespace gateway {

std::string CredentialName::target_name() const {
  return account + "." + service;
}

std::string session_account(std::string_view gateway_address) {
  return "session@" + trim_trailing_slashes(gateway_address);
}

std::optional<std::size_t> utf16_length(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    units += code >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

CredentialStore::CredentialStore(std::string account)
    : CredentialStore(std::move(account), platform_credential_backend()) {}

CredentialStore::CredentialStore(std::string account, std::unique_ptr<CredentialBackend> backend)
    : name_{std::string(kCredentialService), std::move(account)}, backend_(std::move(backend)) {}

base::Result<std::optional<std::string>, StoreError> CredentialStore::load() {
  auto secret = TRY(backend_->read(name_));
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
