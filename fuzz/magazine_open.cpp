// A magazine file from the input: open, check every scene (up to a cap),
// list them, and for Jo-family scenes load the FPN, toggle the byte order
// twice and read the first, the last and one outside frame. No volume is
// ever touched (the default volume steps know no device).
#include <unistd.h>

#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "magazine/DataMagazine.h"

#include "scratch.h"

namespace {
volatile std::size_t g_sink = 0;
}

// Also called by the mutation test, with a file it wrote.
void ExerciseMagazineFile(const char* path) {
  DataMagazine m("", path);
  if (m.Open() != 1) return;
  const int n = m.SceneCount() < 64 ? m.SceneCount() : 64;
  for (int i = 0; i < n; ++i) m.CheckScene(i);
  g_sink = g_sink + m.SceneListText().size();
  for (int i = 0; i < n; ++i) {
    auto* jo = dynamic_cast<JoObject*>(m.GetScene(i));
    if (!jo) {
      m.LoadSceneFpn(i, m.GetScene(i));
      continue;
    }
    m.LoadSceneFpn(i, jo);
    m.ToggleSceneByteOrder(jo);
    m.ToggleSceneByteOrder(jo);
    g_sink = g_sink + jo->ShutterText().size();
    const uint8_t* c = jo->ConditionsRecord();
    if (!c) continue;
    const int32_t begin = jo->BeginFrame();
    int32_t end = 0;
    std::memcpy(&end, c + 192, 4);
    for (int32_t f : {begin, end, end + (end < INT32_MAX ? 1 : 0)}) {
      if (m.ReadJoFrame(i, f, jo) == 0 && jo->FrameImage()) {
        g_sink = g_sink + jo->FrameImage()->Data()[jo->FrameLength() - 1];
      }
    }
  }
}

#ifndef ZEN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("zen-magazine-fuzz-");
  char* path = pathText.data();
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w <= 0) break;
    done += std::size_t(w);
  }
  ::close(fd);
  ExerciseMagazineFile(path);
  ::unlink(path);
  return 0;
}
#endif
