/*
 * Writes JSON trees and records as one exact text: keys in byte order, no white space, no
 * floating-point numbers. A tree of any shape goes through write_tree, which sorts the keys
 * itself. A Manifest has a writer of its own, made for any target with the same few append
 * operations, so the same code fills a string, hands out blocks or compares with a text already
 * held. The to_value functions build the tree of a record from its field list, a second route to
 * the same text.
 */
#include "manifest/canonical.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace manifest {

namespace {

// Where the writers below put their bytes: a string, or a comparison with a
// text that keeps no copy (a large manifest's canonical form is as large as
// the manifest).
class TextMatch {
 public:
  explicit TextMatch(std::string_view text) : text_(text) {}

  // After the first difference matches_ stays false and nothing more is compared. at_ moves only
  // over bytes that were found in the text, so it never passes the end and substr cannot throw.
  TextMatch& operator+=(std::string_view bytes) {
    if (matches_ && text_.substr(at_, bytes.size()) == bytes) {
      at_ += bytes.size();
    } else {
      matches_ = false;
    }
    return *this;
  }
  TextMatch& operator+=(char c) { return *this += std::string_view(&c, 1); }
  void append(std::string_view bytes, std::size_t from, std::size_t count) {
    *this += bytes.substr(from, count);
  }

  // The position is checked too, because a text that goes on after the written form has matched at
  // each step.
  bool matches_whole_text() const { return matches_ && at_ == text_.size(); }

 private:
  // Only a view: the text must outlive the comparison.
  std::string_view text_;
  std::size_t at_ = 0;
  bool matches_ = true;
};

// Where the writers below put their bytes when the whole text is not to be
// held: a block at a time, handed on as it fills.
class PieceWriter {
 public:
  static constexpr std::size_t kPiece = std::size_t{64} << 10;

  explicit PieceWriter(const CanonicalPieces& write) : write_(write) { piece_.reserve(kPiece); }

  // The block size is a threshold, not a limit: bytes are added whole before the check, so a long
  // string makes a piece larger than kPiece.
  PieceWriter& operator+=(std::string_view bytes) {
    piece_ += bytes;
    if (piece_.size() >= kPiece) flush();
    return *this;
  }
  PieceWriter& operator+=(char c) { return *this += std::string_view(&c, 1); }
  void append(std::string_view bytes, std::size_t from, std::size_t count) {
    *this += bytes.substr(from, count);
  }

  // Must be called once after the last write, since no destructor does it and the tail of the text
  // would be lost. An empty piece is not handed on.
  void flush() {
    if (!piece_.empty()) write_(piece_);
    piece_.clear();
  }

 private:
  // Held by reference, so the callable must outlive the writer.
  const CanonicalPieces& write_;
  std::string piece_;
};

template <typename Out>
void append_unsigned(Out& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars always has room and its error code needs
  // no check.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out += std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

void append_signed(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Bytes are looked at one by one; the bytes of multi-byte characters are
// never escaped.
template <typename Out>
void append_string(Out& out, std::string_view text) {
  out += '"';
  // Start of the run of bytes not yet written. Plain bytes are copied a run at a time: for a"b the
  // run a goes out at the quote, then the escape, then b after the loop.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default: {
        // Only control bytes below 0x20 without a short escape get here, so the first two of the
        // four hex digits are always zero.
        std::string escape = "\\u00";
        platform::append_hex(escape, std::span(&c, 1));
        out += escape;
      }
    }
  }
  out.append(text, plain_from, std::string_view::npos);
  out += '"';
}

// Depth-first over the tree with an explicit stack, so that a deep tree
// cannot exhaust the thread's stack.
template <typename Json>
bool write_tree(std::string& out, const Json& root) {
  // One container still being written. It points into the tree, which must not change during the
  // walk.
  struct Frame {
    const Json* container;
    // Objects: entries sorted by key bytes; arrays: unused.
    std::vector<std::pair<const std::string*, const Json*>> members;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;

  // Writes a plain value whole, but of a container only the opening bracket; the pushed frame
  // leaves its contents to the loop below. False means the value has no canonical form.
  const auto open = [&](const Json& value) -> bool {
    switch (value.type()) {
      case nlohmann::json::value_t::null:
        out += "null";
        return true;
      case nlohmann::json::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        return true;
      case nlohmann::json::value_t::number_unsigned:
        append_unsigned(out, value.template get<std::uint64_t>());
        return true;
      // The same number may be stored signed or unsigned in a tree; both give the same digits.
      case nlohmann::json::value_t::number_integer: {
        const auto number = value.template get<std::int64_t>();
        if (number >= 0) {
          append_unsigned(out, static_cast<std::uint64_t>(number));
        } else {
          append_signed(out, number);
        }
        return true;
      }
      case nlohmann::json::value_t::number_float:
        return false;
      case nlohmann::json::value_t::string:
        append_string(out, value.template get_ref<const std::string&>());
        return true;
      case nlohmann::json::value_t::array:
        out += '[';
        stack.push_back({&value, {}, 0});
        return true;
      case nlohmann::json::value_t::object: {
        out += '{';
        Frame frame{&value, {}, 0};
        frame.members.reserve(value.size());
        // Pointers are sorted rather than the entries, so nothing is copied and the tree stays as
        // it is. An ordered_json keeps its keys in insertion order, which is why the sort is
        // needed.
        for (auto it = value.begin(); it != value.end(); ++it) {
          frame.members.emplace_back(&it.key(), &it.value());
        }
        // std::string compares as unsigned bytes, a prefix first.
        std::sort(frame.members.begin(), frame.members.end(),
                  [](const auto& a, const auto& b) { return *a.first < *b.first; });
        stack.push_back(std::move(frame));
        return true;
      }
      case nlohmann::json::value_t::binary:
      case nlohmann::json::value_t::discarded:
        return false;
    }
    return false;
  };

  if (!open(root)) return false;
  // For [1,[]] the root writes the first bracket, then come 1, a comma and the inner bracket. The
  // inner frame has a count of 0 and closes at once, and the root closes in the next round.
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const bool is_object = frame.container->is_object();
    const std::size_t count = is_object ? frame.members.size() : frame.container->size();
    if (frame.next == count) {
      out += is_object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (frame.next > 0) out += ',';
    // The position moves on before the child is opened, so that the loop goes on with the next
    // member when it comes back to this container.
    const std::size_t index = frame.next++;
    const Json* child;
    if (is_object) {
      append_string(out, *frame.members[index].first);
      out += ':';
      child = frame.members[index].second;
    } else {
      child = &(*frame.container)[index];
    }
    // `frame` may move when open() pushes; it is not used after this.
    if (!open(*child)) return false;
  }
  return true;
}

template <typename Json>
base::Result<std::string, FloatError> write_canonical(const Json& value) {
  std::string out;
  out.reserve(1024);
  // A refusal can come in the middle of the tree; the text begun so far is dropped with `out`.
  if (!write_tree(out, value)) return base::fail(FloatError{});
  return out;
}

// The 64 digits of a digest, written where they are needed without a text
// of their own for each of a large build's files.
class DigestHex {
 public:
  explicit DigestHex(const FileDigest& digest) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (std::size_t i = 0; i < digest.bytes.size(); ++i) {
      // The high half of the byte comes first: 0xA7 becomes a7.
      digits_[2 * i] = kDigits[digest.bytes[i] >> 4];
      digits_[2 * i + 1] = kDigits[digest.bytes[i] & 15];
    }
  }
  // The view points into this object and must not be kept beyond it.
  std::string_view text() const { return {digits_.data(), digits_.size()}; }

 private:
  std::array<char, 64> digits_{};
};

template <typename Out>
void key(Out& out, std::string_view name) {
  append_string(out, name);
  out += ':';
}

template <typename Out>
void optional_string(Out& out, const std::optional<std::string>& value) {
  // An absent value is written as null and its key stays, so the set of keys is the same in each
  // text.
  if (value) {
    append_string(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace

base::Result<std::string, FloatError> canonical_json(const nlohmann::json& value) {
  return write_canonical(value);
}

base::Result<std::string, FloatError> canonical_json(const nlohmann::ordered_json& value) {
  return write_canonical(value);
}

namespace {

// The tree of a record is one entry per field of its list, so that a field
// added to the list is in it; the tests hold the writers below to it.
nlohmann::json tree_of(const FileTable& files);
// Declared before the general template, whose body would otherwise miss this overload for an
// optional string: lookup through the argument's type searches only namespace std.
template <typename T>
nlohmann::json tree_of(const std::optional<T>& value);

template <typename T>
nlohmann::json tree_of(const T& value) {
  // A record becomes an object and its members are taken in turn, down to values that
  // nlohmann::json converts itself.
  if constexpr (base::FieldRecord<T>) {
    nlohmann::json tree = nlohmann::json::object();
    base::each_field([&](const auto& field,
                         const auto& member) { tree[std::string(field.name)] = tree_of(member); },
                     value);
    return tree;
  } else {
    return nlohmann::json(value);
  }
}

nlohmann::json tree_of(const FileTable& files) {
  nlohmann::json tree = nlohmann::json::array();
  for (const FileView file : files) tree.push_back(tree_of(file.entry()));
  return tree;
}

template <typename T>
nlohmann::json tree_of(const std::optional<T>& value) {
  return value ? tree_of(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json to_value(const FileEntry& file) {
  return tree_of(file);
}

nlohmann::json to_value(const Manifest& m) {
  return tree_of(m);
}

nlohmann::json to_value(const Installer& i) {
  return tree_of(i);
}

nlohmann::json to_value(const LauncherRelease& r) {
  return tree_of(r);
}

namespace {

// Writes the entries without the enclosing brackets, so that they can also be put into a text that
// has them already. An empty table writes nothing.
template <typename Out>
void write_files(Out& out, const FileTable& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ',';
    const FileView file = files[i];
    out += "{\"path\":";
    append_string(out, file.path);
    out += ",\"sha256\":";
    if (file.has_digest()) {
      // Hex digits need no escape.
      out += '"';
      out += DigestHex(file.digest).text();
      out += '"';
    } else {
      // Without a digest the view must carry its sha256 text, which is dereferenced unchecked and
      // may need escapes.
      append_string(out, *file.odd_sha256);
    }
    out += ",\"size\":";
    append_unsigned(out, file.size);
    out += '}';
  }
}

// The keys below are written in ascending byte order by hand; the tests
// hold these writers to canonical_json(to_value(...)).
template <typename Out>
void write_manifest(Out& out, const Manifest& m) {
  // This writer does not follow the field list, so a field added to Manifest must be added here as
  // well, at its place by bytes: blob_base stands before build because l is less than u.
  out += '{';
  key(out, "args");
  out += '[';
  for (std::size_t i = 0; i < m.args.size(); ++i) {
    if (i > 0) out += ',';
    append_string(out, m.args[i]);
  }
  out += "],";
  key(out, "blob_base");
  append_string(out, m.blob_base);
  out += ',';
  key(out, "build");
  append_unsigned(out, m.build);
  out += ',';
  key(out, "channel");
  optional_string(out, m.channel);
  out += ',';
  key(out, "commit");
  append_string(out, m.commit);
  out += ',';
  key(out, "config");
  append_string(out, m.config);
  out += ',';
  key(out, "exe");
  append_string(out, m.exe);
  out += ',';
  key(out, "expires_at");
  append_string(out, m.expires_at);
  out += ',';
  key(out, "files");
  out += '[';
  write_files(out, m.files);
  out += "],";
  key(out, "issued_at");
  append_string(out, m.issued_at);
  out += ',';
  key(out, "min_launcher");
  append_string(out, m.min_launcher);
  out += ',';
  key(out, "notes_url");
  optional_string(out, m.notes_url);
  out += ',';
  key(out, "product");
  append_string(out, m.product);
  out += ',';
  key(out, "schema");
  append_unsigned(out, m.schema);
  out += ',';
  key(out, "total_size");
  append_unsigned(out, m.total_size);
  out += ',';
  key(out, "version");
  append_string(out, m.version);
  out += '}';
}

}  // namespace

std::string canonical_json(const Manifest& m) {
  std::string out;
  // A file's entry is its path and digest with 32 bytes of keys and
  // punctuation and the digits of its size; escapes are rare.
  std::size_t size = 1024 + m.files.size() * (52 + 64);
  // Each entry was counted at 32 bytes of punctuation, up to 20 digits of size and 64 of digest;
  // only the path length varies. An estimate that falls short costs a reallocation, not a wrong
  // text.
  for (std::size_t i = 0; i < m.files.size(); ++i) size += m.files.path(i).size();
  out.reserve(size);
  write_manifest(out, m);
  return out;
}

void write_canonical_json(const Manifest& manifest, const CanonicalPieces& write) {
  PieceWriter out(write);
  write_manifest(out, manifest);
  // Hands on the last piece, which is mostly shorter than a block.
  out.flush();
}

// Adds to what `out` already holds, with commas between the entries but none before the first or
// after the last.
void append_canonical_files(std::string& out, const FileTable& files) {
  write_files(out, files);
}

// Writes the record against the text, so equality is tested byte for byte without building a
// second copy.
bool is_canonical_json(const Manifest& manifest, std::string_view text) {
  TextMatch match(text);
  write_manifest(match, manifest);
  return match.matches_whole_text();
}

// Written by hand in byte order like the manifest, with the nested installer keys ordered among
// themselves: signature stands before size because g is less than z. A new field needs its place
// here too.
std::string canonical_json(const LauncherRelease& r) {
  std::string out;
  // Room for the two texts expected to be long; the string grows if escapes or other fields need
  // more.
  out.reserve(1024 + r.notes.size() + r.installer.signature.size());
  out += '{';
  key(out, "channel");
  append_string(out, r.channel);
  out += ',';
  key(out, "installer");
  out += '{';
  key(out, "sha256");
  append_string(out, r.installer.sha256);
  out += ',';
  key(out, "signature");
  append_string(out, r.installer.signature);
  out += ',';
  key(out, "size");
  append_unsigned(out, r.installer.size);
  out += ',';
  key(out, "url");
  append_string(out, r.installer.url);
  out += "},";
  key(out, "issued_at");
  append_string(out, r.issued_at);
  out += ',';
  key(out, "notes");
  append_string(out, r.notes);
  out += ',';
  key(out, "product");
  append_string(out, r.product);
  out += ',';
  key(out, "schema");
  append_unsigned(out, r.schema);
  out += ',';
  key(out, "version");
  append_string(out, r.version);
  out += '}';
  return out;
}

}  // namespace manifest
