#pragma once

// The file list of a manifest, kept compact: every path in one buffer, each
// digest as its 32 bytes and each size as a number, about fifty bytes a file
// beside its path where separate texts per field took two hundred. A large
// build has a hundred thousand files, and the launcher keeps the list of the
// build it may install for as long as it may install it.
//
// A table holds what a record read from any text holds, a digest that is
// not one (not 64 lower-case hex digits) included: that is kept as its text
// beside the table, for the rule that refuses it and for the canonical form
// that must write it back unchanged. A proven manifest has none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fields.h"

namespace manifest {

// One file of a manifest as its own record, with each field a value of its
// own: what the reading of one entry gives and what a table is made from.
struct FileEntry {
  std::string path;  // relative, "/" between components
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits; also its name under blob_base

  bool operator==(const FileEntry&) const = default;

  static constexpr auto fields() {
    return base::fields(base::field("path", &FileEntry::path),
                        base::field("size", &FileEntry::size),
                        base::field("sha256", &FileEntry::sha256));
  }
};

// A file's SHA-256 as its 32 bytes.
struct FileDigest {
  std::array<std::uint8_t, 32> bytes{};

  // From exactly 64 lower-case hexadecimal digits, the one form records
  // write; nothing from any other text.
  static std::optional<FileDigest> from_hex(std::string_view hex);
  // The 64 lower-case hexadecimal digits.
  std::string hex() const;
  // The bytes as a text, for sets keyed by content. Valid as long as the
  // digest.
  std::string_view key() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  bool operator==(const FileDigest&) const = default;
};

// One file of a table: the path as a view into the table, valid while the
// table is neither changed nor gone.
struct FileView {
  std::string_view path;
  std::uint64_t size = 0;
  FileDigest digest;
  // The text of a digest that is not one, as it was read; null when
  // `digest` is the file's digest, as in every proven manifest.
  const std::string* odd_sha256 = nullptr;

  bool has_digest() const { return odd_sha256 == nullptr; }
  // The digest in hex, or the odd text as it was read.
  std::string sha256() const { return has_digest() ? digest.hex() : *odd_sha256; }
  FileEntry entry() const { return {std::string(path), size, sha256()}; }

  bool operator==(const FileView& other) const {
    if (path != other.path || size != other.size || has_digest() != other.has_digest()) {
      return false;
    }
    return has_digest() ? digest == other.digest : *odd_sha256 == *other.odd_sha256;
  }
};

class FileTable {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = FileView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = FileView;

    Iterator(const FileTable* table, std::size_t at) : table_(table), at_(at) {}
    FileView operator*() const { return (*table_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const FileTable* table_;
    std::size_t at_;
  };

  FileTable() = default;
  FileTable(std::initializer_list<FileEntry> entries);
  explicit FileTable(const std::vector<FileEntry>& entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  FileView operator[](std::size_t i) const;
  FileView front() const { return (*this)[0]; }
  FileView back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  // The fields of file i alone. The digest's reference lives as long as the
  // table is not changed, so its key() can stand in a set.
  std::string_view path(std::size_t i) const;
  std::uint64_t size_of(std::size_t i) const {
    const std::uint32_t size = entries_[i].size;
    return size != kBigSize ? size : big_size(i);
  }
  const FileDigest& digest(std::size_t i) const { return entries_[i].digest; }

  void push_back(const FileEntry& entry);
  void add(std::string_view path, std::uint64_t size, std::string_view sha256);
  void add(std::string_view path, std::uint64_t size, const FileDigest& digest);
  void pop_back();
  void clear();
  // Room for `files` files whose paths take `path_bytes` together.
  void reserve(std::size_t files, std::size_t path_bytes);
  void shrink_to_fit();

  // Changes to one file, for records built by hand; the path's costs a
  // pass over the table when its length changes.
  void set_path(std::size_t i, std::string_view path);
  void set_size(std::size_t i, std::uint64_t size);
  void set_sha256(std::size_t i, std::string_view sha256);

  std::vector<FileEntry> entries() const;

  bool operator==(const FileTable& other) const;

 private:
  // Forty bytes: a game's files are below 4 GiB each but for a few, and
  // its paths together far below (a manifest is at most 16 MiB), so both
  // numbers fit 32 bits; a size that does not is kept beside the table.
  static constexpr std::uint32_t kBigSize = 0xFFFFFFFF;
  struct Entry {
    FileDigest digest;
    std::uint32_t path_end = 0;  // in paths_; the path begins where the one before ends
    std::uint32_t size = 0;      // kBigSize: the size is in big_sizes_

    bool operator==(const Entry&) const = default;
  };

  const std::string* odd_of(std::size_t i) const;
  std::uint64_t big_size(std::size_t i) const;

  std::vector<Entry> entries_;
  std::string paths_;
  // By position, ascending: the digests that are not one.
  std::vector<std::pair<std::size_t, std::string>> odd_;
  // By position, ascending: the sizes of kBigSize bytes or more.
  std::vector<std::pair<std::size_t, std::uint64_t>> big_sizes_;
};

}  // namespace manifest
