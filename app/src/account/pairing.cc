#include "launcher/account/pairing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "gateway/address.h"
#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "launcher/account/account.h"
#include "launcher/account/account_room.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/browser.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "platform/identity.h"
#include "platform/text.h"
#include "wording/wording.h"

namespace launcher {
namespace {

constexpr std::size_t kLabelLength = 32;
constexpr std::uint64_t kLongestPairingSeconds = 3600;
constexpr std::chrono::seconds kPollPause{3};
constexpr std::chrono::milliseconds kGenerationLook{250};

void signed_out_with(const AppHandle& app, AccountRoom& room, std::string message) {
  set_account(app, room, signed_out_account(std::move(message)));
}

// The page the player confirms the code on, with the code in its query.
std::optional<std::string> pairing_page(const gateway::Gateway& gw, const std::string& code) {
  std::optional<url::Url> page;
  if (gw.is_production()) {
    if (auto built_in = url::parse(gateway::production_pairing_page())) page = *built_in;
  } else {
    page = gw.pair_page();
  }
  if (!page) return std::nullopt;
  page->set_query("code=" + code);
  return page->href();
}

}  // namespace

std::string pairing_label(const std::optional<std::string>& computer_name) {
  std::string name;
  if (computer_name && platform::is_valid_utf8(*computer_name)) {
    for (char c : *computer_name) {
      const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!kept) continue;
      name.push_back(c);
      if (name.size() == kLabelLength) break;
    }
  }
  if (name.empty()) return wording::text("pairing_label_plain");
  return wording::text_with("pairing_label", {{"computer", name}});
}

void start_browser_sign_in(const AppHandle& app, const SignInRooms& rooms) {
  if (!rooms.room<CoreRoom>().gateway) return;
  AccountRoom& account = rooms.room<AccountRoom>();
  const std::uint64_t generation = account.begin_pairing();
  set_account(app, account, signing_in_account());
  rooms.room<JobRoom>().start(session_work(rooms), "pairing",
                              [app, rooms, generation](const SessionWork& work) {
                                pairing_thread(app, rooms, work, generation);
                              });
}

void pairing_thread(const AppHandle& app, const SignInRooms& rooms, const SessionWork& asked,
                    std::uint64_t generation, platform::Clock& clock) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  JobRoom& jobs = rooms.room<JobRoom>();
  if (!core.gateway) return;
  const gateway::Gateway& gw = *core.gateway;
  // A sign-out or another sign-in meanwhile, and the launcher's end, end
  // the pairing as a cancel would: its answer is no longer the player's.
  // The first two also stop the request under way.
  auto moved_on = [&] {
    return account.pairing_generation() != generation || !session_current(account, asked) ||
           jobs.stopping();
  };

  auto started = gateway::start_pairing(
      gw, pairing_label(platform::computer_name(platform::ProcessEnvironment())), asked.stop());
  // A cancel or a newer press while the start was under way owns the views
  // now: this answer, code or failure, is no longer the player's.
  if (moved_on()) return;
  if (!started) {
    log_line(core.data_dir, "sign-in through the browser: " + started.error().message());
    signed_out_with(app, account, gateway_error_text(started.error().kind()));
    return;
  }
  const std::optional<std::string> page = pairing_page(gw, started->user_code);
  // Looked at under the page's lock: a cancel moves the generation before it
  // clears the page, so a page stored here is either cleared by it or never
  // stored at all.
  const bool stored = account.keep_pairing_page_while(page, [&] { return !moved_on(); });
  if (!stored) return;
  set_account(app, account, pairing_account(started->user_code));
  if (page && !moved_on()) open_in_browser(core, *page);

  // Capped before it becomes signed seconds: a huge answer must not wrap
  // into a deadline already past.
  const auto deadline =
      clock.monotonic_now() + std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
                                  std::min(started->expires_in, kLongestPairingSeconds)));
  std::chrono::seconds wait = kPollPause;
  for (;;) {
    if (clock.monotonic_now() >= deadline) break;
    const auto until = clock.monotonic_now() + wait;
    while (clock.monotonic_now() < until) {
      if (moved_on()) return;
      clock.sleep_for(kGenerationLook);
    }
    if (moved_on()) return;
    auto polled = gateway::poll_pairing(gw, started->device_code, asked.stop());
    if (moved_on()) return;
    wait = kPollPause;
    if (polled) {
      if (polled->state == gateway::PairingState::Pending) continue;
      if (polled->state == gateway::PairingState::Ended) break;
      account.forget_pairing_page();
      keep_session(app, rooms, polled->token, asked);
      return;
    }
    using Kind = gateway::GatewayError::Kind;
    const gateway::GatewayError& error = polled.error();
    if (error.kind() == Kind::Unreachable) continue;
    if (error.kind() == Kind::RateLimited) {
      wait = std::chrono::seconds(std::clamp<std::uint64_t>(error.retry_seconds(), 1, 60));
      continue;
    }
    log_line(core.data_dir, "sign-in through the browser: " + error.message());
    signed_out_with(app, account, gateway_error_text(error.kind()));
    return;
  }
  if (moved_on()) return;
  account.forget_pairing_page();
  signed_out_with(app, account, wording::text("err_pairing_expired"));
}

}  // namespace launcher
