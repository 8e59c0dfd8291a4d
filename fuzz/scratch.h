// A scratch folder for a fuzz target's files: one per process, created on
// first use and removed with everything in it when the process ends, so that
// runs leave nothing behind in the temporary directory.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zen_fuzz {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_, ec);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The process's scratch folder for the target `name`.
inline const std::filesystem::path& Scratch(const std::string& name) {
  static ScratchFolder folder(name);
  return folder.path();
}

// A mkstemp template for a scratch file in the temporary directory (TMPDIR
// when set, so that a run can tell what a target left behind).
inline std::string TempTemplate(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
}

}  // namespace zen_fuzz
