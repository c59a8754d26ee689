/*
 * Checks the wording table the program carries against the key list, the fixed texts and the JSON
 * source it was built from. The tests reach the carried table through wording::table() or
 * wording::text(), so the first one to run loads it and the others share that unchanging copy. The
 * last test goes the other way: it reads the source from disk through read_table and
 * with_site_named, lays the overlay over it, and expects the same table. A new key therefore has
 * to be entered both in the JSON source and in kNamedKeys, and a new placeholder in
 * kPlaceholderNames.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "site/site.h"
#include "wording/table.h"
#include "wording/table_reader.h"
#include "wording/wording.h"

namespace {

// Every key that the launcher's code and its page look up.
const char* const kNamedKeys[] = {
    "app_title",
    "brand_sub",
    "action_play",
    "action_install",
    "action_update",
    "action_playing",
    "action_retry",
    "action_wait",
    "action_stop",
    "action_settings",
    "action_back",
    "action_repair",
    "state_checking",
    "state_preparing",
    "state_downloading",
    "state_downloading_rate",
    "state_verifying",
    "state_switching",
    "state_ready",
    "state_playing",
    "state_needs_install",
    "state_needs_update",
    "state_moved_back",
    "state_offline",
    "state_offline_playable",
    "state_launcher_old",
    "state_cancelled",
    "err_refused",
    "err_malformed",
    "err_wrong_channel",
    "err_stale",
    "err_expired",
    "err_damaged",
    "err_incomplete",
    "err_extra_files",
    "err_not_local",
    "err_space",
    "err_busy",
    "err_not_installed",
    "err_no_previous",
    "err_folder",
    "err_launch",
    "settings_title",
    "settings_folder",
    "settings_folder_hint",
    "settings_folder_default",
    "settings_save",
    "settings_saved",
    "settings_folder_bad",
    "settings_folder_network",
    "settings_folder_relative",
    "settings_channel",
    "settings_channel_pre_alpha",
    "settings_channel_test",
    "settings_channel_dev",
    "settings_repair",
    "settings_repair_hint",
    "settings_rollback",
    "settings_rollback_hint",
    "settings_about",
    "settings_about_dev",
    "unit_b",
    "unit_kb",
    "unit_mb",
    "unit_gb",
    "unit_rate",
    "eta_seconds",
    "eta_minutes",
    "eta_hours",
    "action_sign_in",
    "action_apply",
    "state_signed_out",
    "state_no_access",
    "state_needs_email",
    "state_starting",
    "err_signed_out",
    "err_wrong_password",
    "err_password_closed",
    "err_email_missing",
    "err_rate_limited",
    "err_gateway_busy",
    "err_gateway_offline",
    "err_gateway_bad",
    "err_pairing_expired",
    "err_store",
    "signin_title",
    "signin_email",
    "signin_password",
    "signin_submit",
    "signin_or",
    "signin_browser",
    "signin_browser_hint",
    "signin_create",
    "signin_working",
    "pairing_title",
    "pairing_hint",
    "pairing_open",
    "pairing_cancel",
    "pairing_label",
    "pairing_label_plain",
    "account_signed_in",
    "account_signed_in_as",
    "account_no_gateway",
    "account_sign_out",
    "account_sign_out_everywhere",
    "account_sign_out_everywhere_hint",
    "account_signing_out_everywhere",
    "account_signed_out_everywhere",
    "world_date",
    "world_houses",
    "world_houses_one",
    "world_throne",
    "world_paused",
    "world_maintenance",
    "world_offline",
    "settings_channel_hint",
    "settings_channel_closed",
    "settings_channel_no_place",
    "err_sign_out_everywhere",
    "err_store_clear",
    "err_foreign_host",
    "settings_about_gateway",
    "state_launcher_update",
    "action_update_launcher",
    "update_downloading",
    "update_ready",
    "update_scheduled",
    "update_install_now",
    "update_install_on_start",
    "update_notes",
    "update_refused",
    "update_malformed",
    "update_stale",
    "update_foreign",
    "update_damaged",
    "update_io",
    "update_failed",
    "update_close_game",
    "update_wait",
    "settings_launcher_updates",
    "settings_update_none",
    "settings_update_check",
    "settings_update_checking",
    "news_title",
    "news_none",
    "prereq_webview2",
    "prereq_vc_runtime",
    "prereq_present",
    "prereq_present_plain",
    "prereq_missing",
    "prereq_old",
    "prereq_get",
    "prereq_notice_vc_runtime",
    "settings_computer",
    "settings_computer_hint",
    "settings_bandwidth",
    "settings_bandwidth_none",
    "settings_bandwidth_hint",
    "settings_close_on_play",
    "settings_run_at_sign_in",
    "settings_crash_reports",
    "settings_crash_reports_hint",
    "settings_option_failed",
    "crash_offer",
    "crash_send",
    "crash_dismiss",
    "crash_sending",
    "crash_sent",
    "crash_failed",
    // The launcher's own, beside the table above: a job's install worker
    // that cannot be used, and one that ended before it answered.
    "err_worker_unusable",
    "err_worker_lost",
    // A job or check that the player stopped, until it has ended.
    "state_stopping",
    // A feed read that holds no items, where the news would stand.
    "news_empty",
};

// Texts that the launcher's own behaviour depends on, byte for byte.
const std::pair<const char*, const char*> kFixedTexts[] = {
    {"state_downloading", "Downloading {done} of {total}"},
    {"state_downloading_rate", "Downloading {done} of {total} · {rate} · about {eta} left"},
    {"state_verifying", "Checking every file · {done} of {total}"},
    {"state_ready", "Ready to play · version {version}"},
    {"state_needs_install", "Not installed yet · {size} to download"},
    {"state_needs_update", "A new version is ready · {size} to download"},
    {"state_moved_back", "Version {version} is the one to play again · {size} to download"},
    {"state_offline_playable",
     "The download server is not answering just now. Version {version} is installed and can be "
     "played."},
    {"err_space", "There is not enough room on the disk: {needed} needed, {available} free."},
    {"settings_about", "Launcher {version} · an early build for testers"},
    {"settings_about_dev",
     "Launcher {version} · a development launcher: it also trusts the development key"},
    {"unit_b", "{n} B"},
    {"unit_kb", "{n} KB"},
    {"unit_mb", "{n} MB"},
    {"unit_gb", "{n} GB"},
    {"unit_rate", "{size}/s"},
    {"eta_seconds", "{n} s"},
    {"eta_minutes", "{n} min"},
    {"eta_hours", "{h} h {m} min"},
    {"pairing_label", "Quennith launcher on {computer}"},
    {"account_signed_in_as", "Signed in as {name}"},
    {"world_date", "Year {year}, day {day}"},
    {"world_houses", "{n} houses"},
    {"world_throne", "the Throne: {house}"},
    {"world_maintenance", "maintenance {when}"},
    {"settings_about_gateway", "gateway {gateway}"},
    {"state_launcher_update",
     "This version needs launcher {version}, which is ready. Update the launcher to play."},
    {"update_downloading", "Downloading launcher {version} · {done} of {total}"},
    {"update_ready", "Launcher {version} is ready to install."},
    {"update_scheduled", "Launcher {version} will be installed the next time the launcher starts."},
    {"prereq_present", "Installed · {version}"},
    {"prereq_old", "Too old · {version}"},
    {"prereq_missing", "Not found"},
    {"crash_offer", "Quennith closed unexpectedly. Send the logs from that run to help fix it?"},
    {"crash_send", "Send"},
    {"crash_dismiss", "Not now"},
    {"crash_sending", "Sending…"},
    {"crash_sent", "Thank you: the report was sent."},
    {"crash_failed", "The report could not be sent just now."},
    {"app_title", "Quennith"},
    {"err_busy", "Another launcher window is changing this install."},
    {"err_email_missing", "Enter your email address and your password."},
    {"settings_folder_bad", "That folder cannot be used. Choose another one."},
    {"settings_folder_network",
     "That folder is on a network drive. Choose a folder on this computer."},
    // The Linux meaning of the text's example, a Windows path (D:\\Games\\Quennith).
    {"settings_folder_relative", "Choose a full path, such as /home/you/Games/Quennith."},
    {"settings_channel_closed", "This account does not have a place on that channel."},
    {"settings_option_failed", "That setting could not be saved."},
    {"settings_bandwidth_none", "No limit"},
    {"signin_working", "Signing in…"},
    {"pairing_label_plain", "Quennith launcher"},
    {"state_checking", "Looking for the newest build…"},
    {"state_cancelled", "Stopped. The download picks up where it left off."},
    {"world_houses_one", "1 house"},
};

// "site" is left out on purpose: with_site_named has already replaced it by the time a table is
// loaded, so a "{site}" still standing in a text counts as an unknown placeholder.
const std::set<std::string> kPlaceholderNames = {
    "done", "total", "rate",     "eta",  "version", "size", "needed", "available", "n",
    "h",    "m",     "computer", "name", "year",    "day",  "house",  "when",      "gateway"};

// A file that cannot be opened yields an empty string rather than an error, so callers have to
// treat empty as unreadable.
std::string read_file(const char* path) {
  // Binary mode keeps line ends as they are on disk; text mode would turn "\r\n" into "\n" on
  // Windows and hide it from the line checks below.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_source_file() {
  return read_file(QN_WORDING_JSON);
}

// The texts this build puts in the place of the file's own (none unless the
// build names an overlay, as the demo's does).
wording::WordingTable overlay() {
  // Both paths are string literals supplied by the build as macros; an empty one here means there
  // is no overlay.
  const std::string path = QN_WORDING_OVERLAY_JSON;
  if (path.empty()) return {};
  // An unreadable overlay arrives as empty text, which is not a JSON object, so it fails here just
  // as a malformed one does.
  auto read = wording::read_table(read_file(path.c_str()));
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns a table.
  EXPECT_TRUE(read) << path;
  // The site is filled in just as it is for the loaded table, so the results can be compared byte
  // for byte. A failed read gives an empty table and lets the caller carry on, with the failure
  // already recorded.
  return read ? wording::with_site_named(*read) : wording::WordingTable{};
}

// Compares the two key sets in both directions: a listed key missing from the table fails in the
// first loop, a table key missing from the list in the second.
TEST(EnJson, EveryNamedKeyIsPresentAndNothingElse) {
  const auto& table = wording::table();
  std::set<std::string> named;
  for (const char* key : kNamedKeys) {
    named.insert(key);
    // Asks the table itself, since wording::text() answers a missing key with the key and would
    // not show the gap.
    EXPECT_TRUE(table.count(key)) << key;
  }
  for (const auto& [key, text] : table) {
    EXPECT_TRUE(named.count(key)) << "unexpected key " << key;
  }
}

// Overlaid keys get no exception here, so an overlay has to leave each key of kFixedTexts with its
// listed text.
TEST(EnJson, FixedTextsStandAsGiven) {
  for (const auto& [key, expected] : kFixedTexts) {
    EXPECT_EQ(wording::text(key), expected) << key;
  }
}

TEST(EnJson, TheSiteIsNamedByTheBuiltInHost) {
  const std::string host(site::host());
  // These texts send the player to the site, so each must hold the host with a space before it. A
  // missing key fails too, because text() then returns only the key.
  for (const char* key :
       {"state_launcher_old", "signin_browser_hint", "pairing_hint", "update_failed"}) {
    // An overlay may word these texts without naming the site, so a key it replaces is passed
    // over.
    if (overlay().contains(key)) continue;
    EXPECT_NE(wording::text(key).find(" " + host), std::string::npos) << key;
  }
  // No exception for the overlay here: whichever source a text came from, its "{site}" must have
  // been filled.
  for (const auto& [key, text] : wording::table()) {
    EXPECT_EQ(text.find("{site}"), std::string::npos) << key;
  }
}

// Lower case words joined by single underscores.
bool is_key_form(const std::string& key) {
  // Refuses the empty key first, which also makes the front() and back() calls valid.
  if (key.empty() || key.front() == '_' || key.back() == '_') return false;
  // Holds the character before the current one, to catch doubled underscores: "unit__kb" fails at
  // its second underscore, while "unit_kb" passes. Zero matches no allowed character, so the first
  // one is judged alone.
  char previous = 0;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok || (c == '_' && previous == '_')) return false;
    previous = c;
  }
  // The loop accepts digits anywhere, so this last check keeps them from the front:
  // "prereq_webview2" passes, "2_keys" does not.
  return key.front() >= 'a' && key.front() <= 'z';
}

TEST(EnJson, KeysAndPlaceholdersHaveTheirForm) {
  for (const auto& [key, text] : wording::table()) {
    EXPECT_TRUE(is_key_form(key)) << key;
    // An empty text counts as found, so the fallback to the key would not apply and the label
    // would be blank.
    EXPECT_FALSE(text.empty()) << key;
    // Visits each opening brace in turn. In "{h} h {m} min" the first is at 0 and closes at 2,
    // giving "h"; the next is at 6 and closes at 8, giving "m".
    for (std::size_t open = text.find('{'); open != std::string::npos;
         open = text.find('{', open + 1)) {
      const std::size_t close = text.find('}', open);
      // Fatal, because without a closing brace the length taken below would be meaningless.
      ASSERT_NE(close, std::string::npos) << key << ": " << text;
      const std::string name = text.substr(open + 1, close - open - 1);
      // Also catches "{}" and nested braces: "{a{n}" yields the name "a{n", which is not in the
      // set.
      EXPECT_TRUE(kPlaceholderNames.count(name)) << key << ": " << text;
    }
  }
}

TEST(EnJson, SourceFileIsPrettyFlatAndWithoutRepeatedKeys) {
  const std::string source = read_source_file();
  // Must stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(source.empty()) << "cannot read " QN_WORDING_JSON;
  EXPECT_EQ(source.back(), '\n');

  // The program carries exactly the file on disk, and the overlay's texts
  // in the place of their keys' own.
  auto parsed = wording::read_table(source);
  // Fatal as well, because the parsed table is dereferenced next.
  ASSERT_TRUE(parsed) << parsed.error();
  wording::WordingTable carried = wording::with_site_named(*parsed);
  // Runs after the site is filled in, as overlay() returns texts that already name it. Assignment
  // replaces the source's text, where emplace would keep it.
  for (auto& [key, text] : overlay()) carried[key] = text;
  EXPECT_EQ(carried, wording::table());

  // Two members with one key would silently drop a text; every member has a
  // line of its own, indented by two spaces, so count the keys line by line.
  std::istringstream lines(source);
  std::string line;
  std::set<std::string> seen;
  std::size_t members = 0;
  while (std::getline(lines, line)) {
    // Only the outer braces may stand on a line without a member. A blank line, or one ending in
    // "\r", goes on to the checks below and fails them.
    if (line == "{" || line == "}") continue;
    // With a start position of 0, rfind can match only at the beginning of the line, so this is a
    // prefix test.
    ASSERT_EQ(line.rfind("  \"", 0), 0u) << line;
    // The search starts at 3, past the two spaces and the opening quote. For a line starting with
    // "unit_b" so indented, the key fills positions 3 to 8, key_end is 9, and substr(3, 6) gives
    // "unit_b".
    const std::size_t key_end = line.find("\": \"", 3);
    ASSERT_NE(key_end, std::string::npos) << line;
    const std::string key = line.substr(3, key_end - 3);
    EXPECT_TRUE(seen.insert(key).second) << "repeated key " << key;
    ++members;
  }
  // Two members sharing a line would be counted once and leave the count short. It also means an
  // overlay may only reword keys of the source: an added key would make the table larger than the
  // count.
  EXPECT_EQ(members, wording::table().size());
}

}  // namespace
