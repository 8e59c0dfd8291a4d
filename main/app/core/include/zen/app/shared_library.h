// A shared library loaded for the length of one use, as plug-ins are.
#pragma once

#include <filesystem>
#include <string>

namespace zen::app {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  explicit SharedLibrary(const std::filesystem::path& path) { open(path); }
  ~SharedLibrary() { close(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool open(const std::filesystem::path& path);
  void close();
  bool isOpen() const { return handle_ != nullptr; }
  // The address of an exported symbol, or nullptr.
  void* symbol(const char* name) const;
  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace zen::app
