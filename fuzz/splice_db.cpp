// The splice database is an outside file: the bytes become the database,
// then the lists and a refresh run.
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "zen/channels/splice.h"

#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("zen_fuzz_splice_");
  char* path = pathText.data();
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  for (size_t done = 0; done < size;) {
    const ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  try {
    zen::channels::SpliceDb db(path);
    db.machines();
    db.processes();
    for (const zen::channels::SpliceEvent& e : db.events({2000, 1, 1}, {2100, 1, 1}, "", ""))
      zen::channels::FormatStoredDateTime(e.triggerDt, {});
  } catch (const std::runtime_error&) {
    // A file that is not a splice database is reported, not read.
  }
  unlink(path);
  return 0;
}
