/*
 * Fills two piecewise lookup tables, where each Build starts its second segment from the value the
 * first one left at the joint, and dumps a table as text with one line per index.
 */
#include "pipeline/Lut.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "zen/base/replace_file.h"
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
  std::ostringstream text;
  Dump(text);
  return zen::WriteFileReplacing(path, text.str());
}

// The member templates are defined in this source, so another element type needs its own
// instantiation here to link.
template class CLUT<short>;

void CPreDecomp::Build() {
  Segment(2, 0, inMin, 235);
  Segment(8, Get(235), 236, 511);
}

void CPost::Build(int start) {
  Segment(1, start, inMin, 470);
  Segment(0.25, Get(470), 471, 1023);
}
