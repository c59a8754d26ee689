#include "manifest/streamed.h"

#include <limits>

#include "field_rules.h"
#include "manifest/canonical.h"
#include "path_clashes.h"
#include "platform/text.h"

namespace manifest {

namespace {

// The text byte by byte, each piece hashed for the signature as it comes.
// Given a place to keep it, the text read is kept there too, less what the
// reader forgets (the file entries it has handed on).
class Pieces {
 public:
  Pieces(const NextPiece& next, Blake2b512& hash, std::string* kept)
      : next_(next), hash_(hash), kept_(kept) {}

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

  // How much of the text is kept so far.
  std::size_t mark() const { return kept_ == nullptr ? 0 : kept_->size() + (at_ - keep_from_); }
  // Drops what was kept since `mark`.
  void forget_since(std::size_t mark) {
    if (kept_ == nullptr) return;
    if (kept_->size() >= mark) {
      kept_->resize(mark);
    } else {
      kept_->append(piece_, keep_from_, mark - kept_->size());
    }
    keep_from_ = at_;
  }
  // The rest of the text, to its end, hashed and kept like the rest.
  void read_rest() {
    at_ = piece_.size();
    while (refill()) at_ = piece_.size();
  }

 private:
  bool refill() {
    if (ended_) return false;
    if (kept_ != nullptr) kept_->append(piece_, keep_from_, std::string::npos);
    piece_.clear();
    at_ = 0;
    keep_from_ = 0;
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
  std::string* kept_;
  std::string piece_;
  std::size_t at_ = 0;
  std::size_t keep_from_ = 0;  // of piece_, what is not yet in kept_
  bool ended_ = false;
  bool failed_ = false;
};

// Reads the canonical form exactly: each value only in the one way the
// canonical writer writes it. Every step returns false at the first byte
// that differs.
class CanonicalReader {
 public:
  explicit CanonicalReader(Pieces& in) : in_(in) {}

  Pieces& pieces() { return in_; }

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
  // Where the entries stand in the text kept: each one handed on is
  // forgotten there, since the table it went to can write it again.
  std::size_t kept_at = 0;
};

bool read_files(CanonicalReader& in, const std::string& exe, FileList& list, const EachFile& each) {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  list.kept_at = in.pieces().mark();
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
    in.pieces().forget_since(list.kept_at);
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

// `back` none: the reading stops at the first fault, keeping nothing.
std::optional<StreamedReading> read_streamed(const NextPiece& next, const EachFile& each,
                                             ReadBack* back) {
  Blake2b512 hash;
  if (back != nullptr) back->kept.clear();
  Pieces pieces(next, hash, back != nullptr ? &back->kept : nullptr);
  CanonicalReader in(pieces);
  StreamedReading reading;
  FileList list;
  const bool read = read_manifest(in, reading.manifest, list, each) && pieces.read_whole();
  if (back != nullptr) {
    pieces.read_rest();
    back->files_at = list.kept_at;
    back->digest = hash.finish();
    reading.digest = back->digest;
  } else if (read) {
    reading.digest = hash.finish();
  }
  if (!read) return std::nullopt;
  reading.files = list.count;
  reading.total = list.total;
  reading.has_exe = list.has_exe;
  reading.paths_clash = list.paths.any();
  return reading;
}

}  // namespace

std::optional<StreamedReading> read_manifest_streamed(const NextPiece& next, const EachFile& each) {
  return read_streamed(next, each, nullptr);
}

std::optional<StreamedReading> read_manifest_streamed(const NextPiece& next, const EachFile& each,
                                                      ReadBack& back) {
  return read_streamed(next, each, &back);
}

std::string whole_text(const ReadBack& back, const FileTable& handed_on) {
  // An entry is its path, 64 digits and at most 52 more bytes; escapes are
  // rare.
  std::size_t size = back.kept.size() + handed_on.size() * (64 + 52);
  for (std::size_t i = 0; i < handed_on.size(); ++i) size += handed_on.path(i).size();
  std::string text;
  text.reserve(size);
  text.append(back.kept, 0, back.files_at);
  append_canonical_files(text, handed_on);
  text.append(back.kept, back.files_at, std::string::npos);
  return text;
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
