// Scratch folders for tests in the temporary directory that go with their
// owner, whether the tests passed or failed part way: a ScratchDir for one
// test, ProcessScratch for the files a test executable's tests share (made on
// first use, removed when the process ends).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zen::testing {

class ScratchDir {
 public:
  // A new folder named `prefix` and six random characters.
  explicit ScratchDir(const std::string& prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make the scratch folder " + name);
    path_ = name;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing slash, for names glued on as text.
  std::string prefix() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// The process's own scratch folder, named from `prefix` at the first call.
inline const std::filesystem::path& ProcessScratch(const std::string& prefix) {
  static const ScratchDir dir(prefix);
  return dir.path();
}

}  // namespace zen::testing
