#include "launcher/jobs/job_session.h"

#include "engine/check.h"
#include "launcher/top/shared.h"
#include "launcher/page/events.h"

namespace launcher {
namespace {

// Replaces `member`'s value with `value` while `work`'s session is current.
template <typename T>
bool keep_for_session(platform::Locked<T>& member, const Shared& st, const SessionWork& work,
                      T value) {
  return member.with([&](T& kept) {
    if (!session_current(st, work)) return false;
    std::swap(kept, value);
    return true;
  });
}

}  // namespace

SessionWork session_work(Shared& st) {
  return st.session_stops().work_for(st, st.session_generation());
}

SessionWork session_work_of(Shared& st, std::uint64_t generation) {
  return st.session_stops().work_for(st, generation);
}

bool session_current(const Shared& st, const SessionWork& work) {
  return st.session_generation() == work.generation();
}

void end_gone_session_work(Shared& st) {
  st.session_stops().session_changed(st, st.engine_stop_flag());
}

bool show_for_session(const AppHandle& app, Shared& st, const SessionWork& work, View view) {
  return set_view_while(app, st, std::move(view), [&] { return session_current(st, work); });
}

bool show_account_for_session(const AppHandle& app, Shared& st, const SessionWork& work,
                              AccountView account) {
  return set_account_while(app, st, std::move(account), [&] { return session_current(st, work); });
}

bool keep_channels_for_session(Shared& st, const SessionWork& work, gateway::ChannelList channels) {
  return st.keep_channels_while(std::move(channels), [&] { return session_current(st, work); });
}

bool keep_check_for_session(Shared& st, const SessionWork& work, engine::KeptCheck check) {
  return st.keep_check_while(std::move(check), [&] { return session_current(st, work); });
}

SessionCheck::SessionCheck(Shared& st, const SessionWork& work)
    : st_(st), started_(st.session_stops().check_started(st, work)) {}

SessionCheck::~SessionCheck() {
  if (started_) st_.session_stops().check_ended();
}

}  // namespace launcher
