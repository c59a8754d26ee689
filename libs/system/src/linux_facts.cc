/*
 * Finds out what a Linux computer offers: the versions of the loaded web view and C++ runtime, the
 * system's name and its graphics cards. The versions come from the running process, by symbol
 * lookup and by reading the loaded library's own ELF file, and linux_prerequisites holds them
 * against minimums through compare_dotted. The descriptions are put together from system files and
 * pass through strip_controls last. What cannot be read becomes an empty optional, a fallback text
 * or a skipped card, not an error.
 */
#include "system/linux_facts.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "system/strip_controls.h"
#include "system/windows_facts.h"

namespace qn::system {
namespace {

constexpr std::size_t kMaxGraphics = 4;
constexpr std::uint64_t kMaxLibraryBytes = 64ull * 1024 * 1024;
constexpr std::uint64_t kMaxPciIdBytes = 32ull * 1024 * 1024;
constexpr std::uint64_t kMaxSmallFileBytes = 64ull * 1024;

// Gives at least one part: empty text yields one empty part, and "3..4" split at the dots yields
// three. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Copies instead of casting, because a record among a file's bytes need not be aligned. The offset
// is compared with the size first, so the subtraction cannot wrap when it lies past the end.
template <typename T>
bool read_struct(std::string_view bytes, std::uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

using VersionGetter = unsigned (*)();

// Looks the symbol up among the libraries the process has already loaded, so this code need not
// link to them. The symbol must name a function without arguments that returns unsigned, since the
// lookup knows only its name.
std::optional<unsigned> call_loaded(const char* symbol) {
  void* found = ::dlsym(RTLD_DEFAULT, symbol);
  if (!found) return std::nullopt;
  VersionGetter getter = nullptr;
  // Copies the pointer's bytes, as C++ does not guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&getter, &found, sizeof getter);
  return getter();
}

// Callback for dl_iterate_phdr: 0 goes on to the next loaded object, 1 stops the walk at the first
// match. `data` must point to a std::string, which receives the library's path.
int find_cxx_runtime(struct dl_phdr_info* info, std::size_t /*size*/, void* data) {
  const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  if (name.find("libstdc++.so") == std::string_view::npos) return 0;
  *static_cast<std::string*>(data) = std::string(name);
  return 1;
}

// The value of an os-release line, without its quotes and escapes.
std::string os_release_value(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    const char quote = raw.front();
    raw = raw.substr(1, raw.size() - 2);
    // Within single quotes a backslash is an ordinary character.
    if (quote == '\'') return std::string(raw);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Drops the backslash and keeps the character after it; a backslash at the very end stays.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out += raw[i];
    }
    return out;
  }
  return std::string(raw);
}

std::optional<std::string> small_file(const std::filesystem::path& path) {
  auto text = platform::read_file_limited(path, kMaxSmallFileBytes);
  if (!text) return std::nullopt;
  return std::string(platform::trim_white_space(*text));
}

// "0x10de" -> "10de".
std::optional<std::string> pci_number(const std::filesystem::path& path) {
  auto text = small_file(path);
  // Exactly "0x" and four digits, the width that pci_names compares.
  if (!text || text->size() != 6 || !text->starts_with("0x")) return std::nullopt;
  std::string digits = platform::ascii_lower(text->substr(2));
  for (char c : digits) {
    if (platform::hex_digit_value(c) < 0) return std::nullopt;
  }
  return digits;
}

struct PciNames {
  std::optional<std::string> vendor;
  std::optional<std::string> device;
};

// Looks the two numbers up in a PCI ID list: vendor lines start with four
// hex digits and two blanks, their devices follow on lines that start with
// one tab.
PciNames pci_names(std::string_view list, std::string_view vendor, std::string_view device) {
  PciNames names;
  bool in_vendor = false;
  for (std::string_view line : split(list, '\n')) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != '\t') {
      // The next line without a tab ends the vendor's block, so a device number is not matched
      // under another vendor.
      if (in_vendor) break;
      if (line.size() > 6 && platform::equals_ignoring_ascii_case(line.substr(0, 4), vendor) &&
          line.substr(4, 2) == "  ") {
        names.vendor = std::string(platform::trim_white_space(line.substr(6)));
        in_vendor = true;
      }
      continue;
    }
    // Two tabs mark a subsystem line below a device. Eight is the shortest line that can name one:
    // the tab, four digits, two blanks and one character.
    if (!in_vendor || line.size() < 8 || line[1] == '\t') continue;
    if (platform::equals_ignoring_ascii_case(line.substr(1, 4), device) &&
        line.substr(5, 2) == "  ") {
      names.device = std::string(platform::trim_white_space(line.substr(7)));
      break;
    }
  }
  return names;
}

// Takes "card0" but not a connector such as "card0-HDMI-A-1". Twelve characters leave room for at
// most eight digits, so the number cannot overflow.
std::optional<std::uint64_t> card_number(std::string_view name) {
  if (!name.starts_with("card") || name.size() == 4 || name.size() > 12) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : name.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

}  // namespace

// Compares part by part as numbers, so 3.4.9 comes before 3.4.30, which text order would reverse.
// A missing part, or one that is not a plain number, counts as 0: 3.4 equals 3.4.0.
int compare_dotted(std::string_view a, std::string_view b) {
  const auto pa = split(a, '.');
  const auto pb = split(b, '.');
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::uint32_t x = i < pa.size() ? parse_plain_u32(pa[i]).value_or(0) : 0;
    const std::uint32_t y = i < pb.size() ? parse_plain_u32(pb[i]).value_or(0) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<std::string> loaded_web_view_version() {
  auto major = call_loaded("webkit_get_major_version");
  auto minor = call_loaded("webkit_get_minor_version");
  auto micro = call_loaded("webkit_get_micro_version");
  if (!major || !minor || !micro) return std::nullopt;
  return std::to_string(*major) + "." + std::to_string(*minor) + "." + std::to_string(*micro);
}

// Walks the version definitions of a 64-bit ELF image and keeps the highest GLIBCXX_ version. The
// result is empty for bytes that are no such image or define no such version.
std::optional<std::string> newest_glibcxx_version(std::string_view elf) {
  Elf64_Ehdr header{};
  if (!read_struct(elf, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return std::nullopt;
  }
  auto section = [&](std::uint64_t index, Elf64_Shdr& out) {
    return index < header.e_shnum &&
           read_struct(elf, header.e_shoff + index * sizeof(Elf64_Shdr), out);
  };
  std::optional<std::string> newest;
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr defs{};
    Elf64_Shdr strings{};
    // The sh_link of a definitions section is the index of its string section, into which the
    // names below are offsets.
    if (!section(i, defs) || defs.sh_type != SHT_GNU_verdef || !section(defs.sh_link, strings)) {
      continue;
    }
    std::uint64_t at = defs.sh_offset;
    for (std::uint64_t n = 0; n < defs.sh_info; ++n) {
      Elf64_Verdef def{};
      Elf64_Verdaux aux{};
      // A record that runs past the end stops this section only; what was found before still
      // counts.
      if (!read_struct(elf, at, def) || !read_struct(elf, at + def.vd_aux, aux)) break;
      const std::uint64_t name_at = strings.sh_offset + aux.vda_name;
      if (name_at < elf.size()) {
        const std::string_view rest = elf.substr(name_at);
        const std::string_view name = rest.substr(0, rest.find('\0'));
        constexpr std::string_view kPrefix = "GLIBCXX_";
        // The digit test leaves out names that share the prefix but carry no version number.
        if (name.starts_with(kPrefix) && name.size() > kPrefix.size() &&
            name[kPrefix.size()] >= '0' && name[kPrefix.size()] <= '9') {
          const std::string_view version = name.substr(kPrefix.size());
          if (!newest || compare_dotted(version, *newest) > 0) newest = std::string(version);
        }
      }
      // vd_next counts from the current record and is 0 in the last one; going on then would read
      // the same record again.
      if (def.vd_next == 0) break;
      at += def.vd_next;
    }
  }
  return newest;
}

std::optional<std::string> loaded_cxx_runtime_version() {
  std::string path;
  ::dl_iterate_phdr(find_cxx_runtime, &path);
  // Empty when no loaded object has such a name, as in a program that links the runtime
  // statically.
  if (path.empty()) return std::nullopt;
  auto bytes = platform::read_file_limited(path, kMaxLibraryBytes);
  if (!bytes) return std::nullopt;
  return newest_glibcxx_version(*bytes);
}

Prerequisites linux_prerequisites(std::optional<std::string> web_view,
                                  std::string_view web_view_minimum,
                                  std::optional<std::string> runtime,
                                  std::string_view runtime_minimum) {
  Prerequisites found;
  // Compared before the move below gives the text away. A version that is too old is still
  // reported, with `present` false.
  found.web_view.present = web_view && compare_dotted(*web_view, web_view_minimum) >= 0;
  found.web_view.version = std::move(web_view);
  found.runtime.present = runtime && compare_dotted(*runtime, runtime_minimum) >= 0;
  found.runtime.version = std::move(runtime);
  return found;
}

std::string linux_description(const std::vector<std::filesystem::path>& os_release_files,
                              std::string_view kernel) {
  std::optional<std::string> name;
  std::optional<std::string> version;
  for (const std::filesystem::path& file : os_release_files) {
    auto text = platform::read_file_limited(file, kMaxSmallFileBytes);
    if (!text) continue;
    for (std::string_view line : split(*text, '\n')) {
      line = platform::trim_white_space(line);
      // The whole start of the line is tested, so PRETTY_NAME= and VERSION_ID= do not match. A
      // repeated key keeps its last value.
      if (line.starts_with("NAME=")) name = os_release_value(line.substr(5));
      if (line.starts_with("VERSION=")) version = os_release_value(line.substr(8));
    }
    // The first file that can be read settles it, even when it holds neither key.
    break;
  }
  // With the name "Example OS", version "12" and kernel "6.1.0" this gives "Example OS 12 (kernel
  // 6.1.0)"; with nothing found, just "Linux".
  std::string text = name && !name->empty() ? *name : "Linux";
  if (version && !version->empty()) text += " " + *version;
  if (!kernel.empty()) text += " (kernel " + std::string(kernel) + ")";
  return strip_controls(text);
}

std::string kernel_release() {
  struct utsname names {};
  if (::uname(&names) != 0) return "";
  return names.release;
}

std::vector<std::string> linux_graphics(const std::filesystem::path& drm_folder,
                                        const std::vector<std::filesystem::path>& pci_id_lists) {
  auto listed = platform::list_folder(drm_folder);
  if (!listed) return {};
  std::vector<std::pair<std::uint64_t, std::string>> cards;
  for (const std::string& name : *listed) {
    if (auto number = card_number(name)) cards.emplace_back(*number, name);
  }
  // Sorts by number, so card2 comes before card10 and the limit below keeps the lowest-numbered
  // cards.
  std::sort(cards.begin(), cards.end());

  // Read once for all cards; without a list the entries fall back to the bare numbers.
  std::optional<std::string> list;
  for (const std::filesystem::path& file : pci_id_lists) {
    if (auto text = platform::read_file_limited(file, kMaxPciIdBytes)) {
      list = std::move(text).value();
      break;
    }
  }

  std::vector<std::string> entries;
  for (const auto& [number, name] : cards) {
    // Counts the entries made, not the cards seen, so a skipped card takes no place.
    if (entries.size() == kMaxGraphics) break;
    const std::filesystem::path device = drm_folder / name / "device";
    // The error code keeps a card without a driver link from throwing. The last part of the link's
    // target is the driver's name.
    std::error_code error;
    const std::filesystem::path driver_link =
        std::filesystem::read_symlink(device / "driver", error);
    const std::string driver = error ? "" : driver_link.filename().string();
    const auto vendor_id = pci_number(device / "vendor");
    const auto device_id = pci_number(device / "device");
    std::string entry;
    if (vendor_id && device_id) {
      const PciNames names = list ? pci_names(*list, *vendor_id, *device_id) : PciNames{};
      if (names.vendor && names.device) {
        entry = *names.vendor + " " + *names.device;
      } else if (names.vendor) {
        entry = *names.vendor + " device " + *device_id;
      } else {
        entry = "PCI device " + *vendor_id + ":" + *device_id;
      }
    } else if (!driver.empty()) {
      entry = "display adapter";
    } else {
      // With neither both numbers nor a driver there is nothing to tell about the card.
      continue;
    }
    if (!driver.empty()) entry += " (driver " + driver + ")";
    entries.push_back(strip_controls(entry));
  }
  return entries;
}

}  // namespace qn::system
