#pragma once

// What every fetch of a small text shares, whether its body is taken whole
// or read as it arrives: the same request and the same errors.

#include <string_view>

#include "engine/download.h"
#include "engine/error.h"
#include "http/error.h"
#include "http/request.h"

namespace engine {

// A GET of `url` with the small fetch's headers, cap and time limits.
http::Request small_request(const Downloader& downloader, std::string_view url);

// A failed transfer: Cancelled when the downloader's stop ended it, else
// NoAnswer with the transfer's message.
EngineError small_fetch_error(const http::Error& error);

}  // namespace engine
