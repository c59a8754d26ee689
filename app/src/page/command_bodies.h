/*
 * Declares the functions that answer the page's commands. They share one signature, so the table
 * in commands.cc can hold them as CommandBody pointers and invoke_handler can call whichever the
 * name selects. A new command needs its declaration here and a row in that table; without the row
 * the page cannot reach it.
 */
#pragma once

// The bodies of the page's commands, by group. Each runs on the main thread
// with its arguments already at hand and replies exactly once.

#include <filesystem>
#include <optional>

#include "launcher/page/commands.h"
#include "page/command_args.h"

namespace launcher {

// Holds references only. invoke_handler builds it, and the args it points to, for the length of
// one call, so work that goes on after the body returns must not keep the Invocation or a
// reference to its args.
struct Invocation {
  const AppHandle& app;
  const SharedRef& st;
  const CommandArgs& args;
};

using CommandBody = CommandReply (*)(const Invocation&);

// The running program's own file, when the system tells it.

// Queries.
CommandReply wording_command(const Invocation& in);
// Replies with the state stored in Shared at the time of the call, in the same JSON form that
// set_view sends with its event.
CommandReply view_command(const Invocation& in);
CommandReply account_command(const Invocation& in);
CommandReply world_command(const Invocation& in);
CommandReply update_command(const Invocation& in);
CommandReply news_command(const Invocation& in);
// Runs the prerequisite check anew at each call instead of replying from a stored result.
CommandReply computer_command(const Invocation& in);
CommandReply crash_command(const Invocation& in);
CommandReply settings_command(const Invocation& in);

// Settings.
CommandReply set_install_dir_command(const Invocation& in);
CommandReply set_channel_command(const Invocation& in);
CommandReply set_bandwidth_command(const Invocation& in);
CommandReply set_close_on_play_command(const Invocation& in);
CommandReply set_run_at_sign_in_command(const Invocation& in);
CommandReply set_crash_reports_command(const Invocation& in);

// Jobs and actions.
CommandReply primary_command(const Invocation& in);
CommandReply stop_command(const Invocation& in);
CommandReply refresh_command(const Invocation& in);
CommandReply repair_command(const Invocation& in);
CommandReply rollback_command(const Invocation& in);
CommandReply set_update_on_start_command(const Invocation& in);
CommandReply check_launcher_update_command(const Invocation& in);
CommandReply install_update_command(const Invocation& in);
CommandReply sign_in_command(const Invocation& in);
CommandReply sign_in_browser_command(const Invocation& in);
CommandReply cancel_sign_in_command(const Invocation& in);
CommandReply reopen_browser_command(const Invocation& in);
CommandReply create_account_command(const Invocation& in);
CommandReply sign_out_command(const Invocation& in);
CommandReply sign_out_everywhere_command(const Invocation& in);
CommandReply open_news_command(const Invocation& in);
CommandReply open_prerequisite_command(const Invocation& in);
CommandReply send_crash_report_command(const Invocation& in);
CommandReply dismiss_crash_command(const Invocation& in);

}  // namespace launcher
