#pragma once

// The session's entry in the operating system's credential store: Windows
// Credential Manager there, the Secret Service (gnome-keyring, KWallet) on
// Linux. One CredentialStore stands for exactly one entry, named by its
// service and account; nothing is cached between calls.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/session_store.h"

namespace gateway {

class Gateway;

inline constexpr std::string_view kCredentialService = "Quennith launcher";
// The account of an older launcher's entry, which the restore deletes.
inline constexpr std::string_view kLegacySessionAccount = "session";

// The name of one entry of the credential store.
struct CredentialName {
  std::string service;
  std::string account;

  // "{account}.{service}", the entry's label in the store.
  std::string target_name() const;
};

// "session@{}" with the gateway's address text, trailing "/" removed.
std::string session_account(std::string_view gateway_address);

// The most a platform credential store takes: Windows refuses secrets over
// 2,560 bytes of UTF-16, so every platform refuses the same tokens.
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

// Counts `text` in UTF-16 code units; none when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

// The platform's keeper of secrets by name. Implementations bound every
// call in time, since the session keeper's lock is held across it.
class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;

  // Not found, or found with an empty secret: none.
  virtual base::Result<std::optional<std::string>, StoreError> read(const CredentialName& name) = 0;
  virtual StoreResult write(const CredentialName& name, std::string_view secret) = 0;
  // Not found counts as erased.
  virtual StoreResult erase(const CredentialName& name) = 0;
};

// How long one call to the platform's store may take before it counts as
// failed. The Secret Service can leave a call hanging for ~25 s when its
// daemon never starts.
inline constexpr std::chrono::milliseconds kDefaultStoreCallBound{5000};

// The platform's credential store: on Linux the Secret Service over the
// session D-Bus, without any fallback to a file.
std::unique_ptr<CredentialBackend> platform_credential_backend(
    std::chrono::milliseconds call_bound = kDefaultStoreCallBound);

class CredentialStore final : public SessionStore {
 public:
  // Touches nothing: the store is opened afresh by every operation.
  explicit CredentialStore(std::string account);
  CredentialStore(std::string account, std::unique_ptr<CredentialBackend> backend);

  const CredentialName& name() const { return name_; }

  base::Result<std::optional<std::string>, StoreError> load() override;
  // Refuses a token over kMaxSecretUtf16Units before the backend is asked.
  StoreResult save(std::string_view token) override;
  StoreResult remove() override;

 private:
  CredentialName name_;
  std::unique_ptr<CredentialBackend> backend_;
};

// The session store of a launcher: the gateway's entry in the credential
// store, or, without a gateway, a store in memory that forgets everything
// when the launcher ends.
std::unique_ptr<SessionStore> session_store_for(const Gateway* gateway);

// The entry of an older launcher ("session.Quennith launcher"), which the
// session restore deletes at every start with a gateway.
std::unique_ptr<SessionStore> legacy_session_store();

}  // namespace gateway
