#pragma once

// The launcher's own log, logs/launcher.log in the data folder. Every part
// of the launcher and every thread writes it through log_line; a line is the
// UTC time text, a blank, the message and a line feed. Logging never fails
// towards its caller: the launcher behaves the same whether or not a line
// could be written.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/clock.h"

namespace launcher {

// A log larger than this is moved to launcher.1.log before the next line.
inline constexpr std::uint64_t kLogRotateBytes = 1'048'576;

// Appends one line, stamped with the system clock.
void log_line(const std::filesystem::path& data_dir, std::string_view message) noexcept;

// The same, stamped with `clock`'s UTC time.
void log_line(const std::filesystem::path& data_dir, std::string_view message,
              platform::Clock& clock) noexcept;

// Waits for a line being written by another thread, then keeps the log's
// lock for good, so that a process ending at once never leaves half a line.
void hold_log_for_exit() noexcept;

// Ends the launcher at once with `code`, its output flushed and its log
// held. Never std::exit: the job threads and the shell's may still be at
// work, and the static destructors would run under them.
[[noreturn]] void end_launcher_now(int code) noexcept;

// Where the log lies in a data folder.
std::filesystem::path log_folder(const std::filesystem::path& data_dir);
std::filesystem::path log_file(const std::filesystem::path& data_dir);
std::filesystem::path previous_log_file(const std::filesystem::path& data_dir);

}  // namespace launcher
