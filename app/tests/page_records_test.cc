// The page's copies of the core's records, held against what the core
// writes: the typedefs of ui/main.js and the shell host's fixed payloads
// are written by hand, so a member added on one side only fails here, named.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "fixed_payloads.h"
#include "launcher/page/payloads.h"
#include "page_script.h"
#include "testsupport/temp_folder.h"

namespace launcher {
namespace {

using Json = nlohmann::ordered_json;
using testing::CoreFixture;
using testing::PageArm;
using testing::PageRecord;
using testing::PageType;
using testing::run;

// What the core writes for one query, with the typedef the page reads it as.
struct Written {
  // One string serves three uses: run() takes it as the query, the shell host's fixed payload is
  // looked up by it, and the problems name it.
  std::string command;
  std::string record;
  std::vector<std::pair<std::string, std::string>> samples;  // where, JSON
};

// Each record with every optional member absent and present, and every list
// with an element, from its writer; then the query's own reply, so the
// query and the typedef are known to belong together.
std::vector<Written> core_records() {
  // Each filled record is written beside a default-built one, since compare() wants every kind a
  // typedef allows to turn up in some sample. A new optional member has to be filled here too, or
  // its value counts as never written unless a reply happens to carry it.
  View view;
  view.progress = 0.5;
  AccountView account;
  account.code = "WXYZ";
  UpdateView update;
  update.progress = 0.25;
  const ComputerView computer{{PrereqItem{Prerequisite::WebView2, "Web view", "Not found", false}},
                              "Get the web view",
                              Prerequisite::WebView2};
  std::vector<Written> out = {
      {"view", "View", {{"view_json", view_json(View{})}, {"view_json", view_json(view)}}},
      {"account",
       "AccountView",
       {{"account_json", account_json(AccountView{})}, {"account_json", account_json(account)}}},
      {"world", "WorldView", {{"world_json", world_json(WorldView{})}}},
      {"update",
       "UpdateView",
       {{"update_json", update_json(UpdateView{})}, {"update_json", update_json(update)}}},
      {"news",
       "NewsView",
       {{"news_json", news_json(NewsView{})},
        {"news_json", news_json(NewsView{{NewsItem{"One", "2025-01-02", "first", true}}, ""})}}},
      {"computer",
       "ComputerView",
       {{"computer_json", computer_json(ComputerView{})},
        {"computer_json", computer_json(computer)}}},
      {"crash", "CrashView", {{"crash_json", crash_json(CrashView{})}}},
      {"settings", "Settings", {}},
  };
  {
    // The block ends this fixture before the one with a gateway is built. Settings gets its first
    // sample here, as its list above is empty.
    CoreFixture f;
    for (Written& w : out) w.samples.emplace_back(w.command + " reply", run(f, w.command).text);
  }
  // Signed in with a gateway: the one it names and the channels it opened.
  CoreFixture f(testing::local_gateway("http://127.0.0.1:9/"));
  EXPECT_TRUE(f.shared().account.set_session("token"));
  f.shared().account.keep_channels({{"pre-alpha", true}, {"test", false}});
  // This relies on settings being the last entry of the list; an entry added after it would
  // receive this reply as a sample of its own record.
  out.back().samples.emplace_back("settings reply with a gateway", run(f, "settings").text);
  return out;
}

// A script that cannot be read is recorded as a failure and comes back as an empty map, so the
// caller has to stop on an empty one.
std::map<std::string, PageRecord> page_typedefs() {
  auto records = testing::page_records(testsupport::read_file(std::string(QN_UI_DIR) + "/main.js"));
  EXPECT_TRUE(records) << records.error();
  return records ? std::move(records).value() : std::map<std::string, PageRecord>{};
}

// A JSON value's kind as the page's types tell them apart; an empty list
// says nothing of its elements.
std::string kind_of(const Json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  if (value.is_null()) return "null";
  if (value.is_object()) return "record";
  // What remains after these tests is taken as a list: [] gives "empty list" and [1] gives "list".
  return value.empty() ? "empty list" : "list";
}

// Uses the same words as the JSON overload, because compare() matches the two as plain strings.
// There is no "empty list" here, since a declared type cannot say it.
std::string kind_of(const PageArm& arm) {
  switch (arm.kind) {
    case PageArm::Kind::String:
      return "string";
    case PageArm::Kind::Boolean:
      return "boolean";
    case PageArm::Kind::Number:
      return "number";
    case PageArm::Kind::Null:
      return "null";
    case PageArm::Kind::Record:
      return "record";
    case PageArm::Kind::List:
      return "list";
  }
  return "";
}

// Json is the ordered variant, so the names come out as they stand in the text and not sorted;
// without that a changed order would go unnoticed.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Starts with a closing bracket because compare() opens one before the type's text, as in "allows
// a null (string | null) that no sample".
constexpr std::string_view kNoSampleWrites =
    ") that no sample of the core writes; the core never does, or a sample is missing";

// The parts one after another, in one string.
std::string text(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// What differs between the members one side writes and the other reads,
// each difference naming its member.
std::vector<std::string> member_differences(const std::vector<std::string>& core,
                                            const std::vector<std::string>& copy,
                                            const std::string& copy_name) {
  std::vector<std::string> out;
  // Equal lists, order included, need no further look. Otherwise the sets tell missing names from
  // surplus ones: a core of a, b against a copy of b, c gives one line for a and one for c.
  if (core == copy) return out;
  const std::set<std::string> core_set(core.begin(), core.end());
  const std::set<std::string> copy_set(copy.begin(), copy.end());
  for (const std::string& name : core) {
    if (!copy_set.contains(name))
      out.push_back(text({"member ", name, " is missing from ", copy_name}));
  }
  for (const std::string& name : copy) {
    if (!core_set.contains(name)) {
      out.push_back(text({"member ", name, " of ", copy_name, " is not written by the core"}));
    }
  }
  // The lists differ, yet neither loop found a name the other side lacks, so only the arrangement
  // is left to report, as with a, b against b, a.
  if (out.empty()) {
    out.push_back("the members are in another order: the core writes " + joined(core) + "; " +
                  copy_name + " has " + joined(copy));
  }
  return out;
}

// Every value the core writes where the page reads a record, with the kinds
// each member took; a typedef is compared with all of them together, so a
// member the page allows to be null must be null in some sample.
class PageComparison {
 public:
  // The map is held by reference and must outlive the comparison. Every sample has to pass through
  // record() before finish() is called, since only then does a kind that never turned up mean
  // anything.
  explicit PageComparison(const std::map<std::string, PageRecord>& records) : records_(records) {}

  // observe() comes back here for a record nested in a member or a list, so one call covers a
  // whole sample. The recursion ends with the JSON value, even where typedefs refer to each other.
  void record(const std::string& name, const std::string& where, const Json& value) {
    const auto found = records_.find(name);
    if (found == records_.end()) {
      problem(where + ": the page declares no typedef " + name);
      return;
    }
    // Marked before the value is checked, so that finish() does not also call the typedef unread
    // when the core wrote something other than a record for it.
    reached_.insert(name);
    if (!value.is_object()) {
      problem(name + " (" + where + "): the core writes a " + kind_of(value) + ", not a record");
      return;
    }
    std::vector<std::string> page_names;
    for (const auto& member : found->second.members) page_names.push_back(member.name);
    for (const std::string& difference :
         member_differences(keys_of(value), page_names, "the page's typedef")) {
      problem(text({name, " (", where, "): ", difference}));
    }
    // Only members present on both sides are looked into; the loop above has already named the
    // rest.
    for (const auto& member : found->second.members) {
      if (value.contains(member.name)) {
        observe(name, member.name, member.type, value[member.name], where + "." + member.name);
      }
    }
  }

  std::vector<std::string> finish() {
    // A typedef that was never reached gets one message, in place of a complaint about each of its
    // members.
    for (const auto& [name, record] : records_) {
      if (!reached_.contains(name)) {
        problem(name + " (main.js:" + std::to_string(record.line) +
                "): nothing the core writes is read as this typedef");
        continue;
      }
      for (const auto& member : record.members) compare(name, member.name, member.type);
    }
    return problems_;
  }

 private:
  void observe(const std::string& owner, const std::string& label, const PageType& type,
               const Json& value, const std::string& where) {
    const std::string kind = kind_of(value);
    // Kinds are kept per typedef and member, not per sample, so they add up over all the places
    // the typedef is used: null from one and a string from another together satisfy string | null.
    seen_[owner][label].insert(kind);
    for (const PageArm& arm : type.arms) {
      if (kind == "record" && arm.kind == PageArm::Kind::Record)
        this->record(arm.record, where, value);
      if (kind == "list" && arm.kind == PageArm::Kind::List) {
        // Elements share one label, so items 0 and 1 add to the same set of kinds, while `where`
        // keeps the index for the messages.
        for (std::size_t i = 0; i < value.size(); ++i) {
          observe(owner, label + "[]", *arm.element, value[i],
                  where + "[" + std::to_string(i) + "]");
        }
      }
    }
  }

  void compare(const std::string& owner, const std::string& label, const PageType& type) {
    std::set<std::string> declared;
    for (const PageArm& arm : type.arms) declared.insert(kind_of(arm));
    // A copy, since the empty list is about to be taken out of it. A member that no sample held
    // gets an empty set, and each kind it declares is then reported.
    std::set<std::string> seen = seen_[owner][label];
    // An empty list fits a list type but does not prove its element. With only [] seen, a declared
    // list is reported below as never written; where the typedef has no list at all, [] is put
    // back as "list" and reported as a kind the page does not expect.
    if (seen.erase("empty list") > 0 && !declared.contains("list")) seen.insert("list");
    const std::string member = owner + "." + label;
    for (const std::string& kind : seen) {
      if (!declared.contains(kind)) {
        problem(text({member, ": the core writes a ", kind, " where the page's typedef has ",
                      type_text(type)}));
      }
    }
    for (const std::string& kind : declared) {
      if (!seen.contains(kind)) {
        problem(text({member, ": the page's typedef allows a ", kind, " (", type_text(type),
                      kNoSampleWrites}));
      }
    }
    // Without an element seen there is nothing to compare inside, and the loop above has already
    // reported the list itself.
    for (const PageArm& arm : type.arms) {
      if (arm.kind == PageArm::Kind::List && seen.contains("list")) {
        compare(owner, label + "[]", *arm.element);
      }
    }
  }

  void problem(const std::string& text) {
    // Samples from one writer share a label, so both view_json entries can give the same text; the
    // set drops the repeat and the vector keeps the order of discovery.
    if (!known_.insert(text).second) return;
    problems_.push_back(text);
  }

  const std::map<std::string, PageRecord>& records_;
  std::map<std::string, std::map<std::string, std::set<std::string>>> seen_;
  std::set<std::string> reached_;
  std::set<std::string> known_;
  std::vector<std::string> problems_;
};

TEST(PageRecords, EveryTypedefOfThePageIsWhatTheCoreWrites) {
  const auto records = page_typedefs();
  // Also stops a script that reads well but declares no typedef, which would otherwise only yield
  // missing-typedef problems.
  ASSERT_FALSE(records.empty());
  PageComparison comparison(records);
  for (const Written& written : core_records()) {
    for (const auto& [where, text] : written.samples) {
      comparison.record(written.record, where, Json::parse(text));
    }
  }
  for (const std::string& problem : comparison.finish()) ADD_FAILURE() << problem;
}

// What the core writes for one query, all samples together: the kinds each
// value took and, for a record, its members in order.
struct Shape {
  std::set<std::string> kinds;
  // Needed beside `names`, since a record without members would otherwise look like a value never
  // seen as a record.
  bool is_record = false;
  std::vector<std::string> names;
  // Runs parallel to `names`: values[i] is the shape of the member names[i].
  std::vector<Shape> values;
  // A vector because Shape is still incomplete here, which std::vector allows and std::optional
  // does not.
  std::vector<Shape> element;  // one, once a list held an element
};

// Folds one sample into the shape, going down into members and elements, so null in one sample and
// a string in the next leave both kinds on that member.
void merge(Shape& shape, const Json& value, const std::string& where,
           std::vector<std::string>& problems) {
  shape.kinds.insert(kind_of(value));
  if (value.is_object()) {
    const std::vector<std::string> keys = keys_of(value);
    if (!shape.is_record) {
      shape.is_record = true;
      shape.names = keys;
      shape.values.resize(keys.size());
    } else if (keys != shape.names) {
      // Shapes are matched to members by index, so a record with other keys, or the same keys in
      // another order, cannot be folded in and is left out after the report.
      problems.push_back(where + ": the core writes two member lists, " + joined(shape.names) +
                         " and " + joined(keys));
      return;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      merge(shape.values[i], value[keys[i]], where + "." + keys[i], problems);
    }
  } else if (value.is_array()) {
    for (const Json& item : value) {
      if (shape.element.empty()) shape.element.emplace_back();
      merge(shape.element.front(), item, where + "[]", problems);
    }
  }
}

// Looser than PageComparison: a fixed payload is a single sample, so each value needs only to be
// one of the kinds the core was seen to write, not to show them all.
void conform(const Shape& shape, const Json& value, const std::string& where,
             std::vector<std::string>& problems) {
  const std::string kind = kind_of(value);
  const bool list = shape.kinds.contains("list") || shape.kinds.contains("empty list");
  // [] passes wherever the core wrote a list of either sort, but a list with elements needs a
  // sample that held one: against "empty list" and "null", [] is accepted and [1] is reported.
  if (kind == "empty list" ? !list : !shape.kinds.contains(kind)) {
    std::vector<std::string> kinds(shape.kinds.begin(), shape.kinds.end());
    problems.push_back(where + ": a " + kind + " where the core writes " + joined(kinds));
    return;
  }
  if (value.is_object()) {
    for (const std::string& difference :
         member_differences(shape.names, keys_of(value), "the fixed payload")) {
      problems.push_back(text({where, ": ", difference}));
    }
    for (std::size_t i = 0; i < shape.names.size(); ++i) {
      if (value.contains(shape.names[i])) {
        conform(shape.values[i], value[shape.names[i]], where + "." + shape.names[i], problems);
      }
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (shape.element.empty()) {
        problems.push_back(where + ": an element where no sample of the core holds one");
        return;
      }
      conform(shape.element.front(), value[i], where + "[" + std::to_string(i) + "]", problems);
    }
  }
}

TEST(PageRecords, TheShellHostsFixedPayloadsHaveTheCoresMembers) {
  std::vector<std::string> problems;
  std::set<std::string> compared;
  for (const Written& written : core_records()) {
    // Gathers all samples of the query before the payload is held against it, as a kind may appear
    // in the last sample only.
    Shape shape;
    for (const auto& [where, text] : written.samples) {
      merge(shape, Json::parse(text), written.command, problems);
    }
    const auto fixed = shellhost::fixed_payload(written.command);
    if (!fixed) {
      problems.push_back(written.command + ": the shell host has no fixed payload");
      continue;
    }
    conform(shape, Json::parse(*fixed), "fixed " + written.command, problems);
    compared.insert(written.command);
  }
  // The others answer null, as the core's actions do; the wording is the
  // real table.
  for (std::string_view command : shellhost::fixed_commands()) {
    const std::string name(command);
    // The rest must be the literal text null, so a new fixed record fails here until
    // core_records() has a query to compare it with.
    if (compared.contains(name) || name == "wording") continue;
    if (shellhost::fixed_payload(command) != "null") {
      problems.push_back("fixed " + name + ": a record no test compares with the core's");
    }
  }
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace launcher
