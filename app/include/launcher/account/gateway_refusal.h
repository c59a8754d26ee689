#pragma once

// What a job does when the gateway refuses its request for the session: the
// state refresh's channel check and the play job's launch code meet the
// same refusals and end in the same views, with their own log lines.

#include <string>
#include <string_view>

#include "gateway/error.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"

namespace launcher {

class AccountRoom;
class PageRoom;
struct CoreRoom;

struct RefusalLines {
  // Begins the job's own lines: "check pre-alpha", "play pre-alpha".
  std::string subject;
  // Logged when the refused session is forgotten.
  std::string_view signed_out;
  // Logged when the refused session was no longer the kept one; empty:
  // nothing.
  std::string_view newer_kept;
  // "<subject>: no place on this channel" is logged for NoAccess.
  bool logs_no_access = false;
  // The channel list a NoAccess or NeedsEmail refusal carries is kept.
  bool keeps_channels = false;
  // RateLimited and Busy end the job with the view that offers Play again,
  // after "<subject>: <message>"; otherwise they go on like any other
  // failure.
  bool retries_when_busy = false;
};

// Shows the view the refusal leads to and answers true: the job ends there.
// False: the job goes on without the gateway (the caller says so in its own
// line). A refused session is forgotten only while it is still the kept
// one, the account signed out with the notice `err_signed_out` and the
// signed-out view shown: this refusal ended the session itself. Any other
// view only while `work`'s session is current.
bool answer_refusal(const AppHandle& app, const RoomSet<CoreRoom, PageRoom, AccountRoom>& rooms,
                    const SessionWork& work, const std::string& token,
                    const gateway::GatewayError& error, const RefusalLines& lines);

}  // namespace launcher
