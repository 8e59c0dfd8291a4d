// Reading a named file whole, refusing what is not a regular file: a folder
// or a device opens as a stream too, and the size it gives is no size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zen {

// Why `file` cannot be read as a regular file, or an empty text when it can
// be: "file does not exist", "not a regular file", "file name too long", or
// the system's reason.
std::string RegularFileProblem(const std::filesystem::path& file);

// True when `file` exists but is a folder, a FIFO, a device or a socket: a
// reader refuses it before an open, which on a FIFO waits for a writer.
bool ExistsButIsNotRegularFile(const std::filesystem::path& file);

// The file's bytes, or nullopt with the reason in `why`: the reasons above,
// "file larger than LIMIT bytes", or the system's reason for a failed read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string* why = nullptr,
                                         std::uintmax_t limit = UINTMAX_MAX);

}  // namespace zen
