#pragma once

// Why a JSON text was refused, and where.
//
// The texts follow one fixed set of messages ("missing field `build`",
// "expected `,` or `}`", ...) because other parts of the launcher write them
// to the log and compare them in tests. The position is the line (from 1, one
// more at every line feed) and the column: the number of bytes of that line
// read up to and including the byte at which reading stopped. Column 0 means
// that reading stopped before the first byte of the line.

#include <cstddef>
#include <string>

#include "base/result.h"

namespace json {

struct Error {
  std::string message;   // without the position
  std::size_t line = 0;  // 0: the error carries no position
  std::size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone when
  // the error has no position.
  std::string text() const;

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = base::Result<T, Error>;

}  // namespace json
