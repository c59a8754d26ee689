/*
 * Builds the gateway's failures and puts them into words. Each factory sets the kind and fills
 * just the field that belongs to it: a detail text, the seconds to wait, the channels or a status
 * code. message() picks its text by kind and reads only the matching field, so an error has to
 * come from its factory to read properly. kind_name() gives the bare name of the kind, without any
 * of that data.
 */
#include "gateway/error.h"

namespace gateway {

// The description ends up in message() word for word, so a caller must not put a token into it.
GatewayError GatewayError::unreachable(std::string description) {
  GatewayError e(Kind::Unreachable);
  e.detail_ = std::move(description);
  return e;
}

GatewayError GatewayError::session_refused() {
  return GatewayError(Kind::SessionRefused);
}
GatewayError GatewayError::wrong_password() {
  return GatewayError(Kind::WrongPassword);
}
GatewayError GatewayError::password_closed() {
  return GatewayError(Kind::PasswordClosed);
}

// The seconds go into the message as they are: 60 gives "too many attempts; again in 60 s".
GatewayError GatewayError::rate_limited(std::uint64_t seconds) {
  GatewayError e(Kind::RateLimited);
  e.retry_seconds_ = seconds;
  return e;
}

GatewayError GatewayError::busy() {
  return GatewayError(Kind::Busy);
}

// The channels travel with the error for the caller to read through the object; message() does not
// mention them. The same holds for needs_email.
GatewayError GatewayError::no_access(ChannelList channels) {
  GatewayError e(Kind::NoAccess);
  e.channels_ = std::move(channels);
  return e;
}

GatewayError GatewayError::needs_email(ChannelList channels) {
  GatewayError e(Kind::NeedsEmail);
  e.channels_ = std::move(channels);
  return e;
}

GatewayError GatewayError::status(std::uint16_t code) {
  GatewayError e(Kind::Status);
  e.status_code_ = code;
  return e;
}

// The reason is appended to the message, so it should be a text of our own and not a quote from
// the answer, which may hold a token.
GatewayError GatewayError::bad_answer(std::string reason) {
  GatewayError e(Kind::BadAnswer);
  e.detail_ = std::move(reason);
  return e;
}

GatewayError GatewayError::bad_address(std::string description) {
  GatewayError e(Kind::BadAddress);
  e.detail_ = std::move(description);
  return e;
}

std::string GatewayError::message() const {
  switch (kind_) {
    case Kind::Unreachable:
      return "the gateway did not answer: " + detail_;
    case Kind::SessionRefused:
      return "the session was refused";
    case Kind::WrongPassword:
      return "the email and password do not match";
    case Kind::PasswordClosed:
      return "sign-in by password is not open on this gateway";
    case Kind::RateLimited:
      return "too many attempts; again in " + std::to_string(retry_seconds_) + " s";
    case Kind::Busy:
      return "the gateway is busy";
    case Kind::NoAccess:
      return "no place on this channel";
    case Kind::NeedsEmail:
      return "the account's address is not verified";
    case Kind::Status:
      return "the gateway answered " + std::to_string(status_code_);
    case Kind::BadAnswer:
      return "the gateway's answer could not be read: " + detail_;
    case Kind::BadAddress:
      return "the gateway address is not usable: " + detail_;
  }
  // Reached only when no case matches. The switch has no default, so a compiler that warns about
  // unhandled enum values can point out a new kind that lacks its text; kind_name works the same
  // way.
  return "the gateway failed";
}

const char* kind_name(GatewayError::Kind kind) {
  switch (kind) {
    case GatewayError::Kind::Unreachable:
      return "Unreachable";
    case GatewayError::Kind::SessionRefused:
      return "SessionRefused";
    case GatewayError::Kind::WrongPassword:
      return "WrongPassword";
    case GatewayError::Kind::PasswordClosed:
      return "PasswordClosed";
    case GatewayError::Kind::RateLimited:
      return "RateLimited";
    case GatewayError::Kind::Busy:
      return "Busy";
    case GatewayError::Kind::NoAccess:
      return "NoAccess";
    case GatewayError::Kind::NeedsEmail:
      return "NeedsEmail";
    case GatewayError::Kind::Status:
      return "Status";
    case GatewayError::Kind::BadAnswer:
      return "BadAnswer";
    case GatewayError::Kind::BadAddress:
      return "BadAddress";
  }
  return "?";
}

}  // namespace gateway
