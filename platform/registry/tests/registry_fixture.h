// Each test gets its own folder and registry file through ZENTARO_REGISTRY.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zen/registry/registry.h"

// Gives each registry test a temporary folder, a registry path inside it and helpers for files and
// shell commands. SetUp only names the registry file and exports its path, so the first write must
// create it. Child processes started through Run inherit that variable, so in-process calls and
// the tool reach the same file. TearDown removes the folder with everything in it.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_registry_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    db_ = dir_ + "/registry.db";
    setenv("ZENTARO_REGISTRY", db_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  struct Result {
    int exit = -1;
    std::string out;
    std::string err;
  };
  // Runs a shell command with the test's environment, capturing both streams.
  Result Run(const std::string& command) {
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    // Stdin is /dev/null, so a command that asks for confirmation reads end of file instead of
    // blocking the test.
    int status = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
    Result r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  std::string dir_;
  std::string db_;
};
