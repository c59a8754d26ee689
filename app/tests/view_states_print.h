#pragma once

// A failed comparison of a view's state or action prints the name the page
// reads rather than the value's bytes.

#include <ostream>

#include "launcher/page/view_states.h"

namespace launcher {

inline void PrintTo(ViewState value, std::ostream* out) {
  *out << page_name(value);
}
inline void PrintTo(ViewButton value, std::ostream* out) {
  *out << page_name(value);
}
inline void PrintTo(ViewAction value, std::ostream* out) {
  *out << page_name(value);
}
inline void PrintTo(AccountState value, std::ostream* out) {
  *out << page_name(value);
}
inline void PrintTo(UpdateState value, std::ostream* out) {
  *out << page_name(value);
}
inline void PrintTo(CrashState value, std::ostream* out) {
  *out << page_name(value);
}
inline void PrintTo(Prerequisite value, std::ostream* out) {
  *out << page_name(value);
}

}  // namespace launcher
