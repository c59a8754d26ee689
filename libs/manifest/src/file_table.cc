#include "manifest/file_table.h"

#include <algorithm>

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
  return FileView{path(i), entry.size, entry.digest, odd_of(i)};
}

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
  if (!digest) odd_.emplace_back(entries_.size(), std::string(sha256));
  add(path, size, digest ? *digest : FileDigest{});
}

void FileTable::add(std::string_view path, std::uint64_t size, const FileDigest& digest) {
  paths_ += path;
  entries_.push_back(Entry{paths_.size(), size, digest});
}

void FileTable::pop_back() {
  if (!odd_.empty() && odd_.back().first + 1 == entries_.size()) odd_.pop_back();
  entries_.pop_back();
  paths_.resize(entries_.empty() ? 0 : entries_.back().path_end);
}

void FileTable::clear() {
  entries_.clear();
  paths_.clear();
  odd_.clear();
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
  paths_.replace(begin, old_size, path);
  // Every later path moves by the difference; no end lies before this
  // path's own, so nothing goes below zero on the way.
  for (std::size_t k = i; k < entries_.size(); ++k) {
    entries_[k].path_end = entries_[k].path_end - old_size + path.size();
  }
}

void FileTable::set_sha256(std::size_t i, std::string_view sha256) {
  const auto at = std::lower_bound(odd_.begin(), odd_.end(), i,
                                   [](const auto& odd, std::size_t k) { return odd.first < k; });
  const bool was_odd = at != odd_.end() && at->first == i;
  if (const std::optional<FileDigest> digest = FileDigest::from_hex(sha256)) {
    entries_[i].digest = *digest;
    if (was_odd) odd_.erase(at);
    return;
  }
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

bool FileTable::operator==(const FileTable& other) const {
  return entries_ == other.entries_ && paths_ == other.paths_ && odd_ == other.odd_;
}

}  // namespace manifest
