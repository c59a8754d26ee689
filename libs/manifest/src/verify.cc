/*
 * Decides whether a signed manifest text is accepted, and holds the rules for its fields.
 * verify_manifest goes from the raw bytes inward: signature, version needs, strict record,
 * canonical spelling, then field values, stopping at the first failure. The rules in `detail` are
 * shared with the streamed reader, which applies them to entries as they arrive, so a change there
 * affects both ways of reading.
 */
#include "manifest/verify.h"

#include <algorithm>

#include "field_rules.h"
#include "manifest/canonical.h"
#include "manifest/paths.h"
#include "manifest/reading.h"
#include "manifest/time.h"
#include "platform/text.h"
#include "relative.h"

namespace manifest {

namespace {

constexpr std::uint32_t kKnownSchema = 1;
constexpr std::size_t kMaxArgs = 64;
constexpr std::size_t kMaxArgBytes = 1024;

using Check = base::Result<void, ManifestError>;

bool is_channel_name(const std::string& name) {
  if (name.empty() || name.size() > 32 || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// No control character, C0 or C1; every other character is allowed. The
// reader hands in UTF-8, so C1 controls are the two-byte sequences C2 80-9F.
bool is_version_text(const std::string& version) {
  if (version.empty() || version.size() > 64) return false;
  for (std::size_t i = 0; i < version.size(); ++i) {
    const auto c = static_cast<unsigned char>(version[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // In valid UTF-8 the byte C2 can only be a lead byte, so the next byte settles the character:
    // C2 85 is refused, C2 A9 passes.
    if (c == 0xC2 && i + 1 < version.size()) {
      const auto next = static_cast<unsigned char>(version[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

// An empty commit passes, since all_of is true for an empty range.
bool is_commit(const std::string& commit) {
  return commit.size() <= 64 && std::all_of(commit.begin(), commit.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

bool is_config(const std::string& config) {
  return config == "Shipping" || config == "Development" || config == "DebugGame" ||
         config == "Test";
}

Check check_notes_url(const std::optional<std::string>& notes_url) {
  if (!notes_url) return {};
  auto address = url::parse(*notes_url);
  if (!address) return base::fail(invalid("bad notes_url"));
  if (address->scheme() != "https") return base::fail(invalid("notes_url must be https"));
  return {};
}

}  // namespace

namespace detail {

Check head_rules(const Manifest& m) {
  if (m.schema != kKnownSchema) return base::fail(invalid("unknown schema"));
  if (m.product != "quennith-client") return base::fail(invalid("wrong product"));
  if (m.channel && !is_channel_name(*m.channel)) return base::fail(invalid("bad channel name"));
  if (m.build == 0) return base::fail(invalid("build must be positive"));
  if (!is_version_text(m.version)) return base::fail(invalid("bad version"));
  if (!is_commit(m.commit)) return base::fail(invalid("bad commit"));
  if (!is_config(m.config)) return base::fail(invalid("unknown config"));
  const Instant issued = TRY(parse_time(m.issued_at));
  // parse_time words its errors for issued_at, so its error is replaced here by one that names
  // expires_at.
  auto expires = parse_time(m.expires_at);
  if (!expires) return base::fail(invalid("bad expires_at"));
  if (!(*expires > issued)) return base::fail(invalid("expires_at must be after issued_at"));
  if (!semver::parse(m.min_launcher)) return base::fail(invalid("bad min_launcher"));
  // check_args returns true when an argument is bad, the reverse of the Check functions around it.
  if (check_args(m.args) || m.args.size() > kMaxArgs) return base::fail(invalid("bad args"));
  TRY_VOID(check_notes_url(m.notes_url));
  TRY_VOID(check_blob_base(m.blob_base));
  return {};
}

// `total` is the caller's running sum over the entries seen so far. It changes only when the entry
// passes every rule.
Check file_rules(const FileView& file, std::uint64_t& total) {
  TRY_VOID(check_path(file.path));
  // A table holds as a digest exactly the texts of 64 lower-case hex digits.
  if (!file.has_digest()) {
    return base::fail(ManifestError::invalid("bad sha256 for " + std::string(file.path)));
  }
  // Compared by subtraction because the sum itself could wrap: with total at UINT64_MAX - 5, a
  // size of 5 passes and 6 is refused.
  if (file.size > UINT64_MAX - total) return base::fail(invalid("total overflows"));
  total += file.size;
  return {};
}

// An unreadable min_launcher does not count as too new; head_rules refuses it later as a bad
// field.
bool too_new(std::uint32_t schema, std::string_view min_launcher, const semver::Version& own) {
  if (schema > kKnownSchema) return true;
  auto needed = semver::parse(min_launcher);
  return needed && *needed > own;
}

}  // namespace detail

namespace {

Check field_rules(const Manifest& m) {
  TRY_VOID(detail::head_rules(m));
  if (m.files.empty()) return base::fail(invalid("no files"));

  std::uint64_t total = 0;
  for (const FileView file : m.files) TRY_VOID(detail::file_rules(file, total));
  if (m.total_size != total) {
    return base::fail(invalid("total_size is not the sum of the files"));
  }
  // Paths are compared with each other only after each has passed check_path on its own.
  TRY_VOID(check_paths(m.files));
  if (!exe_entry(m)) return base::fail(invalid("exe is not one of the files"));
  return {};
}

}  // namespace

base::Result<Manifest, ManifestError> verify_manifest(std::string_view text,
                                                      std::string_view signature,
                                                      const std::vector<TrustedKey>& keys,
                                                      const semver::Version& own) {
  // The signature covers the text as received, so it is checked before any parsing.
  TRY_VOID(verify_signature(keys, text, signature));

  // The lenient head comes first so that a manifest for a newer launcher is reported as too new
  // even if the strict reader would refuse its record. A head that cannot be read is no error
  // here; the strict reading below decides.
  if (const std::optional<Head> head = read_head(text)) {
    if (detail::too_new(head->schema, head->min_launcher, own)) {
      return base::fail(ManifestError::too_new(head->schema, head->min_launcher));
    }
  }

  Manifest manifest = TRY_MAP(read_manifest_json(text), ManifestError::parse);

  // Even signed text must be byte for byte what the canonical writer makes of the record, so a
  // stray blank or another key order is refused.
  if (!is_canonical_json(manifest, text)) return base::fail(ManifestError::not_canonical());

  TRY_VOID(field_rules(manifest));
  return manifest;
}

// True if at least one argument is too long or holds a NUL, which would end a C string early.
// Exactly 1024 bytes is still allowed.
bool check_args(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.size() > kMaxArgBytes || arg.find('\0') != std::string::npos;
  });
}

Check check_blob_base(std::string_view text) {
  const auto refuse = [](std::string_view reason) {
    return base::fail(ManifestError::invalid("blob_base: " + std::string(reason)));
  };
  if (text.empty() || text.back() != '/') return refuse("must end with /");
  auto address = url::parse(text);
  if (address) {
    if (address->has_credentials() || address->query()) return refuse("no credentials or query");
    const bool https = address->scheme() == "https";
    const bool local_http = address->scheme() == "http" && is_loopback(*address);
    if (!https && !local_http) return refuse("https only (http only to a loopback address)");
    return {};
  }
  // Text without a scheme lands here. "blobs/" passes; "/blobs/" and "//host/" would leave the
  // base's directory or host and are refused.
  if (address.error().kind == url::ErrorKind::RelativeWithoutBase) {
    if (detail::begins_with_solidus_when_read(text) ||
        text.find_first_of("\\:?") != std::string_view::npos) {
      return refuse("a relative base is a plain relative path");
    }
    return {};
  }
  return refuse("not a URL");
}

bool is_loopback(const url::Url& address) {
  switch (address.host_kind()) {
    case url::HostKind::Domain:
      return platform::equals_ignoring_ascii_case(address.hostname(), "localhost");
    case url::HostKind::IPv4:
      return address.ipv4() && (*address.ipv4() >> 24) == 127;
    case url::HostKind::IPv6:
      return address.ipv6() &&
             *address.ipv6() == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    default:
      return false;
  }
}

}  // namespace manifest
