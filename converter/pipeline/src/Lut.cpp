#include "pipeline/Lut.h"

#include <cstdio>
#include <fstream>

#include "zen/base/trace.h"

template <typename T>
void CLUT<T>::Dump(std::ostream& os) const {
  char line[64];
  std::snprintf(line, sizeof line, "Input Min[%d] Max[%d]\n\n", int(inMin), int(inMax));
  os << line << "Original Points\n" << "In, Out\n" << "LUT\n";
  for (int i = inMin; i <= inMax; ++i) {
    std::snprintf(line, sizeof line, "%d, %d\n", i, int(Get(i)));
    os << line;
  }
}

template <typename T>
bool CLUT<T>::DumpToFile(const std::string& path) const {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    Dump(f);
    f.flush();
    if (!f) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

template class CLUT<short>;

void CPreDecomp::Build() {
  Segment(2, 0, inMin, 235);
  Segment(8, Get(235), 236, 511);
}

void CPost::Build(int start) {
  Segment(1, start, inMin, 470);
  Segment(0.25, Get(470), 471, 1023);
}
