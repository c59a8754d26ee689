#pragma once

// Readable test failures for the gateway's values.

#include <ostream>

#include "gateway/error.h"

namespace gateway {

inline void PrintTo(const GatewayError& error, std::ostream* os) {
  *os << kind_name(error.kind()) << " \"" << error.message() << "\"";
  if (!error.channels().empty()) {
    *os << " [";
    for (const auto& c : error.channels())
      *os << " " << c.channel << (c.open ? ":open" : ":closed");
    *os << " ]";
  }
}

}  // namespace gateway
