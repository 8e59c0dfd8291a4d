// Disc content is outside data: the bytes become an image file on a
// pseudo-drive whose last session is imported (beside a project folder that
// merges into the session's tree), listed and sized.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zen/burn/burner.h"

#include "scratch.h"

namespace {

void ListAll(zen::burn::DiscBurner& b, const std::string& folder, int depth) {
  if (depth > 64) return;
  for (const zen::burn::ImageEntry& e : b.List(folder))
    if (e.folder) ListAll(b, folder == "/" ? "/" + e.name : folder + "/" + e.name, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("zen_fuzz_burn_");
  char* path = pathText.data();
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  for (size_t done = 0; done < size;) {
    const ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  setenv("ZENTARO_BURN_DRIVES", (std::string("stdio:") + path).c_str(), 1);
  if (auto b = zen::burn::OpenDiscBurner()) {
    const int n = static_cast<int>(b->DriveNames().size());
    if (n > 0 && b->SelectDrive(n - 1) && b->TestUnitReady(0)) {
      const int sessions = b->SessionCount();
      b->CreateFolder("/a/b");
      if (sessions > 0) b->ImportSession(sessions);
      ListAll(*b, "/", 0);
      b->ImageBlocks();
      b->Poll();
    }
  }
  unlink(path);
  return 0;
}
