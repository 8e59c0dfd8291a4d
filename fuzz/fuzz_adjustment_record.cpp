// Any 2465 bytes as a step, applied to a frame of 1x1 to 64x64 whose size
// and pixels come from the bytes after it; the rest becomes a kernel file in
// the templates folder, which the step names when it is a custom kernel.
#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "zen/imaging/engine.h"

#include "scratch.h"

// The font library keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {
QGuiApplication* app() {
  static int argc = 1;
  static char name[] = "fuzz_adjustment_record";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* a = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a runtime folder Qt makes one in the temporary directory and
    // leaves it there: this one goes with the scratch folder.
    if (!getenv("XDG_RUNTIME_DIR")) {
      const std::filesystem::path runtime = zen_fuzz::Scratch("fuzz_adjustment_record") / "runtime";
      std::filesystem::create_directories(runtime);
      std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    return new QGuiApplication(argc, argv);
  }();
  return a;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  app();
  if (size < zen::kAdjustmentRecSize + 2) return 0;
  zen::TAdjustmentRec rec = zen::ReadAdjustmentRec(std::span<const uint8_t>(data, zen::kAdjustmentRecSize));
  const uint8_t* extra = data + zen::kAdjustmentRecSize;
  size_t left = size - zen::kAdjustmentRecSize;
  const int w = 1 + extra[0] % 64, h = 1 + extra[1] % 64;
  extra += 2, left -= 2;
  // Keep the sizes a step may ask for small enough to run quickly; the
  // engine's own limits are tested elsewhere.
  if (rec.OpCode == zen::opResize || rec.OpCode == zen::opResizeLanczos) {
    rec.IParam1 %= 300;
    rec.IParam2 %= 300;
  }
  // A cut-out's far corner near its near one, summed in 64 bits (the corner
  // may be any 32-bit value) and kept in the 32-bit range.
  if (rec.OpCode == zen::opCutOut) {
    auto near = [](int32_t from, int32_t by) {
      return int32_t(std::clamp<int64_t>(int64_t(from) + (by & 0xFF) - 16, INT32_MIN, INT32_MAX));
    };
    rec.IParam3 = near(rec.IParam1, rec.IParam3);
    rec.IParam4 = near(rec.IParam2, rec.IParam4);
  }
  if (rec.OpCode == zen::opLogo) rec.FileName.clear();
  rec.FontSize %= 200;

  const std::filesystem::path& dir = zen_fuzz::Scratch("fuzz_adjustment_record");
  const size_t kernelBytes = left / 2;
  std::ofstream(dir / "QLAK00000.pkf", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(extra), static_cast<std::streamsize>(kernelBytes));
  extra += kernelBytes, left -= kernelBytes;
  if (rec.OpCode == zen::opCustomKernel && (rec.Flag & 1)) rec.Text = "QLAK00000.pkf";

  cv::Mat frame(h, w, CV_8UC3);
  for (size_t i = 0; i < frame.total() * 3; ++i) frame.data[i] = left ? extra[i % left] : static_cast<uint8_t>(i * 31);
  const cv::Mat before = frame.clone();

  zen::BatchTextState batch;
  batch.batchMode = rec.Flag & 2;
  zen::AdjustContext ctx;
  ctx.batch = &batch;
  ctx.inputBox = [](const std::string&, const std::string& p, const std::string&) { return p; };
  ctx.templatesFolder = dir;
  const zen::StepOutcome o = zen::ApplyAdjustment(frame, rec, ctx);
  if (o.result != zen::StepResult::Applied && (frame.size() != before.size() || cv::norm(frame, before, cv::NORM_INF) != 0))
    std::abort();  // a step that did not apply changed the frame
  if (frame.type() != CV_8UC3) std::abort();
  return 0;
}
