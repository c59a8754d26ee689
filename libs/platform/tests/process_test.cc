/*
 * Starts real child processes and checks what reaches them, how their end is reported and which
 * files may be run or opened meanwhile. A helper program writes down what it received, and the
 * tests compare that file with the ProcessSpec they filled in. Other tests use shell scripts,
 * sleep or a socket where the helper would not show the effect. Start failures have to come back
 * from start_process itself, before there is a child to wait for. The last two tests start
 * nothing: a recording starter keeps the specs and plays the child's exit.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "platform/browser.h"
#include "platform/file.h"
#include "platform/testsupport/recording_process_starter.h"
#include "platform/thread.h"
#include "testsupport/temp_folder.h"

namespace platform {
namespace {

using testsupport::TempFolder;
namespace fs = std::filesystem;

// The state letter of a process in /proc (R, S, Z, ...), or 0 when it is gone.
char process_state(pid_t pid) {
  const std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ')', so the search goes
  // from the end. In "12 (a) b) S 1" the last ')' is followed by a space and then the state, hence
  // the offset of 2.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

TEST(StartProcess, HandsOverArgumentsExactlyInTheWorkingFolder) {
  TempFolder dir;
  fs::create_directories(dir / "build 7");
  const auto out = dir / "out";
  ProcessSpec spec;
  spec.program = QN_TEST_CHILD;
  // The first argument is the file the child writes to and the second its exit code; the rest are
  // values a shell would split, expand or drop, such as "*", "$HOME" and the empty one.
  spec.arguments = {out.string(),        "3",     "two words", "\"quoted\"", "back\\slash", "",
                    "-LaunchCode=ab-12", "$HOME", "*",         "a'b",        "ünï"};
  spec.working_folder = dir / "build 7";
  // The launcher may ignore SIGPIPE; the child must not inherit that.
  struct sigaction ignore {};
  struct sigaction before {};
  // An ignored signal stays ignored across exec, whereas a handler is reset, so the start has to
  // restore the default explicitly. The child reports this as the "default" line expected below.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  // The old disposition is put back before any assertion, because a failed one would leave the
  // test with SIGPIPE still ignored.
  auto child = start_process(spec);
  ::sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(child) << child.error().text();
  const ExitStatus status = (*child)->wait().value();
  EXPECT_TRUE(status.exited());
  EXPECT_EQ(status.exit_code(), 3);
  EXPECT_EQ(status.code(), 3u);
  EXPECT_FALSE(status.success());
  // A second wait answers the same.
  EXPECT_EQ((*child)->wait().value().exit_code(), 3);

  // The child reports its working folder with links resolved, so the expected path is made
  // canonical.
  std::string expected = fs::canonical(dir / "build 7").string() + "\ndefault\n";
  for (std::size_t i = 2; i < spec.arguments.size(); ++i) {
    expected += spec.arguments[i];
    // A zero byte ends each argument, which keeps the empty one visible and the borders between
    // arguments exact.
    expected += '\0';
  }
  EXPECT_EQ(testsupport::read_file(out), expected);
}

TEST(StartProcess, FailuresAreReportedAtTheStart) {
  TempFolder dir;
  ProcessSpec missing;
  missing.program = dir / "no-such-game";
  auto r = start_process(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
  EXPECT_EQ(r.error().context, "starting " + (dir / "no-such-game").string());

  ProcessSpec bad_folder;
  bad_folder.program = QN_TEST_CHILD;
  bad_folder.arguments = {(dir / "out").string(), "0"};
  bad_folder.working_folder = dir / "no-such-folder";
  // The folder is entered after the fork, yet its failure must still come back as an error of the
  // start. The absent output file shows that the program never ran.
  auto r2 = start_process(bad_folder);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "out"));

  testsupport::write_file(dir / "not-executable", "x");
  ProcessSpec not_exec;
  not_exec.program = dir / "not-executable";
  EXPECT_EQ(start_process(not_exec).error().code, EACCES);
}

TEST(StartProcess, ExitBySignalIsReported) {
  ProcessSpec spec;
  spec.program = "sleep";
  spec.search_path = true;
  spec.arguments = {"30"};
  auto child = start_process(spec);
  ASSERT_TRUE(child);
  ::kill((*child)->id(), SIGKILL);
  const ExitStatus status = (*child)->wait().value();
  EXPECT_TRUE(status.signaled());
  EXPECT_EQ(status.signal(), SIGKILL);
  // A death by signal is folded into one number as 128 plus the signal: SIGKILL is 9, giving 137.
  EXPECT_EQ(status.code(), 137u);
}

// The session of the process whose /proc stat line is `stat`: the fourth
// field after the command's closing parenthesis.
pid_t session_in_stat(const std::string& stat) {
  // Reading starts after the command's last ')', since the name may contain spaces. From "7 (sh) S
  // 1 7 5" the fields are state S, parent 1, group 7 and session 5.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  fields >> state >> parent >> group >> session;
  return session;
}

TEST(StartProcess, TalksOverTheGivenHandlesInASessionOfItsOwnWhenAsked) {
  for (const bool own_session : {false, true}) {
    SCOPED_TRACE(own_session ? "own session" : "the launcher's session");
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both original descriptors out of the shell, which should hold only the
    // copies set up as its input and output.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // The shell reads one line from its input, then answers it and its own
    // stat line (the shell's: a builtin reads the file) on its output.
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c",
                      "read -r asked; read -r stat </proc/self/stat; echo \"$asked\"; "
                      "echo \"$stat\""};
    // One end serves as both input and output, as a socket carries both directions.
    spec.input_fd = ends[1];
    spec.output_fd = ends[1];
    spec.own_session = own_session;
    auto child = start_process(spec);
    ::close(ends[1]);
    ASSERT_TRUE(child) << child.error().text();
    const std::string asked = "over the socket\n";
    ASSERT_EQ(::write(ends[0], asked.data(), asked.size()), static_cast<ssize_t>(asked.size()));
    std::string answer;
    char chunk[512];
    // Reads until end of file, which comes only when every copy of the other end is closed. That
    // is why the parent closes its own copy right after the start; otherwise this loop would never
    // finish.
    for (ssize_t got = 0; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
      answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    ASSERT_TRUE((*child)->wait().value().success());
    const std::size_t line_end = answer.find('\n');
    ASSERT_NE(line_end, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(0, line_end + 1), asked);
    const pid_t session = session_in_stat(answer.substr(line_end + 1));
    // The leader of a new session gives the session its own process id; without that the child
    // stays in the session of this test.
    EXPECT_EQ(session, own_session ? (*child)->id() : ::getsid(0)) << answer;
  }
}

TEST(StartProcess, AChildLetGoIsReaped) {
  TempFolder dir;
  ProcessSpec spec;
  spec.program = QN_TEST_CHILD;
  spec.arguments = {(dir / "out").string(), "0"};
  pid_t pid = 0;
  {
    // The child goes out of scope without wait(), so something else has to collect it. Its id is
    // copied out first to look it up afterwards.
    auto child = start_process(spec);
    ASSERT_TRUE(child);
    pid = (*child)->id();
  }
  // Bounded: the reaper collects it as soon as it ends.
  char state = 'R';
  // At most 500 looks 10 ms apart, about five seconds. An ended but uncollected child would stay
  // in state Z and use up the loop.
  for (int i = 0; i < 500 && state != 0; ++i) {
    state = process_state(pid);
    if (state != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state, 0) << "process " << pid << " is still there in state " << state;
}

TEST(StartProcess, RunsTheCheckedFileEvenWhenThePathIsSwapped) {
  TempFolder dir;
  const auto game = dir / "game";
  fs::copy_file(QN_TEST_CHILD, game);
  // The descriptor stays with this file while the rename below gives its name to another one.
  auto checked = open_denying_writers(game);
  ASSERT_TRUE(checked) << checked.error().text();
  // Someone replaces the file after it was checked.
  testsupport::write_file(dir / "evil", "#!/bin/sh\nexit 99\n");
  fs::permissions(dir / "evil", fs::perms::owner_all);
  fs::rename(dir / "evil", game);

  ProcessSpec spec;
  spec.program = game;
  // With a descriptor given, the program is run from it and not from the path. The exit codes tell
  // the two apart: 5 is asked of the real child, 99 would come from the replacement.
  spec.program_fd = checked->fd();
  spec.arguments = {(dir / "out").string(), "5", "x"};
  spec.working_folder = dir.path();
  auto child = start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_EQ((*child)->wait().value().exit_code(), 5);
  EXPECT_TRUE(fs::exists(dir / "out"));
}

TEST(StartProcess, AScriptIsRefusedFromItsDescriptorBeforeAnythingStarts) {
  // Its interpreter would be handed /proc/self/fd/N, closed by the exec:
  // the start would succeed and the script never run.
  TempFolder dir;
  const auto script = dir / "setup.run";
  // The script leaves a marker named after its own path, setup.run.ran, so a start that reports
  // success without running it would be noticed.
  testsupport::write_file(script, "#!/bin/sh\necho ran > \"$0.ran\"\n");
  fs::permissions(script, fs::perms::owner_all);
  auto checked = open_denying_writers(script);
  ASSERT_TRUE(checked) << checked.error().text();
  ProcessSpec spec;
  spec.program = script;
  spec.program_fd = checked->fd();
  auto refused = start_process(spec);
  ASSERT_FALSE(refused);
  // The message names the cause in words instead of a system error text, as the refusal is the
  // launcher's own.
  EXPECT_EQ(refused.error().text(),
            "starting " + script.string() +
                ": a script cannot be started from its checked copy, only a program");

  // By its path, as any program, it runs.
  spec.program_fd = -1;
  auto child = start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_TRUE((*child)->wait().value().success());
  EXPECT_TRUE(fs::exists(dir / "setup.run.ran"));
}

TEST(OpenDenyingWriters, KeepsWritersOutWhileOpen) {
  TempFolder dir;
  const auto exe = dir / "QuennithSetup-0.1.2.exe";
  testsupport::write_file(exe, "installer");
  {
    // A first open only finds out whether leases work here. The block closes it, so that its lease
    // is gone before the writer below opens the file.
    auto probe = open_denying_writers(exe);
    ASSERT_TRUE(probe);
    if (::fcntl(probe->fd(), F_GETLEASE) != F_RDLCK) {
      GTEST_SKIP() << "this file system offers no leases";
    }
  }
  {
    // Someone already writing: refused.
    auto writer = open_file(exe, own_file_for_updating());
    ASSERT_TRUE(writer);
    // The writer is still open at this point, and a read lease cannot be had on a file open for
    // writing. It is closed at the end of the block, which lets the next attempt succeed.
    auto refused = open_denying_writers(exe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().context, "opening " + exe.string());
  }
  auto held = open_denying_writers(exe);
  ASSERT_TRUE(held) << held.error().text();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_NONBLOCK makes an open that conflicts with a lease fail at once with EWOULDBLOCK instead
    // of waiting for the holder. Exit code 0 stands for exactly that refusal.
    const int fd = ::open(exe.c_str(), O_WRONLY | O_NONBLOCK);
    ::_exit(fd < 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The attempted write must not have cost the holder its access or changed the content.
  EXPECT_EQ(held->read_to_end().value(), "installer");
}

TEST(StartProcess, ARunningProgramCannotBeOpenedForWriting) {
  // How the launcher tells that the game is running from its executable.
  TempFolder dir;
  const auto game = dir / "game";
  // A private copy, so that the sleep just started is the one process running this file.
  fs::copy_file("/bin/sleep", game);
  ProcessSpec spec;
  spec.program = game;
  spec.arguments = {"30"};
  auto child = start_process(spec);
  ASSERT_TRUE(child);
  OpenOptions write_only;
  write_only.write = true;
  auto busy = open_file(game, write_only);
  ASSERT_FALSE(busy);
  // The kernel refuses to open a file for writing while it is being executed.
  EXPECT_EQ(busy.error().code, ETXTBSY);
  ::kill((*child)->id(), SIGKILL);
  (void)(*child)->wait();
  // Works only after wait() has returned, since the program's file stays in use until the process
  // has ended.
  EXPECT_TRUE(open_file(game, write_only));
}

TEST(OpenInBrowser, StartsXdgOpenWithTheAddressAsOneArgument) {
  RecordingProcessStarter starter;
  // Spaces, quotes and '&' must arrive unchanged within one argument; no shell takes part that
  // could split the address or act on it.
  ASSERT_TRUE(open_in_browser(starter, "https://quennith.example/pair?code=AB CD&x=\"y\""));
  const auto started = starter.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "xdg-open");
  EXPECT_TRUE(started[0].search_path);
  EXPECT_EQ(started[0].arguments,
            std::vector<std::string>{"https://quennith.example/pair?code=AB CD&x=\"y\""});
  EXPECT_FALSE(started[0].working_folder);

  starter.fail_with(OsError::from_code(ENOENT));
  auto r = open_in_browser(starter, "https://quennith.example/");
  ASSERT_FALSE(r);
  // The injected error has no context, so "starting xdg-open" is added by open_in_browser, while
  // system_text() still gives the bare cause.
  EXPECT_EQ(r.error().text(), "starting xdg-open: No such file or directory (os error 2)");
  EXPECT_EQ(r.error().system_text(), "No such file or directory (os error 2)");
}

TEST(RecordingProcessStarter, HeldExitsWaitUntilReleased) {
  RecordingProcessStarter starter;
  ExitStatus crashed;
  // On Linux a wait status holds the exit code in its second byte, so 3 << 8 = 768 reads back as
  // exit code 3.
  crashed.wait_status = 3 << 8;  // exit(3)
  starter.set_exit_status(crashed);
  starter.hold_exits();
  ProcessSpec spec;
  spec.program = "/games/pre-alpha/builds/7/Quennith";
  auto child = starter.start(spec);
  ASSERT_TRUE(child);
  std::atomic<bool> ended{false};
  // The lambda refers to child and ended on this stack, so the thread must be joined before the
  // test returns.
  Thread watch = spawn_thread("exit-watch", kJobThreadStackBytes, [&] {
    EXPECT_EQ((*child)->wait().value().exit_code(), 3);
    ended = true;
  });
  EXPECT_FALSE(ended);  // still "running": nothing released it
  starter.release_exits();
  // Joining makes sure that the flag has been set before it is read, with no need for a delay.
  watch.join();
  EXPECT_TRUE(ended);

  starter.fail_with(OsError::from_code(EACCES));
  EXPECT_FALSE(starter.start(spec));
  starter.succeed_again();
  EXPECT_TRUE(starter.start(spec));
  // The start made to fail is recorded as well: one held, one failed and one after succeed_again()
  // make three.
  EXPECT_EQ(starter.started().size(), 3u);
}

}  // namespace
}  // namespace platform
