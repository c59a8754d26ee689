#pragma once

// The only addresses the updater may fetch from: https on the download
// server's own host at its default port; plain http only where the
// configuration allows it, to this machine with an explicit port.

#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/error.h"
#include "updater/config.h"
#include "updater/error.h"
#include "url/url.h"

namespace updater {

// Refuses user information, a query or a fragment; then https passes only
// without an explicit port and on `download_host`, http only with
// `allow_plain_http`, an explicit port other than 80 and a loopback host.
// The refusal is ForeignAddress "{scheme}://{host}".
base::Result<void, UpdaterError> check_address(const url::Url& address,
                                               std::string_view download_host,
                                               bool allow_plain_http);

// 127.0.0.1 (that address only), ::1 and "localhost".
bool is_loopback_host(const url::Url& address);

// The installer's address: `url_text` resolved against the feed, checked
// like the feed, and of the feed's origin.
base::Result<url::Url, UpdaterError> resolve_installer_url(const UpdaterConfig& config,
                                                           std::string_view url_text);

// An install-engine download error as the updater reports it.
UpdaterError error_from_fetch(const engine::EngineError& error);

}  // namespace updater
