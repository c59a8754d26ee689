/*
 * Turns a signed launcher feed into a release record, or an error at the first check that fails.
 * verify_launcher_release checks the signature over the raw bytes before it parses any of them,
 * then the canonical form, then the field rules. Those rules use check_notes and
 * check_installer_url, which keep no state and can also be called on their own.
 */
#include "manifest/launcher.h"

#include "digest.h"
#include "manifest/canonical.h"
#include "manifest/reading.h"
#include "manifest/time.h"
#include "manifest/verify.h"
#include "platform/text.h"
#include "relative.h"
#include "semver/version.h"
#include "url/url.h"

namespace manifest {

namespace {

using Check = base::Result<void, ManifestError>;

constexpr std::size_t kMaxNotesCharacters = 2000;
constexpr std::size_t kMaxVersionBytes = 32;
constexpr std::size_t kMaxInstallerUrlBytes = 512;
constexpr std::uint64_t kMaxInstallerSize = 268435456;  // 256 MiB
constexpr std::size_t kMaxInstallerSignatureBytes = 1024;

bool is_refused_in_notes(char32_t c) {
  // The line feed is the one control character notes may hold; a tab or carriage return is
  // refused.
  if (c < 0x20) return c != '\n';
  return (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_release_version(const std::string& text) {
  if (text.size() > kMaxVersionBytes) return false;
  auto version = semver::parse(text);
  // A version such as 1.2.0+5 is refused for its build part, which semver leaves out when it
  // orders versions.
  return version && !version->has_build();
}

}  // namespace

bool is_launcher_channel(std::string_view channel) {
  return channel == "stable" || channel == "test";
}

namespace {

Check release_rules(const LauncherRelease& r) {
  if (r.schema != 1) return base::fail(invalid("unknown schema"));
  if (r.product != "quennith-launcher") return base::fail(invalid("wrong product"));
  if (!is_launcher_channel(r.channel)) {
    return base::fail(invalid("unknown launcher channel"));
  }
  if (!is_release_version(r.version)) return base::fail(invalid("bad version"));
  // Only whether the time parses matters here; the value is dropped.
  TRY(parse_time(r.issued_at));
  TRY_VOID(check_notes(r.notes));
  TRY_VOID(check_installer_url(r.installer.url));
  if (r.installer.size < 1 || r.installer.size > kMaxInstallerSize) {
    return base::fail(invalid("installer size out of range"));
  }
  if (!detail::is_lower_hex_digest(r.installer.sha256))
    return base::fail(invalid("bad installer sha256"));
  // Tests the form only: the text must decode as a signature, and no key takes part.
  if (r.installer.signature.size() > kMaxInstallerSignatureBytes ||
      !decode_signature(r.installer.signature)) {
    return base::fail(invalid("bad installer signature"));
  }
  return {};
}

}  // namespace

base::Result<LauncherRelease, ManifestError> verify_launcher_release(
    std::string_view feed, std::string_view signature, const std::vector<TrustedKey>& keys) {
  TRY_VOID(verify_signature(keys, feed, signature));
  LauncherRelease release = TRY_MAP(read_launcher_release_json(feed), ManifestError::parse);
  // The record is written out again and must equal the feed byte for byte, so extra white space or
  // another field order is refused even under a good signature.
  if (canonical_json(release) != feed) return base::fail(ManifestError::not_canonical());
  TRY_VOID(release_rules(release));
  return release;
}

Check check_notes(std::string_view notes) {
  // A byte that is not UTF-8 counts as one character.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < notes.size();) {
    const std::size_t start = at;
    // decode_code_point moves `at` past what it read. A two-byte "é" thus counts as 1, while bytes
    // that do not decode count one each.
    characters += platform::decode_code_point(notes, at) ? 1 : at - start;
  }
  if (characters > kMaxNotesCharacters) return base::fail(invalid("notes are too long"));
  for (std::size_t at = 0; at < notes.size();) {
    const auto c = platform::decode_code_point(notes, at);
    // Bytes that are not UTF-8 cannot come from the reader; refuse them as
    // the characters nobody can see.
    if (!c || is_refused_in_notes(*c)) return base::fail(invalid("notes hold control characters"));
  }
  return {};
}

Check check_installer_url(std::string_view address) {
  const auto refuse = [](std::string_view reason) {
    return base::fail(ManifestError::invalid("installer url: " + std::string(reason)));
  };
  // An address under four bytes is taken whole, since the subtraction would wrap around; the
  // length test below then refuses it.
  const std::string_view tail = address.substr(address.size() >= 4 ? address.size() - 4 : 0);
  if (address.size() < 4 || !platform::equals_ignoring_ascii_case(tail, ".exe") ||
      address.size() > kMaxInstallerUrlBytes) {
    return refuse("must name an .exe");
  }
  auto parsed = url::parse(address);
  if (!parsed) {
    // A relative address is no failure as long as it is plain: "builds/setup.exe" is accepted,
    // "setup.exe?v=.exe" is refused for its question mark.
    if (parsed.error().kind != url::ErrorKind::RelativeWithoutBase) return refuse("not a URL");
    if (detail::begins_with_solidus_when_read(address) ||
        address.find_first_of("#:?\\") != std::string_view::npos) {
      return refuse("a relative address is a plain relative path");
    }
    return {};
  }
  if (parsed->has_credentials() || parsed->query() || parsed->fragment()) {
    return refuse("no credentials, query or fragment");
  }
  const bool https = parsed->scheme() == "https";
  const bool local_http = parsed->scheme() == "http" && is_loopback(*parsed);
  if (!https && !local_http) return refuse("https only (http only to a loopback address)");
  return {};
}

}  // namespace manifest
