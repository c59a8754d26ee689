#pragma once

// The records the gateway answers with, and the results of its endpoints.
// Every record is read strictly: one JSON value, a member given twice or of
// the wrong type or width makes the whole answer unreadable; members a record
// does not name are ignored; optional members may be absent or null. Each
// record may also come as the array of its members in the order listed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/channel_open.h"
#include "json/record.h"
#include "url/url.h"

namespace gateway {

// The answer of the manifest endpoint.
struct ManifestAnswer {
  std::optional<std::string> channel;
  std::optional<std::string> manifest_url;
  std::optional<std::string> signature_url;
  std::optional<ChannelList> channels;
};

// Where a channel's signed build manifest lies, for this account.
struct ManifestLocation {
  std::string channel;
  url::Url manifest_url;
  // Absent when the answer named none: the manifest's address + ".sig".
  std::optional<url::Url> signature_url;
  ChannelList channels;
};

// The answer that hands over a session.
struct SessionAnswer {
  std::string token;
};

// Who is signed in.
struct Me {
  std::string account;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::uint64_t> house;
};

// A pairing code handed out for a sign-in through the browser.
struct Started {
  std::string user_code;    // shown to the player and put in the page query
  std::string device_code;  // only ever sent back to the gateway
  std::uint64_t expires_in = 0;
};

enum class PairingState { Pending, Granted, Ended };

struct PairingPoll {
  PairingState state = PairingState::Ended;
  // Granted only.
  std::string token;
};

// The answer of the launch-code endpoint.
struct LaunchAnswer {
  std::string launch_code;
  std::string channel;
};

struct WorldDate {
  std::int64_t year = 0;
  std::int64_t day = 0;
};

// The state of the game world.
struct Pulse {
  std::string world;
  WorldDate date;
  std::uint32_t living_houses = 0;
  std::optional<std::string> throne;
  std::optional<std::string> latest;
  std::string status;
  std::optional<std::string> next_maintenance;
};

const json::Record<ChannelOpen>& json_record(json::For<ChannelOpen>);
const json::Record<ManifestAnswer>& json_record(json::For<ManifestAnswer>);
const json::Record<SessionAnswer>& json_record(json::For<SessionAnswer>);
const json::Record<Me>& json_record(json::For<Me>);
const json::Record<Started>& json_record(json::For<Started>);
const json::Record<LaunchAnswer>& json_record(json::For<LaunchAnswer>);
const json::Record<WorldDate>& json_record(json::For<WorldDate>);
const json::Record<Pulse>& json_record(json::For<Pulse>);

}  // namespace gateway
