/*
 * Keeps a registry in one flat map from root and lower-cased path to key, while each key lists the
 * names of its children so that they can be enumerated in order. Writes that add data go through
 * make_key_locked, and lookups compare paths and names in the same normalised way. Values stay as
 * type and bytes until a read hands them to the decode functions, and enumeration is driven by
 * collect_subkeys. One mutex guards all of it: public methods take it, and the helpers ending in
 * _locked expect it to be held already.
 */
#include "system/testsupport/memory_registry.h"

#include "platform/text.h"
#include "system/registry_values.h"

namespace qn::system {
namespace {

// Keys are found by root and lower-cased path, the way the registry
// ignores the case of key names.
std::string key_id(RegistryRoot root, std::string_view key) {
  // The root's number comes first, so the same path under two roots gives two different keys.
  return std::to_string(static_cast<int>(root)) + "\\" + platform::ascii_lower(key);
}

// Returns views into `key`, which must outlive them. Empty parts are dropped: "A\\\\B\\" gives "A"
// and "B", and an empty path gives no parts.
std::vector<std::string_view> split_path(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    // The last part runs to the end of the path; start then becomes size + 1, which ends the loop.
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path without empty parts, so "A\\B\\" names the key "A\\B".
std::string joined_path(std::string_view key) {
  std::string path;
  for (std::string_view part : split_path(key)) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  return path;
}

bool same_name(std::string_view a, std::string_view b) {
  return platform::equals_ignoring_ascii_case(a, b);
}

// A name longer than this does not fit the enumeration's buffer.
constexpr std::size_t kNameBufferUnits = 2048;

}  // namespace

// Walks the path from the top and makes each key that is missing. Only a new key is added to its
// parent's children, so writing several values to one key lists it once, in the spelling first
// used. The caller holds the mutex.
MemoryRegistry::Key& MemoryRegistry::make_key_locked(RegistryRoot root, std::string_view key) {
  std::string path;
  Key* parent = nullptr;
  for (std::string_view part : split_path(key)) {
    if (!path.empty()) path += '\\';
    path += part;
    const std::string id = key_id(root, path);
    // Has to be asked before keys_[id], which inserts the key and would make it look old.
    const bool is_new = keys_.find(id) == keys_.end();
    Key& made = keys_[id];
    if (is_new && parent) {
      std::u16string units = to_wide(part);
      units.pop_back();
      parent->children.push_back(std::move(units));
    }
    // The pointer stays good while further keys are inserted, because a std::map does not move its
    // elements.
    parent = &made;
  }
  // A path without parts names the root itself, whose entry is made on first use.
  return parent ? *parent : keys_[key_id(root, "")];
}

const MemoryRegistry::Key* MemoryRegistry::find_key_locked(RegistryRoot root,
                                                           std::string_view key) const {
  // The path is rebuilt without empty parts because ids are stored that way; otherwise a trailing
  // backslash would miss the key.
  auto found = keys_.find(key_id(root, joined_path(key)));
  return found == keys_.end() ? nullptr : &found->second;
}

// Replaces the type and data of a value whose name matches apart from case, keeping its first
// spelling. The write fault is not looked at here, so a test can still store values after
// fail_writes.
void MemoryRegistry::put(RegistryRoot root, std::string_view key, std::string_view name,
                         std::uint32_t type, std::string data) {
  std::lock_guard hold(mutex_);
  Key& k = make_key_locked(root, key);
  for (Value& v : k.values) {
    if (same_name(v.name, name)) {
      v.type = type;
      v.data = std::move(data);
      return;
    }
  }
  k.values.push_back(Value{std::string(name), type, std::move(data)});
}

void MemoryRegistry::put_text(RegistryRoot root, std::string_view key, std::string_view name,
                              std::string_view text, std::uint32_t type) {
  put(root, key, name, type, encode_string(text));
}

void MemoryRegistry::put_dword(RegistryRoot root, std::string_view key, std::string_view name,
                               std::uint32_t number) {
  std::string data;
  // Lowest byte first, as a REG_DWORD is laid out: 4460 is 0x116C and is stored as 6C 11 00 00.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  put(root, key, name, kRegDword, std::move(data));
}

void MemoryRegistry::add_key(RegistryRoot root, std::string_view key) {
  std::lock_guard hold(mutex_);
  make_key_locked(root, key);
}

void MemoryRegistry::add_subkey_units(RegistryRoot root, std::string_view key,
                                      std::u16string name) {
  std::lock_guard hold(mutex_);
  // Only the parent's list gets the name, with no entry in keys_: subkeys meets it while has_key
  // does not find it. The units are not checked or converted.
  make_key_locked(root, key).children.push_back(std::move(name));
}

// Gives back a copy, so the result may be used after the mutex is released. A missing key and a
// missing value both answer nullopt.
std::optional<std::pair<std::uint32_t, std::string>> MemoryRegistry::query_locked(
    RegistryRoot root, std::string_view key, std::string_view name) const {
  const Key* k = find_key_locked(root, key);
  if (!k) return std::nullopt;
  for (const Value& v : k->values) {
    if (same_name(v.name, name)) return std::make_pair(v.type, v.data);
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::string>> MemoryRegistry::raw(
    RegistryRoot root, std::string_view key, std::string_view name) const {
  std::lock_guard hold(mutex_);
  return query_locked(root, key, name);
}

bool MemoryRegistry::has_key(RegistryRoot root, std::string_view key) const {
  std::lock_guard hold(mutex_);
  return find_key_locked(root, key) != nullptr;
}

void MemoryRegistry::fail_writes(RegistryError error) {
  std::lock_guard hold(mutex_);
  write_fault_ = std::move(error);
}

void MemoryRegistry::fail_enumeration(RegistryRoot root, std::string_view key,
                                      std::optional<std::uint32_t> index, std::uint32_t code) {
  std::lock_guard hold(mutex_);
  // Makes the key if needed, since a fault is kept in the key it belongs to; has_key is true for
  // it from then on.
  Key& k = make_key_locked(root, key);
  if (index) {
    k.enumeration_faults[*index] = code;
  } else {
    k.every_enumeration_fault = code;
  }
}

std::uint64_t MemoryRegistry::enumeration_steps() const {
  std::lock_guard hold(mutex_);
  return enumeration_steps_;
}

std::optional<std::string> MemoryRegistry::read_string(RegistryRoot root, std::string_view key,
                                                       std::string_view name) const {
  std::lock_guard hold(mutex_);
  auto value = query_locked(root, key, name);
  // Types above REG_QWORD are refused as the system's reads refuse them.
  if (!value || value->first > kRegQword) return std::nullopt;
  return decode_string(value->first, value->second);
}

std::optional<std::uint32_t> MemoryRegistry::read_dword(RegistryRoot root, std::string_view key,
                                                        std::string_view name) const {
  std::lock_guard hold(mutex_);
  auto value = query_locked(root, key, name);
  if (!value || value->first > kRegQword) return std::nullopt;
  return decode_dword(value->first, value->second);
}

std::vector<std::string> MemoryRegistry::subkeys(RegistryRoot root, std::string_view key) const {
  std::lock_guard hold(mutex_);
  const Key* k = find_key_locked(root, key);
  if (!k) return {};
  // Runs with the mutex held, so the step must not call a public method of this registry:
  // std::mutex cannot be locked twice by one thread.
  return collect_subkeys([&](std::uint32_t index) {
    // Counted before any answer is chosen, so failed steps and the closing "no more items" step
    // count too.
    ++enumeration_steps_;
    // Faults come before the end test, so one set at an index past the last child is still
    // answered. The fault for every index wins over one for a single index.
    if (k->every_enumeration_fault) return EnumStep{*k->every_enumeration_fault, {}};
    if (auto fault = k->enumeration_faults.find(index); fault != k->enumeration_faults.end()) {
      return EnumStep{fault->second, {}};
    }
    if (index >= k->children.size()) return EnumStep{kErrorNoMoreItems, {}};
    const std::u16string& name = k->children[index];
    // A name of 2047 units still fits with its closing NUL; one of 2048 does not.
    if (name.size() >= kNameBufferUnits) return EnumStep{kErrorMoreData, {}};
    return EnumStep{0, name};
  });
}

base::Result<void, RegistryError> MemoryRegistry::set_string(RegistryRoot root,
                                                             std::string_view key,
                                                             std::string_view name,
                                                             std::string_view text) {
  {
    // The inner block gives the mutex back before put takes it again; holding it across that call
    // would lock it twice.
    std::lock_guard hold(mutex_);
    if (write_fault_) return base::fail(*write_fault_);
  }
  put(root, key, name, kRegSz, encode_string(text));
  return {};
}

base::Result<void, RegistryError> MemoryRegistry::delete_value(RegistryRoot root,
                                                               std::string_view key,
                                                               std::string_view name) {
  std::lock_guard hold(mutex_);
  // Tested before the lookup, so with a fault set even deleting something absent fails. Without
  // one, a missing key or value counts as success.
  if (write_fault_) return base::fail(*write_fault_);
  auto found = keys_.find(key_id(root, joined_path(key)));
  if (found == keys_.end()) return {};
  // Only the value goes; the key stays, even when this was its last value.
  std::erase_if(found->second.values, [&](const Value& v) { return same_name(v.name, name); });
  return {};
}

}  // namespace qn::system
