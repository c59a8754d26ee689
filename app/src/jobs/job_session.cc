#include "launcher/jobs/job_session.h"

#include "engine/check.h"
#include "launcher/core/shared.h"
#include "launcher/page/events.h"

namespace launcher {
namespace {

// Replaces `member`'s value with `value` while `session` is current.
template <typename T>
bool keep_for_session(platform::Locked<T>& member, const Shared& st, const JobSession& session,
                      T value) {
  return member.with([&](T& kept) {
    if (!session_current(st, session)) return false;
    std::swap(kept, value);
    return true;
  });
}

}  // namespace

JobSession session_now(const Shared& st) {
  return JobSession{st.session.generation()};
}

bool session_current(const Shared& st, const JobSession& session) {
  return st.session.generation() == session.generation;
}

bool show_for_session(const AppHandle& app, Shared& st, const JobSession& session, View view) {
  return set_view_while(app, st, std::move(view), [&] { return session_current(st, session); });
}

bool keep_channels_for_session(Shared& st, const JobSession& session,
                               gateway::ChannelList channels) {
  return keep_for_session(st.channels, st, session, std::move(channels));
}

bool keep_check_for_session(Shared& st, const JobSession& session, engine::KeptCheck check) {
  return keep_for_session(st.last_check, st, session, std::move(check));
}

}  // namespace launcher
