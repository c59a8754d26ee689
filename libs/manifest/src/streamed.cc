#include "manifest/streamed.h"

#include <limits>

#include "field_rules.h"
#include "path_clashes.h"
#include "platform/text.h"

namespace manifest {

namespace {

// The text byte by byte, each piece hashed for the signature as it comes.
class Pieces {
 public:
  Pieces(const NextPiece& next, Blake2b512& hash) : next_(next), hash_(hash) {}

  // The next byte, or -1 at the end or when reading failed.
  int peek() {
    if (at_ == piece_.size() && !refill()) return -1;
    return static_cast<unsigned char>(piece_[at_]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++at_;
    return c;
  }
  // Whether the whole text was read, to its end, without a failure.
  bool read_whole() { return peek() < 0 && !failed_; }

 private:
  bool refill() {
    if (ended_) return false;
    piece_.clear();
    at_ = 0;
    if (!next_(piece_)) failed_ = true;
    if (failed_ || piece_.empty()) {
      ended_ = true;
      piece_.clear();
      return false;
    }
    hash_.update(piece_);
    return true;
  }

  const NextPiece& next_;
  Blake2b512& hash_;
  std::string piece_;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Reads the canonical form exactly: each value only in the one way the
// canonical writer writes it. Every step returns false at the first byte
// that differs.
class CanonicalReader {
 public:
  explicit CanonicalReader(Pieces& in) : in_(in) {}

  bool literal(std::string_view bytes) {
    for (char c : bytes) {
      if (in_.get() != static_cast<unsigned char>(c)) return false;
    }
    return true;
  }

  // The text of a string, which the reader of records would take as valid
  // UTF-8 too.
  bool string(std::string& out) {
    out.clear();
    if (in_.get() != '"') return false;
    for (;;) {
      const int c = in_.get();
      if (c < 0) return false;
      if (c == '"') break;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return false;
      } else {
        out += static_cast<char>(c);
      }
    }
    return platform::is_valid_utf8(out);
  }

  bool string_or_null(std::optional<std::string>& out) {
    if (in_.peek() == 'n') {
      out.reset();
      return literal("null");
    }
    out.emplace();
    return string(*out);
  }

  // Plain decimal, no leading zero, within `max`.
  bool number(std::uint64_t& out, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    int c = in_.get();
    if (c < '0' || c > '9') return false;
    out = static_cast<std::uint64_t>(c - '0');
    if (c == '0') return !is_digit(in_.peek());
    while (is_digit(in_.peek())) {
      const auto digit = static_cast<std::uint64_t>(in_.get() - '0');
      if (out > (max - digit) / 10) return false;
      out = out * 10 + digit;
    }
    return out <= max;
  }

  // The elements of an array after its '[', each read by `element`.
  template <typename Element>
  bool elements(Element&& element) {
    if (in_.peek() == ']') {
      in_.get();
      return true;
    }
    for (;;) {
      if (!element()) return false;
      const int c = in_.get();
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

 private:
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  // Lower-case only, as the canonical writer writes them.
  static int hex_digit(int c) {
    if (c >= 'A' && c <= 'F') return -1;
    return c < 0 ? -1 : platform::hex_digit_value(static_cast<char>(c));
  }

  // The escapes the canonical writer uses, and only for the bytes it uses
  // them for.
  bool escape(std::string& out) {
    switch (in_.get()) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 'u': {
        if (!literal("00")) return false;
        const int high = hex_digit(in_.get());
        const int low = hex_digit(in_.get());
        if (high < 0 || high > 1 || low < 0) return false;
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return false;
        out += c;
        return true;
      }
      default:
        return false;
    }
  }

  Pieces& in_;
};

// The proof's view of the file list: each entry's own rules, then what the
// rules of the whole list need.
struct FileList {
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  bool has_exe = false;
  detail::PossibleClashes paths;
};

bool read_files(CanonicalReader& in, const std::string& exe, FileList& list, const EachFile& each) {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  return in.elements([&] {
    if (!in.literal("{\"path\":") || !in.string(path) || !in.literal(",\"sha256\":") ||
        !in.string(sha256) || !in.literal(",\"size\":") || !in.number(size) || !in.literal("}")) {
      return false;
    }
    const std::optional<FileDigest> digest = FileDigest::from_hex(sha256);
    const FileView file{path, size, digest.value_or(FileDigest{}), digest ? nullptr : &sha256};
    if (!detail::file_rules(file, list.total)) return false;
    ++list.count;
    list.has_exe = list.has_exe || file.path == exe;
    list.paths.add(file.path);
    each(file);
    return true;
  });
}

// The fields in the canonical order of their keys.
bool read_manifest(CanonicalReader& in, Manifest& m, FileList& list, const EachFile& each) {
  std::uint64_t schema = 0;
  std::string arg;
  const bool read =
      in.literal("{\"args\":[") && in.elements([&] {
        if (!in.string(arg)) return false;
        m.args.push_back(arg);
        return true;
      }) &&
      in.literal(",\"blob_base\":") && in.string(m.blob_base) && in.literal(",\"build\":") &&
      in.number(m.build) && in.literal(",\"channel\":") && in.string_or_null(m.channel) &&
      in.literal(",\"commit\":") && in.string(m.commit) && in.literal(",\"config\":") &&
      in.string(m.config) && in.literal(",\"exe\":") && in.string(m.exe) &&
      in.literal(",\"expires_at\":") && in.string(m.expires_at) && in.literal(",\"files\":[") &&
      read_files(in, m.exe, list, each) && in.literal(",\"issued_at\":") &&
      in.string(m.issued_at) && in.literal(",\"min_launcher\":") && in.string(m.min_launcher) &&
      in.literal(",\"notes_url\":") && in.string_or_null(m.notes_url) &&
      in.literal(",\"product\":") && in.string(m.product) && in.literal(",\"schema\":") &&
      in.number(schema, std::numeric_limits<std::uint32_t>::max()) &&
      in.literal(",\"total_size\":") && in.number(m.total_size) && in.literal(",\"version\":") &&
      in.string(m.version) && in.literal("}");
  m.schema = static_cast<std::uint32_t>(schema);
  return read;
}

}  // namespace

std::optional<StreamedReading> read_manifest_streamed(const NextPiece& next, const EachFile& each) {
  Blake2b512 hash;
  Pieces pieces(next, hash);
  CanonicalReader in(pieces);
  StreamedReading reading;
  FileList list;
  if (!read_manifest(in, reading.manifest, list, each) || !pieces.read_whole()) {
    return std::nullopt;
  }
  reading.digest = hash.finish();
  reading.files = list.count;
  reading.total = list.total;
  reading.has_exe = list.has_exe;
  reading.paths_clash = list.paths.any();
  return reading;
}

std::optional<Manifest> prove_streamed(StreamedReading reading, std::string_view signature,
                                       const std::vector<TrustedKey>& keys,
                                       const semver::Version& own) {
  if (!verify_signature_digest(keys, reading.digest, signature)) return std::nullopt;
  // The rules verify_manifest applies once the record is read, on the
  // same values.
  const Manifest& m = reading.manifest;
  if (detail::too_new(m.schema, m.min_launcher, own)) return std::nullopt;
  if (!detail::head_rules(m) || reading.files == 0 || m.total_size != reading.total ||
      reading.paths_clash || !reading.has_exe) {
    return std::nullopt;
  }
  return std::move(reading.manifest);
}

std::optional<Manifest> verify_manifest_streamed(const NextPiece& next, std::string_view signature,
                                                 const std::vector<TrustedKey>& keys,
                                                 const semver::Version& own, const EachFile& each) {
  std::optional<StreamedReading> reading = read_manifest_streamed(next, each);
  if (!reading) return std::nullopt;
  return prove_streamed(std::move(*reading), signature, keys, own);
}

}  // namespace manifest
