#pragma once

// The error of every gateway operation. Callers log message() and map kind()
// to a wording key; the player never sees these texts directly.

#include <cstdint>
#include <string>
#include <utility>

#include "gateway/channel_open.h"

namespace gateway {

class GatewayError {
 public:
  // The order is fixed: callers and logs rely on the numbers.
  enum class Kind : std::uint8_t {
    Unreachable,
    SessionRefused,
    WrongPassword,
    PasswordClosed,
    RateLimited,
    Busy,
    NoAccess,
    NeedsEmail,
    Status,
    BadAnswer,
    BadAddress,
  };

  static GatewayError unreachable(std::string description);
  static GatewayError session_refused();
  static GatewayError wrong_password();
  static GatewayError password_closed();
  static GatewayError rate_limited(std::uint64_t seconds);
  static GatewayError busy();
  static GatewayError no_access(ChannelList channels);
  static GatewayError needs_email(ChannelList channels);
  static GatewayError status(std::uint16_t code);
  static GatewayError bad_answer(std::string reason);
  static GatewayError bad_address(std::string description);

  Kind kind() const { return kind_; }
  // Unreachable and BadAddress: the client's or parser's description;
  // BadAnswer: the fixed reason. Empty for the other kinds.
  const std::string& detail() const { return detail_; }
  // RateLimited only.
  std::uint64_t retry_seconds() const { return retry_seconds_; }
  // Status only.
  std::uint16_t status_code() const { return status_code_; }
  // NoAccess and NeedsEmail only: which channels the account may use.
  const ChannelList& channels() const { return channels_; }

  // The log text, e.g. "the gateway answered 500".
  std::string message() const;

  friend bool operator==(const GatewayError&, const GatewayError&) = default;

 private:
  explicit GatewayError(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::Unreachable;
  std::string detail_;
  std::uint64_t retry_seconds_ = 0;
  std::uint16_t status_code_ = 0;
  ChannelList channels_;
};

// The kind's name as written in code, for test output and diagnostics.
const char* kind_name(GatewayError::Kind kind);

}  // namespace gateway
