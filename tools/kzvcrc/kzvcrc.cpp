// kzvcrc: the VSFF checksum of files or standard input.
//
//   kzvcrc [--register] FILE|- ...
//
// Prints the checksum as the container stores it (the CRC-32/MPEG-2 register
// with its bytes reversed), or with --register the plain register, as eight
// lower-case hex digits; with several inputs each line also names its input.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kzvLib/Crc32.h"
#include "kzvLib/Utility/kzvFile.h"
#include "zen/base/byteorder.h"
#include "zen/base/lasterror.h"
#include "zen/base/tool_main.h"
#include "zen/base/wholefile.h"

namespace {

void Usage(FILE* out) {
  std::fputs(
      "usage: kzvcrc [--register] FILE|- ...\n"
      "  Prints the VSFF checksum (CRC-32/MPEG-2 register, bytes reversed) of each\n"
      "  input; '-' reads standard input. --register prints the plain register.\n",
      out);
}

bool CrcOfStdin(uint32_t& reg) {
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "kzvcrc: standard input: %s\n", std::strerror(errno));
      return false;
    }
    if (n == 0) return true;
    reg = Crc32Update(reg, buf.data(), size_t(n));
  }
}

bool CrcOfFile(const char* path, uint32_t& reg) {
  // A FIFO's open would wait for a writer and its reads end early; streams
  // come through standard input.
  if (zen::ExistsButIsNotRegularFile(path)) {
    std::fprintf(stderr, "kzvcrc: %s: not a regular file (a stream is read from -)\n", path);
    return false;
  }
  kzvRfile f(path);
  if (!f.IsValid()) {
    std::fprintf(stderr, "kzvcrc: can't open %s (error %u)\n", path, zen::GetLastError());
    return false;
  }
  std::vector<unsigned char> buf(1 << 20);
  try {
    for (;;) {
      size_t n = f.Read(buf.data(), buf.size());
      reg = Crc32Update(reg, buf.data(), n);
      if (n < buf.size()) return true;
    }
  } catch (const kzvRfile::XRead&) {
    std::fprintf(stderr, "kzvcrc: read error on %s (error %u)\n", path, zen::GetLastError());
    return false;
  }
}

}  // namespace

static int RunTool(int argc, char** argv) {
  bool plainRegister = false;
  std::vector<const char*> inputs;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && std::strcmp(a, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(a, "--register") == 0) {
      plainRegister = true;
    } else if (options && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
      Usage(stdout);
      return 0;
    } else if (options && a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "kzvcrc: unknown option %s\n", a);
      Usage(stderr);
      return 1;
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) {
    Usage(stderr);
    return 1;
  }

  int status = 0;
  for (const char* in : inputs) {
    uint32_t reg = 0xFFFFFFFFu;
    bool ok = std::strcmp(in, "-") == 0 ? CrcOfStdin(reg) : CrcOfFile(in, reg);
    if (!ok) {
      status = 1;
      continue;
    }
    const uint32_t shown = plainRegister ? reg : zen::bswap32(reg);
    if (inputs.size() > 1)
      std::printf("%08x  %s\n", shown, in);
    else
      std::printf("%08x\n", shown);
  }
  return status;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("kzvcrc", [&] { return RunTool(argc, argv); });
}
