#pragma once

// The session rule of the jobs. A job works for the session that was the
// player's when it started (the generation of the kept token then), and
// what it learns (the view, the channel list, the kept check, a launch) is
// applied only while that session is still current: a sign-out, or a
// sign-out and a new sign-in, while the job waited on the network has shown
// its own state, which the job must not cover with what belongs to the
// session that is gone. A job that finds its session gone does what the
// current one needs instead: the job runner ends it with a state refresh
// for the current session.

#include <cstdint>

#include "gateway/channel_open.h"
#include "launcher/core/app_link.h"
#include "launcher/core/shared_ref.h"
#include "launcher/page/payloads.h"

namespace engine {
class KeptCheck;
}

namespace launcher {

struct JobSession {
  std::uint64_t generation = 0;
};

// The session that is the player's now.
JobSession session_now(const Shared& st);
bool session_current(const Shared& st, const JobSession& session);

// Each of these keeps the job's result only while `session` is current,
// looked at under the member's own lock: a sign-out stores its own value
// after moving the session on, so its value is never replaced by the job's.
// False when the result was dropped.
bool show_for_session(const AppHandle& app, Shared& st, const JobSession& session, View view);
bool keep_channels_for_session(Shared& st, const JobSession& session,
                               gateway::ChannelList channels);
bool keep_check_for_session(Shared& st, const JobSession& session, engine::KeptCheck check);

}  // namespace launcher
