/*
 * Words the state of the two prerequisites for the page, and adds a notice when the VC runtime is
 * not present in a usable version.
 */
#include "launcher/diagnostics/prerequisites.h"

#include "wording/wording.h"

namespace launcher {
namespace {

// Three outcomes come from two fields: no version reads as missing, a version with `present` set
// as present, and a version without it as too old.
PrereqItem worded_item(Prerequisite id, std::string_view name_key,
                       const qn::system::Prerequisite& found) {
  PrereqItem item{id, wording::text(name_key), "", found.present};
  if (!found.version) {
    item.status = wording::text("prereq_missing");
  } else {
    item.status = wording::text_with(found.present ? "prereq_present" : "prereq_old",
                                     {{"version", *found.version}});
  }
  return item;
}

}  // namespace

ComputerView computer_view(const qn::system::Prerequisites& found) {
  ComputerView view;
  view.items.push_back(worded_item(Prerequisite::WebView2, "prereq_webview2", found.web_view));
  view.items.push_back(worded_item(Prerequisite::VcRuntime, "prereq_vc_runtime", found.runtime));
  // Covers a missing runtime and an old one alike. WebView2 gets its item but no notice.
  if (!found.runtime.present) {
    view.notice = wording::text("prereq_notice_vc_runtime");
    view.notice_id = Prerequisite::VcRuntime;
  }
  return view;
}

ComputerView check_prerequisites(const qn::system::Computer& computer) {
  return computer_view(computer.prerequisites());
}

}  // namespace launcher
