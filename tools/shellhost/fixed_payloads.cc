#include "fixed_payloads.h"

#include <array>
#include <utility>

namespace shellhost {

std::optional<std::string_view> fixed_payload(std::string_view command) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPayloads{{
      {"wording",
       R"({"action_play":"Play","action_stop":"Stop","action_wait":"Please wait",)"
       R"("app_title":"Quennith","brand_sub":"Game launcher",)"
       R"("settings_about":"Launcher {version}","settings_about_gateway":"gateway {gateway}"})"},
      {"view", R"({"state":"ready","text":"Ready to play","button":"action_play","action":"play",)"
               R"("can_stop":false,"progress":null})"},
      {"account", R"({"state":"no_gateway","who":"Playing offline","code":null,"message":""})"},
      {"world", R"({"text":"The world is open","quiet":false})"},
      {"update", R"({"state":"none","text":"","notes":"","can_install":false,"can_schedule":false,)"
                 R"("message":"","progress":null})"},
      {"news", R"({"items":[]})"},
      {"computer", R"({"items":[],"notice":null,"notice_id":null})"},
      {"crash", R"({"state":"none","text":""})"},
      {"settings", R"({"version":"0.1.1","dev_key":false,"gateway":null})"},
      {"primary", "null"},
      {"stop", "null"},
  }};
  for (const auto& [name, payload] : kPayloads) {
    if (name == command) return payload;
  }
  return std::nullopt;
}

}  // namespace shellhost
