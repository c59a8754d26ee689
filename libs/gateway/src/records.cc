/*
 * Maps the gateway's JSON answers to structs by pairing each member name with a pointer to the
 * field it fills. The overloads of json_record differ only in their json::For tag, which is how
 * the one for a given type is chosen. Each builds its table on the first call and returns a
 * reference to that same table from then on. The tables settle names and fields only; whether a
 * value makes sense is checked by the endpoint that reads the record.
 */
#include "gateway/records.h"

namespace gateway {

// Every record skips members it does not name: the gateway may grow its
// answers without breaking launchers already out there.
const json::Record<ChannelOpen>& json_record(json::For<ChannelOpen>) {
  // A function-local static is built once, even when several threads make the first call, and
  // lives until the process ends, so the returned reference stays valid.
  static const auto record = json::Record<ChannelOpen>("ChannelOpen", json::Unknown::Skip)
                                 .field("channel", &ChannelOpen::channel)
                                 .field("open", &ChannelOpen::open);
  return record;
}

// open_channel checks that channel and manifest_url are present and treats the other two members
// as optional.
const json::Record<ManifestAnswer>& json_record(json::For<ManifestAnswer>) {
  static const auto record = json::Record<ManifestAnswer>("M", json::Unknown::Skip)
                                 .field("channel", &ManifestAnswer::channel)
                                 .field("manifest_url", &ManifestAnswer::manifest_url)
                                 .field("signature_url", &ManifestAnswer::signature_url)
                                 .field("channels", &ManifestAnswer::channels);
  return record;
}

// Also read from a granted pairing poll, whose body carries "status" beside the token; that member
// is skipped here.
const json::Record<SessionAnswer>& json_record(json::For<SessionAnswer>) {
  static const auto record =
      json::Record<SessionAnswer>("T", json::Unknown::Skip).field("token", &SessionAnswer::token);
  return record;
}

const json::Record<Me>& json_record(json::For<Me>) {
  static const auto record = json::Record<Me>("Me", json::Unknown::Skip)
                                 .field("account", &Me::account)
                                 .field("email", &Me::email)
                                 .field("display_name", &Me::display_name)
                                 .field("house", &Me::house);
  return record;
}

// start_pairing checks the form of user_code after reading; the other two members are passed on as
// read.
const json::Record<Started>& json_record(json::For<Started>) {
  static const auto record = json::Record<Started>("Started", json::Unknown::Skip)
                                 .field("user_code", &Started::user_code)
                                 .field("device_code", &Started::device_code)
                                 .field("expires_in", &Started::expires_in);
  return record;
}

// Both members are needed: request_launch_code compares the channel with the one it asked for
// before it hands out the code.
const json::Record<LaunchAnswer>& json_record(json::For<LaunchAnswer>) {
  static const auto record = json::Record<LaunchAnswer>("L", json::Unknown::Skip)
                                 .field("launch_code", &LaunchAnswer::launch_code)
                                 .field("channel", &LaunchAnswer::channel);
  return record;
}

const json::Record<WorldDate>& json_record(json::For<WorldDate>) {
  static const auto record = json::Record<WorldDate>("WorldDate", json::Unknown::Skip)
                                 .field("year", &WorldDate::year)
                                 .field("day", &WorldDate::day);
  return record;
}

// The string is the name in the JSON and the pointer is the field it fills, so renaming a C++
// field leaves the format alone, while changing a string here stops that member from being read.
const json::Record<Pulse>& json_record(json::For<Pulse>) {
  static const auto record = json::Record<Pulse>("Pulse", json::Unknown::Skip)
                                 .field("world", &Pulse::world)
                                 .field("date", &Pulse::date)
                                 .field("living_houses", &Pulse::living_houses)
                                 .field("throne", &Pulse::throne)
                                 .field("latest", &Pulse::latest)
                                 .field("status", &Pulse::status)
                                 .field("next_maintenance", &Pulse::next_maintenance);
  return record;
}

}  // namespace gateway
