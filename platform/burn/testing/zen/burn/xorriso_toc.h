// The sessions `xorriso -toc` lists, read from its output, for tests that
// check a disc image with a reader of its own: each line
// "ISO session  :   2 ,  224 ,  121s" gives {224, 121} (start block, blocks).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zen::burn {

inline std::vector<std::pair<int, int>> XorrisoSessions(const std::string& toc) {
  std::vector<std::pair<int, int>> out;
  for (size_t p = toc.find("\nISO session"); p != std::string::npos; p = toc.find("\nISO session", p + 1)) {
    int n = 0, start = 0, blocks = 0;
    if (std::sscanf(toc.c_str() + p, "\nISO session : %d , %d , %ds", &n, &start, &blocks) == 3)
      out.emplace_back(start, blocks);
  }
  return out;
}

}  // namespace zen::burn
