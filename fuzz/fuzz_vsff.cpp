// Opens arbitrary bytes as a VSFF container (from an in-memory file), with the
// CRC check on and off, reads every section, builds the series' section
// objects, calls every getter, and rewrites the header block into a copy.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"
#include "vsff/IVSFF.h"
#include "vsff/SectionDump.h"

#include "vsff_checksums.h"

namespace {

struct MemFile {
  int fd;
  MemFile(const uint8_t* data, size_t size) : fd(::memfd_create("fuzz_vsff", 0)) {
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += size_t(n);
    }
  }
  ~MemFile() { ::close(fd); }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

void Exercise(const std::string& path, bool check, size_t size) {
  try {
    IVSFF v(path, check, 1);
    std::vector<uint8_t> buf;
    uint32_t attr = 0;
    for (const auto& s : v.Directory()) {
      try {
        const size_t n = v.ReadSection(s.tag, buf, attr, check);
        if (n > size) std::abort();  // never more than the file holds
      } catch (const kzvException&) {
      }
    }
    std::ostringstream sink;
    v.Dump(sink);
    try {
      DumpSectionObjects(v, sink);
    } catch (const kzvException&) {
    }
  } catch (const kzvException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // With its checksums made right the input's mutated fields get past the
  // CRC check; as it is, when that differs, the check's refusal runs.
  std::vector<uint8_t> sealed(data, data + size);
  if (zen_fuzz::FixVsffChecksums(sealed)) {
    MemFile raw(data, size);
    Exercise(raw.Path(), true, size);
  }
  MemFile in(sealed.data(), size);
  Exercise(in.Path(), true, size);
  Exercise(in.Path(), false, size);

  // Rewriting the header block of a copy: the front block and the trailer.
  MemFile copy(data, size);
  try {
    IVSFF v(copy.Path(), false, 3);
    const uint64_t H = v.Header().headLength;
    try {
      (void)v.WriteHeader(0, 0, true);
      if (v.Header().length >= H) (void)v.WriteHeader(v.Header().length - H, 0, true);
    } catch (const kzvException&) {
    }
  } catch (const kzvException&) {
  }
  return 0;
}
