// Any bytes as a .DB file: header checks, then every row read as text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <variant>

#include "zen/paradox/paradox.h"

#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // pxlib reads from a file, so the bytes go to one first.
  static const std::string path = (std::filesystem::temp_directory_path() / ("fuzz_paradox_" + std::to_string(::getpid()) + ".DB")).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto r = zen::paradox::ParadoxTable::open(path);
  if (auto* t = std::get_if<zen::paradox::ParadoxTable>(&r)) {
    for (int row = 0; row < t->rowCount(); ++row)
      for (int f = 0; f < static_cast<int>(t->fields().size()); ++f) (void)t->text(row, f);
  }
  std::remove(path.c_str());
  return 0;
}
