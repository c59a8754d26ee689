// The account flows against a gateway on 127.0.0.1: the restore of a kept
// session at start, sign-in by password, and sign-out everywhere.

#include "launcher/account/account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "fakegateway/answers.h"
#include "fakegateway/fake_gateway.h"
#include "gateway/records.h"
#include "launcher/account/pairing.h"
#include "launcher/account/session_rule.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/top/commands.h"
#include "platform/clock.h"
#include "platform/testsupport/fake_clock.h"
#include "testserver/server.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using testing::CoreFixture;

// The blanks around the display name are deliberate: a view that reads "Aldric" shows that the
// name was trimmed.
fakegateway::Account player() {
  fakegateway::Account account;
  account.account = "acc-1";
  account.email = "player@quennith.example";
  account.password = "demo";
  account.display_name = "  Aldric  ";
  return account;
}

// Manifests point at a port nothing listens on: the refresh that follows
// every flow ends offline without leaving the machine.
fakegateway::Options options() {
  fakegateway::Options o;
  o.download_base = "http://127.0.0.1:9";
  return o;
}

std::shared_ptr<const gateway::Gateway> client_of(const fakegateway::FakeGateway& server) {
  return testing::local_gateway(server.address() + "/");
}

// rfind with position 0 can match only at the start of the line, so this is a prefix test and not
// a search.
bool log_has(const CoreFixture& f, std::string_view prefix) {
  for (const std::string& line : f.log_messages()) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Once what the core started has ended.
void wait_for_log(CoreFixture& f, std::string_view prefix) {
  f.idle();
  // A failed ASSERT here leaves only this helper; the calling test runs on and reports its own
  // failures too.
  ASSERT_TRUE(log_has(f, prefix)) << prefix;
}

// Takes the job flag as app_setup does and hands it to the restore, which must have let it go by
// the time it returns. The call blocks, so tests that hold the gateway's answer run it on a thread
// of its own.
void run_restore(CoreFixture& f) {
  auto busy = f.shared().jobs.take_job_flag();
  ASSERT_TRUE(busy);
  restore_session_thread(f.app(), f.shared(), std::move(*busy));
  EXPECT_FALSE(f.shared().jobs.job_running());
}

// The display name comes first, then the address, then the plain line. Each candidate is trimmed
// before it is judged, so " \t " falls through to the address, and " " with "   " ends at the
// plain line.
TEST(SignedInView, TheNameIsTheDisplayNameElseTheAddressElseNone) {
  struct Case {
    std::optional<std::string> display_name;
    std::optional<std::string> email;
    std::string who;
  };
  const std::string as_aldric = wording::text_with("account_signed_in_as", {{"name", "Aldric"}});
  const std::string as_address =
      wording::text_with("account_signed_in_as", {{"name", "player@quennith.example"}});
  const std::string plain = wording::text("account_signed_in");
  for (const Case& c : {
           Case{"  Aldric  ", "player@quennith.example", as_aldric},
           Case{" \t ", " player@quennith.example ", as_address},
           Case{std::nullopt, "player@quennith.example", as_address},
           Case{" ", std::nullopt, plain},
           Case{std::nullopt, std::nullopt, plain},
           Case{"", "", plain},
           Case{" ", "   ", plain},
       }) {
    SCOPED_TRACE(c.who);
    gateway::Me me;
    me.account = "acc-1";
    me.display_name = c.display_name;
    me.email = c.email;
    EXPECT_EQ(signed_in_account_view(me),
              (AccountView{AccountState::SignedIn, c.who, std::nullopt, ""}));
  }
  // With no answer about the account at all, the view is still a signed-in one, in the plain
  // wording.
  EXPECT_EQ(signed_in_account_view(std::nullopt),
            (AccountView{AccountState::SignedIn, plain, std::nullopt, ""}));
}

TEST(Restore, AKeptSessionTheGatewayKnowsSignsIn) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  CoreFixture f(client_of(server));
  ASSERT_TRUE(f.shared().account.set_session(server.issue_session("acc-1")));
  run_restore(f);
  EXPECT_EQ(f.shared().account.account_view(),
            (AccountView{AccountState::SignedIn,
                         wording::text_with("account_signed_in_as", {{"name", "Aldric"}}),
                         std::nullopt, ""}));
  // Offline, and not the signed-out view, shows that the restore went on to refresh the page once
  // the session was confirmed.
  EXPECT_EQ(f.shared().page.view().state, ViewState::Offline);
  EXPECT_EQ(f.shared().account.channels(),
            (gateway::ChannelList{{"dev", false}, {"pre-alpha", true}, {"test", true}}));
}

// The token is issued and then ended on the gateway only, so the launcher still holds it when the
// restore asks. The refusal must drop the token, show the notice and put the page in its
// signed-out state.
TEST(Restore, ASessionTheGatewayEndedSignsOut) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  CoreFixture f(client_of(server));
  ASSERT_TRUE(f.shared().account.set_session(server.issue_session("acc-1")));
  server.end_sessions("acc-1");
  run_restore(f);
  EXPECT_FALSE(f.shared().account.session_token());
  EXPECT_EQ(
      f.shared().account.account_view(),
      (AccountView{AccountState::SignedOut, "", std::nullopt, wording::text("err_signed_out")}));
  EXPECT_EQ(f.shared().page.view(), signed_out_view());
  // The whole log is compared, so a refresh that ran after the sign-out and logged a failed check
  // would break the test.
  EXPECT_EQ(f.log_messages(), (std::vector<std::string>{"the kept session has ended; signed out"}));
}

// The restore asks with "old" while a newer session takes its place. The scripted 401 would sign
// the player out if it were applied to whatever session is current, so the newer token must
// survive it.
TEST(Restore, ASignInWhileTheGatewayIsAskedIsNotUndone) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  testserver::Script refused;
  refused.status = 401;
  server.script(fakegateway::kMePath, refused);
  CoreFixture f(client_of(server));
  ASSERT_TRUE(f.shared().account.set_session("old"));

  // The hold is set before the thread starts, otherwise the request could be answered before the
  // newer session lands.
  server.hold(fakegateway::kMePath);
  f.shared().jobs.start("restore", [&f] { run_restore(f); });
  // From here the restore's question is known to be under way, so the session changes strictly in
  // the middle of it.
  ASSERT_TRUE(server.wait_until_held(fakegateway::kMePath));
  // A password sign-in lands while the restore waits for its answer.
  const std::string newer = server.issue_session("acc-1");
  ASSERT_TRUE(f.shared().account.set_session(newer));
  server.release(fakegateway::kMePath);
  f.idle();

  EXPECT_EQ(f.shared().account.session_token(), newer);
  // The sign-in ended the old session's question: its refusal, had it come,
  // no longer reached the restore.
  for (const std::string& line : f.log_messages()) {
    EXPECT_EQ(line.find("the kept session has ended"), std::string::npos) << line;
  }
  // set_session alone emits no account view, so an "account" event here could only come from the
  // outdated restore.
  for (const testing::Emitted& e : f.recorder().emitted()) EXPECT_NE(e.event, "account");
}

// The restore's answer arrives after a password sign-in has shown its own
// account: neither a known session's name nor the plain signed-in line may
// cover it.
TEST(Restore, ASlowAnswerDoesNotCoverANewerSignIn) {
  struct Case {
    const char* name;
    int status;
  };
  // The two answers would spoil the view in different ways: 200 would put the name "Old" over the
  // newer one, and 503 would bring the plain signed-in line of a gateway that cannot say who it
  // is.
  for (const Case& c : {Case{"known", 200}, Case{"gateway busy", 503}}) {
    SCOPED_TRACE(c.name);
    fakegateway::FakeGateway server(options());
    server.add_account(player());
    testserver::Script slow;
    slow.status = c.status;
    slow.body = R"({"account":"acc-0","email":"old@quennith.example","display_name":"Old",)"
                R"("house":null})";
    server.script(fakegateway::kMePath, slow);
    CoreFixture f(client_of(server));
    ASSERT_TRUE(f.shared().account.set_session("old"));

    server.hold(fakegateway::kMePath);
    f.shared().jobs.start("restore", [&f] { run_restore(f); });
    ASSERT_TRUE(server.wait_until_held(fakegateway::kMePath));
    const AccountView newer{AccountState::SignedIn, "Signed in as Aldric", std::nullopt, ""};
    const std::string token = server.issue_session("acc-1");
    ASSERT_TRUE(f.shared().account.set_session(token));
    // This is the one account event the test allows; the list compared at the end must hold it and
    // nothing else.
    set_account(f.app(), f.shared().account, newer);
    server.release(fakegateway::kMePath);
    f.idle();

    EXPECT_EQ(f.shared().account.account_view(), newer);
    EXPECT_EQ(f.shared().account.session_token(), token);
    // The only account view is the newer sign-in's.
    std::vector<std::string> accounts;
    for (const testing::Emitted& e : f.recorder().emitted()) {
      if (e.event == "account") accounts.push_back(e.payload);
    }
    EXPECT_EQ(accounts, std::vector<std::string>{account_json(newer)});
  }
}

// No answer is not a refusal: the token stays and the view is the plain signed-in one, because no
// name could be fetched. Compare the 401-like ending of a session the gateway has closed, which
// does sign out.
TEST(Restore, AnUnreachableGatewayKeepsThePlayerSignedIn) {
  CoreFixture f(testing::local_gateway("http://127.0.0.1:9/"));
  ASSERT_TRUE(f.shared().account.set_session("kept"));
  run_restore(f);
  EXPECT_EQ(f.shared().account.session_token(), "kept");
  EXPECT_EQ(f.shared().account.account_view(), signed_in_account_view(std::nullopt));
  // Only the first line and its prefix are checked, since the reason follows the colon and later
  // steps may log more.
  EXPECT_EQ(f.log_messages().front().rfind("who is signed in: the gateway did not answer: ", 0),
            0u);
}

// Runs the whole command path, from the JSON arguments to the refresh. The address is sent with
// blanks around it and must still match the account. The reply comes back as null without the
// outcome, which shows up later in the view and the log.
TEST(PasswordSignIn, AGrantedSessionIsKeptAndTheStateRefreshed) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  CoreFixture f(client_of(server));
  auto reply = invoke_handler(f.app(), f.st(), "sign_in",
                              R"({"email":" player@quennith.example ","password":"demo"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, CommandReply::null());
  // The failed check is logged by the refresh, so waiting for it proves that the sign-in led on to
  // one.
  wait_for_log(f, "check pre-alpha failed: ");
  EXPECT_TRUE(f.shared().account.session_token());
  EXPECT_EQ(f.shared().account.account_view().state, AccountState::SignedIn);
  EXPECT_EQ(f.log_messages().front(), "signed in");
  // The password never reaches the log.
  for (const std::string& line : f.log_messages()) EXPECT_EQ(line.find("demo"), std::string::npos);
  // The first event must be the working view, so the player sees the press take effect before the
  // gateway has answered.
  EXPECT_EQ(f.recorder().emitted().front(),
            (testing::Emitted{"account",
                              account_json(AccountView{AccountState::SigningIn, "", std::nullopt,
                                                       wording::text("signin_working")})}));
}

// The thread's function is called directly, so it has finished when the checks run and no waiting
// is needed. A wrong password leaves no session behind, and the exact log shows that no refresh
// followed.
TEST(PasswordSignIn, AWrongPasswordIsWorded) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  CoreFixture f(client_of(server));
  password_sign_in_thread(f.app(), f.shared(), session_work(f.shared()), "player@quennith.example",
                          "wrong");
  EXPECT_EQ(f.shared().account.account_view(),
            (AccountView{AccountState::SignedOut, "", std::nullopt,
                         wording::text("err_wrong_password")}));
  EXPECT_EQ(f.log_messages(),
            (std::vector<std::string>{"sign-in by password: the email and password do not match"}));
  EXPECT_FALSE(f.shared().account.session_token());
}

// Both ends are checked: the gateway no longer accepts the token, and the launcher no longer keeps
// it. The view equals a default AccountView, so this sign-out, which the player asked for, leaves
// no notice.
TEST(SignOutEverywhere, TheGatewayEndsTheSessionAndThePlayerIsSignedOut) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  CoreFixture f(client_of(server));
  const std::string token = server.issue_session("acc-1");
  ASSERT_TRUE(f.shared().account.set_session(token));
  sign_out_everywhere_thread(f.app(), f.shared());
  EXPECT_FALSE(server.session_valid(token));
  EXPECT_FALSE(f.shared().account.session_token());
  EXPECT_EQ(f.shared().account.account_view(), AccountView{});
  EXPECT_EQ(f.shared().page.view(), signed_out_view());
  EXPECT_EQ(f.log_messages(), (std::vector<std::string>{"signed out everywhere"}));
}

// Pressed while no account is signed in (a Settings screen drawn before a
// sign-out), nothing is asked and nothing shown. Signed in, the account
// says at once that every session ends, stays so while the gateway is
// asked (a second press asks nothing more), and then shows how it ended.
TEST(SignOutEverywhere, OnlyASignedInAccountIsAskedForAndSaysSoUntilTheAnswer) {
  struct Case {
    const char* name = "";
    std::optional<testserver::Script> answer;
    AccountView after;
  };
  const AccountView signed_in{AccountState::SignedIn, "Signed in as Aldric", std::nullopt, ""};
  AccountView refused = signed_in;
  refused.message = wording::text("err_sign_out_everywhere");
  // Without a script the fake gateway answers the logout itself and the account ends signed out.
  // With the 503 the view returns to the signed-in one, name included, plus the failure message.
  for (const Case& c : {Case{"ended", std::nullopt, AccountView{}},
                        Case{"refused", fakegateway::answers::unavailable_503(), refused}}) {
    SCOPED_TRACE(c.name);
    fakegateway::FakeGateway server(options());
    server.add_account(player());
    if (c.answer) server.script(fakegateway::kLogoutPath, *c.answer);
    CoreFixture f(client_of(server));
    EXPECT_EQ(run(f, "sign_out_everywhere"), CommandReply::null());
    // Waiting first gives a wrongly started job time to emit or ask something; otherwise the two
    // checks for nothing could pass too early.
    f.idle();
    EXPECT_TRUE(f.recorder().emitted().empty());
    EXPECT_EQ(server.requests(fakegateway::kLogoutPath), 0u);

    ASSERT_TRUE(f.shared().account.set_session(server.issue_session("acc-1")));
    set_account(f.app(), f.shared().account, signed_in);
    // Holding the logout keeps the account in its signing-out state long enough to look at it and
    // to press again.
    server.hold(fakegateway::kLogoutPath);
    EXPECT_EQ(run(f, "sign_out_everywhere"), CommandReply::null());
    AccountView asked = signed_in;
    asked.state = AccountState::SigningOut;
    asked.message = wording::text("account_signing_out_everywhere");
    // Nothing is waited for between the press and this check, so the state must already have
    // changed when the command returns.
    EXPECT_EQ(f.shared().account.account_view(), asked);
    EXPECT_EQ(f.recorder().emitted().back().payload, account_json(asked));
    EXPECT_EQ(run(f, "sign_out_everywhere"), CommandReply::null());
    ASSERT_TRUE(server.wait_until_held(fakegateway::kLogoutPath));
    server.release(fakegateway::kLogoutPath);
    f.idle();
    EXPECT_EQ(f.shared().account.account_view(), c.after);
    // The command ran three times, once signed out and twice signed in, and only the second may
    // have reached the gateway.
    EXPECT_EQ(server.requests(fakegateway::kLogoutPath), 1u);
  }
}

// The logout fails after the player signed out here, or in again, while it
// was under way: the sessions elsewhere are still open, and the account
// view, whatever it has become, says so.
TEST(SignOutEverywhere, AFailureIsToldAfterTheSessionChanged) {
  struct Case {
    const char* name;
    bool signs_in_again;
  };
  for (const Case& c : {Case{"signed out here", false}, Case{"signed in again", true}}) {
    SCOPED_TRACE(c.name);
    fakegateway::FakeGateway server(options());
    server.add_account(player());
    testserver::Script busy = fakegateway::answers::unavailable_503();
    server.script(fakegateway::kLogoutPath, busy);
    CoreFixture f(client_of(server));
    ASSERT_TRUE(f.shared().account.set_session(server.issue_session("acc-1")));
    set_account(f.app(), f.shared().account, signed_in_account_view(std::nullopt));

    server.hold(fakegateway::kLogoutPath);
    // The logout runs on its own thread because the held answer blocks it while the test changes
    // the session.
    f.shared().jobs.start("sign-out-all",
                          [&f] { sign_out_everywhere_thread(f.app(), f.shared()); });
    ASSERT_TRUE(server.wait_until_held(fakegateway::kLogoutPath));
    // Signs out on this machine only, with an empty notice, while the logout is still waiting. The
    // launcher's session is gone, but the request already sent goes on.
    sign_out_with_notice(f.app(), f.shared().account, f.shared().core.data_dir, "");
    AccountView meanwhile = AccountView{};
    if (c.signs_in_again) {
      ASSERT_TRUE(f.shared().account.set_session(server.issue_session("acc-1")));
      meanwhile = AccountView{AccountState::SignedIn, "Signed in as Aldric", std::nullopt, ""};
      set_account(f.app(), f.shared().account, meanwhile);
    }
    server.release(fakegateway::kLogoutPath);
    f.idle();

    // The failure may add its message and nothing else: state and name stay those of the session
    // change that came in between.
    AccountView told = meanwhile;
    told.message = wording::text("err_sign_out_everywhere");
    EXPECT_EQ(f.shared().account.account_view(), told);
    EXPECT_TRUE(log_has(f, "sign out everywhere: "));
    // Whether a token is left depends only on the second sign-in; the late failure neither removes
    // nor restores one.
    EXPECT_EQ(f.shared().account.session_token().has_value(), c.signs_in_again);
  }
}

// Two polls are put off and the third is granted. The clock has slept 9 seconds by then, so there
// are three waits of 3 seconds, one before each poll.
TEST(Pairing, AConfirmedCodeSignsIn) {
  fakegateway::Options o = options();
  o.polls_before_grant = 2;
  fakegateway::FakeGateway server(o);
  server.add_account(player());
  CoreFixture f(client_of(server));
  platform::FakeClock clock;
  // Attempt 0 is the current one in a fresh account, where begin_pairing has not been called; its
  // first call returns 1.
  pairing_thread(f.app(), f.shared(), session_work(f.shared()), 0, clock);
  wait_for_log(f, "check pre-alpha failed: ");
  EXPECT_EQ(server.requests(fakegateway::kPairPollPath), 3u);
  EXPECT_EQ(clock.slept(), std::chrono::seconds(9));
  EXPECT_EQ(f.shared().account.account_view().state, AccountState::SignedIn);
  EXPECT_TRUE(f.shared().account.session_token());
  EXPECT_FALSE(f.shared().account.pairing_page());
  const auto emitted = f.recorder().emitted();
  ASSERT_FALSE(emitted.empty());
  const std::string& pairing = emitted.front().payload;
  // Stops at the opening quote of the code, whose value the test leaves open.
  EXPECT_EQ(pairing.rfind(R"({"state":"pairing","who":"","code":")", 0), 0u) << pairing;
}

// An attempt that has been replaced must stop before its first poll and leave the view alone,
// because the view now belongs to the newer attempt. That is why the state is still Pairing at the
// end.
TEST(Pairing, ANewerAttemptEndsThisOneWithoutAWord) {
  fakegateway::FakeGateway server(options());
  server.add_account(player());
  CoreFixture f(client_of(server));
  // The hook runs inside the emit that shows the code, so the newer attempt begins at exactly that
  // point without a second thread.
  f.recorder().on_emit = [&f](const testing::Emitted&) { f.shared().account.begin_pairing(); };
  platform::FakeClock clock;
  pairing_thread(f.app(), f.shared(), session_work(f.shared()), 0, clock);
  EXPECT_EQ(server.requests(fakegateway::kPairPollPath), 0u);
  EXPECT_EQ(f.recorder().emitted().size(), 1u);
  EXPECT_EQ(f.shared().account.account_view().state, AccountState::Pairing);
}

// The grant is 1000 polls away, so the 10 seconds run out first. With 3 seconds between polls,
// three fall at 3, 6 and 9 seconds; the wait begun at 9 is still within the limit and leads to a
// fourth.
TEST(Pairing, AnUnconfirmedCodeExpires) {
  fakegateway::Options o = options();
  o.polls_before_grant = 1000;
  o.pairing_expires_in = 10;
  fakegateway::FakeGateway server(o);
  server.add_account(player());
  CoreFixture f(client_of(server));
  platform::FakeClock clock;
  pairing_thread(f.app(), f.shared(), session_work(f.shared()), 0, clock);
  EXPECT_EQ(f.shared().account.account_view(),
            (AccountView{AccountState::SignedOut, "", std::nullopt,
                         wording::text("err_pairing_expired")}));
  EXPECT_EQ(server.requests(fakegateway::kPairPollPath), 4u);
  EXPECT_FALSE(f.shared().account.session_token());
}

// The player cancels while the gateway is slow to hand out a code: its
// answer, a code or a failure, arrives for an attempt that no longer
// exists and must change nothing.
TEST(Pairing, ACancelDuringASlowStartKeepsTheCancelledView) {
  struct Case {
    const char* name;
    int status;
    const char* body;
  };
  // The success carries a code that could be shown, the failure an error that could be worded and
  // logged. Either would be visible if the cancelled attempt still acted on its answer.
  for (const Case& c :
       {Case{"a code", 200, R"({"user_code":"QN-1","device_code":"d-1","expires_in":600})"},
        Case{"a failure", 503, "{}"}}) {
    SCOPED_TRACE(c.name);
    fakegateway::FakeGateway server(options());
    server.add_account(player());
    testserver::Script slow;
    slow.status = c.status;
    slow.body = c.body;
    server.script(fakegateway::kPairStartPath, slow);
    CoreFixture f(client_of(server));
    // Begins the attempt by hand and checks its number, since the thread below is told that it
    // works for attempt 1.
    ASSERT_EQ(f.shared().account.begin_pairing(), 1u);

    platform::FakeClock clock;
    server.hold(fakegateway::kPairStartPath);
    f.shared().jobs.start("pairing", [&f, &clock] {
      pairing_thread(f.app(), f.shared(), session_work(f.shared()), 1, clock);
    });
    ASSERT_TRUE(server.wait_until_held(fakegateway::kPairStartPath));
    // The cancel goes through the command, as a press on the page would, while the start request
    // is held.
    ASSERT_TRUE(invoke_handler(f.app(), f.st(), "cancel_sign_in", "{}"));
    server.release(fakegateway::kPairStartPath);
    f.idle();

    EXPECT_EQ(f.shared().account.account_view(), AccountView{});
    EXPECT_FALSE(f.shared().account.pairing_page());
    EXPECT_EQ(server.requests(fakegateway::kPairPollPath), 0u);
    // The streamed front() is evaluated only when the check fails, so it never touches an empty
    // list.
    EXPECT_TRUE(f.log_messages().empty()) << f.log_messages().front();
    const auto emitted = f.recorder().emitted();
    ASSERT_EQ(emitted.size(), 1u);
    // The single event is the cancel's own view; the late answer adds none.
    EXPECT_EQ(emitted.front().payload, account_json(AccountView{}));
  }
}

// The gateway's seconds are unsigned; the longest pairing is an hour
// whatever it says, and a value too large for signed seconds must not end
// the pairing before its first poll.
TEST(Pairing, AnEndlessCodeLivesAnHour) {
  // Converted to signed 64-bit seconds, UINT64_MAX would become -1 and the code would count as
  // expired at once. The limit of an hour has to be applied before such a conversion.
  fakegateway::Options o = options();
  o.polls_before_grant = 100000;
  o.pairing_expires_in = UINT64_MAX;
  fakegateway::FakeGateway server(o);
  server.add_account(player());
  CoreFixture f(client_of(server));
  platform::FakeClock clock;
  pairing_thread(f.app(), f.shared(), session_work(f.shared()), 0, clock);
  EXPECT_EQ(f.shared().account.account_view(),
            (AccountView{AccountState::SignedOut, "", std::nullopt,
                         wording::text("err_pairing_expired")}));
  // One hour at a poll every 3 seconds is 3600 / 3 = 1200 polls, far below the 100000 that would
  // bring a grant.
  EXPECT_EQ(server.requests(fakegateway::kPairPollPath), 1200u);
  EXPECT_EQ(clock.slept(), std::chrono::seconds(3600));
}

// "DESK-01 (home)" loses its blank and brackets but keeps the hyphen, and a long name is cut to 32
// characters. When nothing usable is left, the plain label stands in, as it does for no name.
TEST(Pairing, TheLabelKeepsOnlyPlainCharacters) {
  EXPECT_EQ(pairing_label(std::nullopt), wording::text("pairing_label_plain"));
  EXPECT_EQ(pairing_label("  ...  "), wording::text("pairing_label_plain"));
  EXPECT_EQ(pairing_label("DESK-01 (home)"),
            wording::text_with("pairing_label", {{"computer", "DESK-01home"}}));
  EXPECT_EQ(pairing_label(std::string(40, 'a') + "_b"),
            wording::text_with("pairing_label", {{"computer", std::string(32, 'a')}}));
  // One byte that is not valid UTF-8 discards the whole name; the label is not built from the
  // readable "bad".
  EXPECT_EQ(pairing_label("bad\xff"), wording::text("pairing_label_plain"));
}

}  // namespace
}  // namespace launcher
