/*
 * Decides which addresses the updater may contact and turns the download engine's failures into
 * the updater's own. Feed, signature and installer addresses all have to pass check_address. The
 * installer's is first joined to the feed's address and afterwards must also share its origin.
 */
#include "updater/address.h"

#include <array>

#include "manifest/error.h"

namespace updater {
namespace {

// Only scheme and host go into the error, so credentials, path and query of a refused address stay
// out of the message.
UpdaterError foreign(const url::Url& address) {
  return UpdaterError::foreign_address(address.scheme() + "://" + address.hostname());
}

}  // namespace

bool is_loopback_host(const url::Url& address) {
  if (auto v4 = address.ipv4()) return *v4 == 0x7f000001u;
  if (auto v6 = address.ipv6()) {
    constexpr std::array<std::uint16_t, 8> kLoopback{0, 0, 0, 0, 0, 0, 0, 1};
    return *v6 == kLoopback;
  }
  return address.host_kind() == url::HostKind::Domain && address.hostname() == "localhost";
}

base::Result<void, UpdaterError> check_address(const url::Url& address,
                                               std::string_view download_host,
                                               bool allow_plain_http) {
  if (address.has_credentials() || address.query() || address.fragment()) {
    return base::fail(foreign(address));
  }
  if (address.scheme() == "https") {
    if (!address.port_number() && address.host_kind() == url::HostKind::Domain &&
        address.hostname() == download_host) {
      return {};
    }
  } else if (address.scheme() == "http") {
    if (allow_plain_http && address.port_number() && *address.port_number() != 80 &&
        is_loopback_host(address)) {
      return {};
    }
  }
  return base::fail(foreign(address));
}

base::Result<url::Url, UpdaterError> resolve_installer_url(const UpdaterConfig& config,
                                                           std::string_view url_text) {
  auto address = config.feed.join(url_text);
  if (!address) {
    return base::fail(UpdaterError::unreadable(
        manifest::invalid("installer url: " + std::string(address.error().message()))));
  }
  TRY_VOID(check_address(*address, config.download_host, config.allow_plain_http));
  // An absolute url_text replaces the feed's host and port in the join. With a feed on loopback
  // port 8080, an installer on port 9090 passes check_address and is refused here.
  if (address->origin() != config.feed.origin()) return base::fail(foreign(*address));
  return std::move(address).value();
}

UpdaterError error_from_fetch(const engine::EngineError& error) {
  switch (error.kind()) {
    case engine::ErrorKind::ForeignAddress:
      return UpdaterError::foreign_address(error.text());
    case engine::ErrorKind::SizeMismatch:
    case engine::ErrorKind::ShorterOnServer:
      return UpdaterError::mismatch("size");
    case engine::ErrorKind::Cancelled:
      return UpdaterError::cancelled();
    case engine::ErrorKind::Io:
      return UpdaterError::io(error.context(), error.source());
    default:
      return UpdaterError::unreachable(error.message());
  }
}

}  // namespace updater
