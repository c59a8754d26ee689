#pragma once

// A registry held in memory, with the Windows registry's rules: key and
// value names compared without regard to ASCII case, subkeys enumerated in
// the order they were made, values kept as a type code and raw bytes, and
// failures that a test can switch on.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/registry.h"

namespace qn::system {

class MemoryRegistry final : public Registry {
 public:
  // Stores a value of any type with its raw data, making the keys above it.
  void put(RegistryRoot root, std::string_view key, std::string_view name, std::uint32_t type,
           std::string data);
  // A REG_SZ (or the string type given) holding `text` and one NUL.
  void put_text(RegistryRoot root, std::string_view key, std::string_view name,
                std::string_view text, std::uint32_t type = 1);
  // A REG_DWORD holding `number`.
  void put_dword(RegistryRoot root, std::string_view key, std::string_view name,
                 std::uint32_t number);
  // Makes the key and every key above it.
  void add_key(RegistryRoot root, std::string_view key);
  // Adds a subkey whose name is given as UTF-16 units, which may be
  // anything the system could hold (an unpaired surrogate, say).
  void add_subkey_units(RegistryRoot root, std::string_view key, std::u16string name);

  // The stored type and data of a value.
  std::optional<std::pair<std::uint32_t, std::string>> raw(RegistryRoot root, std::string_view key,
                                                           std::string_view name) const;
  bool has_key(RegistryRoot root, std::string_view key) const;

  // Every later write and delete fails with this error.
  void fail_writes(RegistryError error);
  // Enumerating `key` answers `code` at `index` (every index when none).
  void fail_enumeration(RegistryRoot root, std::string_view key, std::optional<std::uint32_t> index,
                        std::uint32_t code);
  // How many enumeration steps were asked for, over all keys.
  std::uint64_t enumeration_steps() const;

  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view name) const override;
  std::optional<std::uint32_t> read_dword(RegistryRoot root, std::string_view key,
                                          std::string_view name) const override;
  std::vector<std::string> subkeys(RegistryRoot root, std::string_view key) const override;
  base::Result<void, RegistryError> set_string(RegistryRoot root, std::string_view key,
                                               std::string_view name,
                                               std::string_view text) override;
  base::Result<void, RegistryError> delete_value(RegistryRoot root, std::string_view key,
                                                 std::string_view name) override;

 private:
  struct Value {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
  };
  struct Key {
    std::vector<std::u16string> children;
    std::vector<Value> values;
    std::map<std::uint32_t, std::uint32_t> enumeration_faults;
    std::optional<std::uint32_t> every_enumeration_fault;
  };

  Key& make_key_locked(RegistryRoot root, std::string_view key);
  const Key* find_key_locked(RegistryRoot root, std::string_view key) const;
  std::optional<std::pair<std::uint32_t, std::string>> query_locked(RegistryRoot root,
                                                                    std::string_view key,
                                                                    std::string_view name) const;

  mutable std::mutex mutex_;
  std::map<std::string, Key> keys_;
  std::optional<RegistryError> write_fault_;
  mutable std::uint64_t enumeration_steps_ = 0;
};

}  // namespace qn::system
