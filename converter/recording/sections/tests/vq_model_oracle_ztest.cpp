// The Vq exposure-count model of all three classes over a grid of rates,
// exposures and count parameters, against an independent float64 model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "oracle_run.h"
#include "sections/FrameInfo.h"

// Writes one line per grid point, the inputs first and then the results, and lets the oracle
// recompute them. Three classes, eight rates, eight exposures and four values for each count
// parameter give 3 x 8 x 8 x 4 x 4 = 3072 lines.
TEST(VqModelOracle, GridMatchesFloat64Model) {
  const std::string path =
      std::string(ZEN_BINARY_DIR) + "/vq_model_grid_" + std::to_string(::getpid()) + ".txt";
  {
    std::ofstream out(path);
    CFrameInfo base;
    CFrameInfoVq2 vq2;
    CFrameInfoVq6 vq6;
    const std::pair<const char*, CFrameInfo*> classes[] = {{"base", &base}, {"vq2", &vq2},
                                                           {"vq6", &vq6}};
    for (auto& [name, m] : classes) {
      // Set before the first exposure is asked for and then kept for the whole grid of that class.
      m->SetOpenShutter(50000);
      for (uint32_t fps : {1u, 50u, 500u, 1000u, 2000u, 10000u, 100000u, 1000000u})
        for (uint32_t us : {0u, 1u, 2u, 3u, 10u, 100u, 1000u, 20000u})
          for (uint16_t p1 : {0, 4, 16, 160})
            for (uint16_t p2 : {0, 16, 160, 320}) {
              // Reset for each point so that no value carries over from the previous one when
              // SelectModel refuses the parameters.
              int32_t v = -1;
              const bool ok = CFrameInfo::SelectModel(fps, p1, p2, v);
              out << name << " " << fps << " " << us << " " << p1 << " " << p2 << " "
                  << m->ExposureUs(us, fps, p1, p2, false) << " "
                  << m->ExposureNs(us, fps, p1, p2, false) << " "
                  << m->GapNs(us, fps, p1, p2, 1) << " " << int(ok) << " " << v << "\n";
            }
    }
  }
  // The stream is closed by now, so the oracle reads a complete file.
  const oracle::Result r = oracle::Run("vq_model.py", path);
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << r.text;
}
