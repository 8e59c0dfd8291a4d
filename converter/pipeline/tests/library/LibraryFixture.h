// A scratch converter folder for the library-bound converters: the registry
// names <scratch>/libqx_vsff_fc.so as the converter module, and the folder
// holds the conversion libraries (or the variant that ZEN_LIB_VARIANT names).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zen/registry/registry.h"

namespace libtest {

namespace fs = std::filesystem;

// An unset ZEN_LIB_VARIANT gives the empty string. The tests take "" to mean the full set of
// libraries and skip themselves when another name is given.
inline std::string Variant() {
  const char* v = std::getenv("ZEN_LIB_VARIANT");
  return v ? v : "";
}

inline std::string ConverterDir() { return std::string(ZEN_BINARY_DIR) + "/converter"; }

// The ASSERT macros return from this helper alone, so the calling test runs on after a failure
// recorded here. The stored length counts the terminating NUL, hence size() + 1.
inline void SetString(zen::HKEY root, const std::string& key, const char* name, const std::string& value) {
  zen::HKEY k = nullptr;
  ASSERT_EQ(zen::RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  ASSERT_EQ(zen::RegSetValueEx(k, name, 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(value.c_str()),
                               zen::DWORD(value.size() + 1)),
            0);
  zen::RegCloseKey(k);
}

inline void SetDword(const char* name, uint32_t value) {
  zen::HKEY k = nullptr;
  ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, nullptr, 0,
                                zen::KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  ASSERT_EQ(zen::RegSetValueEx(k, name, 0, zen::REG_DWORD, reinterpret_cast<const zen::BYTE*>(&value), 4), 0);
  zen::RegCloseKey(k);
}

constexpr const char* kServer = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32";

class LibraryTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. The
  // registry path is set before Register runs, so that the key lands in the scratch database.
  void SetUp() override {
    char tmpl[] = "/tmp/zen-libconv-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ::setenv("ZENTARO_REGISTRY", (dir / "reg.db").c_str(), 1);
    ::unsetenv("ZENTARO_IF_LOG_DIR");
    lib = dir / "lib";
    fs::create_directories(lib);
    const std::string v = Variant();
    // Takes the file from variants/<variant> when the test run names that variant, and the regular
    // build otherwise. A name that matches none of the three, such as search_path, therefore gets
    // three regular libraries.
    auto place = [&](const char* file, const std::string& variant) {
      const fs::path src = (v == variant) ? fs::path(ConverterDir()) / "variants" / variant / file
                                          : fs::path(ConverterDir()) / file;
      fs::copy_file(src, lib / file);
    };
    place("libKRDlib.so", "krd_reduced");
    // Two variants replace this same file. With v equal to rwk_align the second argument equals v
    // and that build is copied; for other values the comparison is against rwk_reduced.
    place("libRWKLib.so", v == "rwk_align" ? "rwk_align" : "rwk_reduced");
    place("libkwdz.so", "kwdz_reduced");
    Register(lib);
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    ::unsetenv("ZENTARO_IF_LOG_DIR");
    // With an error_code remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The module file itself is not placed in the folder by SetUp; its path tells the converters
  // which folder to load their libraries from.
  void Register(const fs::path& folder) {
    SetString(zen::HKEY_CLASSES_ROOT, kServer, "", (folder / "libqx_vsff_fc.so").string());
  }
  // Logs into the scratch folder.
  void LogHere() { ::setenv("ZENTARO_IF_LOG_DIR", dir.c_str(), 1); }
  std::string ReadLog(const char* name = "KRD-IF.log") const {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // An entry of the library file the converters loaded, for reading back
  // what reached a handle.
  template <typename F>
  F LibSym(const char* name, const char* file = "libKRDlib.so") const {
    // RTLD_NOLOAD finds the file only if it is already loaded, so a converter has to exist before
    // the call; otherwise the result is null. The dlclose below gives back just this reference,
    // and the returned pointer stays usable while a converter keeps the library loaded.
    void* h = ::dlopen((lib / file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return nullptr;
    F f = reinterpret_cast<F>(::dlsym(h, name));
    ::dlclose(h);
    return f;
  }
  fs::path dir, lib;
};

}  // namespace libtest
