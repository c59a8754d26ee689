/*
 * Keeps a manifest's file list in little memory: the paths lie end to end in one string, and an
 * entry holds a digest, a 32-bit size and the offset where its path ends. What does not fit an
 * entry goes to one of two side lists sorted by file index: big_sizes_ for large sizes, odd_ for
 * digest texts that from_hex refuses. Both add overloads append, so the side lists stay sorted by
 * themselves, while the setters search for the place. A change to an entry must keep its side
 * lists and the later path ends in step.
 */
#include "manifest/file_table.h"

#include <algorithm>
#include <cstdlib>

#include "digest.h"
#include "platform/text.h"

namespace manifest {

std::optional<FileDigest> FileDigest::from_hex(std::string_view hex) {
  // Upper-case digits would be another text of the same digest, which
  // records never write; such a text stays a text.
  if (!detail::is_lower_hex_digest(hex)) return std::nullopt;
  FileDigest digest;
  for (std::size_t i = 0; i < digest.bytes.size(); ++i) {
    const int high = platform::hex_digit_value(hex[2 * i]);
    const int low = platform::hex_digit_value(hex[2 * i + 1]);
    // The digits "a3" become 10 * 16 + 3 = 163. The check above has already refused other
    // characters, so neither value is tested here.
    digest.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

std::string FileDigest::hex() const {
  return platform::hex_encode(bytes);
}

FileTable::FileTable(std::initializer_list<FileEntry> entries) {
  for (const FileEntry& entry : entries) push_back(entry);
}

FileTable::FileTable(const std::vector<FileEntry>& entries) {
  for (const FileEntry& entry : entries) push_back(entry);
}

FileView FileTable::operator[](std::size_t i) const {
  const Entry& entry = entries_[i];
  return FileView{path(i), size_of(i), entry.digest, odd_of(i)};
}

namespace {

// Finds the first pair whose index is not below i. That may be a later file's pair or the end, so
// callers compare the index before they use it; otherwise it is the place where a new pair keeps
// the list sorted.
template <typename Pairs>
auto at_position(Pairs& pairs, std::size_t i) {
  return std::lower_bound(pairs.begin(), pairs.end(), i,
                          [](const auto& pair, std::size_t k) { return pair.first < k; });
}

}  // namespace

std::uint64_t FileTable::big_size(std::size_t i) const {
  const auto at = at_position(big_sizes_, i);
  return at != big_sizes_.end() && at->first == i ? at->second : 0;
}

// A size from kBigSize up leaves kBigSize in the entry as a mark and its true value in big_sizes_.
// A size equal to kBigSize goes there too, since the entry alone could not tell it from the mark.
void FileTable::set_size(std::size_t i, std::uint64_t size) {
  const auto at = at_position(big_sizes_, i);
  const bool was_big = at != big_sizes_.end() && at->first == i;
  if (size < kBigSize) {
    entries_[i].size = static_cast<std::uint32_t>(size);
    // A pair left behind would make this table differ from one that was given the small size at
    // once.
    if (was_big) big_sizes_.erase(at);
    return;
  }
  entries_[i].size = kBigSize;
  if (was_big) {
    at->second = size;
  } else {
    big_sizes_.emplace(at, i, size);
  }
}

// A path begins where the one before it ends: with "a/b" and "c" the ends are 3 and 4, so path(1)
// is the one byte at offset 3. The view points into paths_ and does not outlive a change to it.
std::string_view FileTable::path(std::size_t i) const {
  const std::uint64_t begin = i == 0 ? 0 : entries_[i - 1].path_end;
  return std::string_view(paths_).substr(begin, entries_[i].path_end - begin);
}

const std::string* FileTable::odd_of(std::size_t i) const {
  if (odd_.empty()) return nullptr;
  const auto at = std::lower_bound(odd_.begin(), odd_.end(), i,
                                   [](const auto& odd, std::size_t k) { return odd.first < k; });
  return at != odd_.end() && at->first == i ? &at->second : nullptr;
}

void FileTable::push_back(const FileEntry& entry) {
  add(entry.path, entry.size, entry.sha256);
}

void FileTable::add(std::string_view path, std::uint64_t size, std::string_view sha256) {
  const std::optional<FileDigest> digest = FileDigest::from_hex(sha256);
  // Recorded before the entry is appended, while entries_.size() is still the index the new file
  // will get.
  if (!digest) odd_.emplace_back(entries_.size(), std::string(sha256));
  add(path, size, digest ? *digest : FileDigest{});
}

void FileTable::add(std::string_view path, std::uint64_t size, const FileDigest& digest) {
  // Never reached by a manifest, which is at most 16 MiB whole; a table
  // that would pass it cannot say where its paths end.
  if (paths_.size() + path.size() >= std::uint64_t{1} << 32) std::abort();
  paths_ += path;
  // The path is already appended, so the length of paths_ is this path's end. The size 0 only
  // holds the place until set_size files the real one.
  entries_.push_back(Entry{digest, static_cast<std::uint32_t>(paths_.size()), 0});
  set_size(entries_.size() - 1, size);
}

// Needs a table that is not empty. The side lists are sorted, so a pair of the last file can only
// be their last; both are compared with entries_.size() before the entry goes.
void FileTable::pop_back() {
  if (!odd_.empty() && odd_.back().first + 1 == entries_.size()) odd_.pop_back();
  if (!big_sizes_.empty() && big_sizes_.back().first + 1 == entries_.size()) {
    big_sizes_.pop_back();
  }
  entries_.pop_back();
  paths_.resize(entries_.empty() ? 0 : entries_.back().path_end);
}

void FileTable::clear() {
  entries_.clear();
  paths_.clear();
  odd_.clear();
  big_sizes_.clear();
}

void FileTable::reserve(std::size_t files, std::size_t path_bytes) {
  entries_.reserve(files);
  paths_.reserve(path_bytes);
}

void FileTable::shrink_to_fit() {
  entries_.shrink_to_fit();
  paths_.shrink_to_fit();
}

void FileTable::set_path(std::size_t i, std::string_view path) {
  const std::string_view old = this->path(i);
  const std::size_t begin = entries_[i].path_end - old.size();
  const std::size_t old_size = old.size();
  // Tested before anything changes, because the ends below are cut to 32 bits.
  if (paths_.size() - old_size + path.size() >= std::uint64_t{1} << 32) std::abort();
  paths_.replace(begin, old_size, path);
  // Every later path moves by the difference; no end lies before this
  // path's own, so nothing goes below zero on the way.
  for (std::size_t k = i; k < entries_.size(); ++k) {
    // With ends 3, 5 and 9, a four-byte text in place of the two-byte path 1 gives 3, 7 and 11.
    entries_[k].path_end =
        static_cast<std::uint32_t>(entries_[k].path_end - old_size + path.size());
  }
}

void FileTable::set_sha256(std::size_t i, std::string_view sha256) {
  const auto at = at_position(odd_, i);
  const bool was_odd = at != odd_.end() && at->first == i;
  if (const std::optional<FileDigest> digest = FileDigest::from_hex(sha256)) {
    entries_[i].digest = *digest;
    if (was_odd) odd_.erase(at);
    return;
  }
  // Zeroed so that no earlier digest stays behind the odd text and tells apart two tables with the
  // same content.
  entries_[i].digest = FileDigest{};
  if (was_odd) {
    at->second = std::string(sha256);
  } else {
    odd_.emplace(at, i, std::string(sha256));
  }
}

std::vector<FileEntry> FileTable::entries() const {
  std::vector<FileEntry> out;
  out.reserve(size());
  for (const FileView file : *this) out.push_back(file.entry());
  return out;
}

// Comparing the members is enough because a given list has one form: a value sits in a side list
// only when its entry cannot hold it, and the setters remove pairs no longer needed.
bool FileTable::operator==(const FileTable& other) const {
  return entries_ == other.entries_ && paths_ == other.paths_ && odd_ == other.odd_ &&
         big_sizes_ == other.big_sizes_;
}

}  // namespace manifest
