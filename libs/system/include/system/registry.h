#pragma once

// The launcher's one road to a Windows-style registry: five operations over
// two roots. Reads never fail (they answer none, or the empty list); only
// the two writes report an error, and removing something already absent
// counts as done.
//
// Nothing on Linux has a registry. The interface and its algorithms are
// kept so that the Windows rules (start at sign-in, the runtimes, the
// description of the computer) run, and are tested over a registry held in
// memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qn::system {

enum class RegistryRoot : std::uint8_t { LocalMachine = 0, CurrentUser = 1 };

// The Windows error codes the rules below tell apart.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidDrive = 15;
inline constexpr std::uint32_t kErrorBadNetpath = 53;
inline constexpr std::uint32_t kErrorBadNetName = 67;
inline constexpr std::uint32_t kErrorBadFileType = 222;
inline constexpr std::uint32_t kErrorMoreData = 234;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;

// An operating-system error of a registry write: the Windows code and the
// system's message for it.
struct RegistryError {
  std::uint32_t code = 0;
  std::string message;

  // The message followed by " (os error N)". The system's messages end in a
  // carriage return and a line feed, which would split a log line in two;
  // they are cut off here.
  std::string text() const;
};

// The codes with which Windows says that a key or value is not there.
bool means_missing(std::uint32_t code);

class Registry {
 public:
  virtual ~Registry() = default;

  // The value's text (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ one
  // string a line), or none.
  virtual std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                                 std::string_view name) const = 0;
  // A REG_DWORD or REG_DWORD_BIG_ENDIAN of exactly four bytes, or none.
  virtual std::optional<std::uint32_t> read_dword(RegistryRoot root, std::string_view key,
                                                  std::string_view name) const = 0;
  // The names of the key's direct subkeys in enumeration order, at most 64.
  virtual std::vector<std::string> subkeys(RegistryRoot root, std::string_view key) const = 0;
  // Writes a REG_SZ, creating missing keys along the path.
  virtual base::Result<void, RegistryError> set_string(RegistryRoot root, std::string_view key,
                                                       std::string_view name,
                                                       std::string_view text) = 0;
  // A missing key or value is success.
  virtual base::Result<void, RegistryError> delete_value(RegistryRoot root, std::string_view key,
                                                         std::string_view name) = 0;
};

}  // namespace qn::system
