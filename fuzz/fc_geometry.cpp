// Frame geometry, packing code, FPN section, defect list and parameter file
// from the input; init, SetImage on a frame of the declared length and conv at
// every angle. Only the converter's own exceptions may leave.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/QxFc.h"
#include "pipeline/Synthetic.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint16_t U16() { return uint16_t(U8() | (U8() << 8)); }
};

const std::string& ParamFolder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fc_geometry.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

void Put32(std::vector<uint8_t>& r, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[off + i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int W = in.U16() % 300, H = in.U16() % 300;
  const int packing = in.U8() & 1;
  const int64_t lengthDelta = int64_t(int8_t(in.U8()));
  const int fpnType = in.U8() % 12;
  const int fpnW = in.U16() % 320, fpnH = in.U16() % 320, planes = in.U16() % 300;
  uint8_t temps[5];
  for (auto& t : temps) t = in.U8();
  uint32_t offsets[4];
  for (auto& o : offsets) o = in.U16();
  const uint32_t claimed = in.U16();
  std::vector<uint8_t> fpnData(in.U16() % 4096);
  for (auto& b : fpnData) b = in.U8();
  const int nDefects = in.U8();
  const uint16_t refW = in.U16() % 400, refH = in.U16() % 400;
  std::vector<Point2D<int>> pts;
  for (int i = 0; i < nDefects; ++i) {
    const int x = int16_t(in.U16()), y = int16_t(in.U16());
    pts.emplace_back(x, y, false);
  }
  const int device = in.U8() % 3;
  const int angleBits = in.U8();
  std::string ini(reinterpret_cast<const char*>(in.p), in.n);

  const std::string dir = ParamFolder();
  static const char* const kDevices[] = {"qx10", "qxn3", "qx4 "};
  {
    const std::string path = dir + "/QxFcParam." + kDevices[device];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(ini.data(), 1, ini.size(), f);
      std::fclose(f);
    }
  }
  T3QxFcParams::SetFolderProvider([dir] { return std::vector<std::string>{dir}; });

  const int64_t packed = int64_t(W) * H * 10 / 8;
  const int64_t declared = std::max<int64_t>(0, packed + lengthDelta);
  auto gen = synth::MakeGen(kDevices[device]);
  auto fsz = synth::MakeFsz(W, H, uint32_t(declared), packing);
  synth::MemPlay play;
  std::vector<uint8_t> rec = synth::FpnRecord(fpnType, fpnW, fpnH, planes, temps, {fpnData}, -1);
  Put32(rec, 8, 128 + claimed);
  for (int i = 0; i < 4; ++i) Put32(rec, 112 + 4 * size_t(i), 128 + offsets[i]);
  std::unique_ptr<BaseFpn> fpn;
  if (fpnType == 9)
    fpn = std::make_unique<VqFpn>(rec.data(), rec.size());
  else if (fpnType != 0)
    fpn = std::make_unique<QxFpn>(rec.data(), rec.size());
  synth::MemDefect defect(refW, refH, pts);
  std::vector<uint8_t> frame(size_t(declared), 0);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + (i >> 5));
  try {
    QxFc fc(gen.get(), &play, nullptr, fpn.get(), fsz.get(), nDefects ? &defect : nullptr, 1);
    fc.init();
    fc.SetEnableLPF(angleBits & 16);
    if (angleBits & 32) fc.SetConvSize(int16_t(W / 2), int16_t(H / 2));
    if (angleBits & 64) fc.SetConvOffs(int16_t(W / 4), int16_t(H / 4));
    for (int angle : {0, 90, 180, 270}) {
      fc.SetConvertAngle(int16_t(angle));
      fc.SetImage(frame.data());
      BitmapInfoHeader h;
      fc.GetBitmapInfo(h);
      std::vector<uint8_t> out(DibStride(h.biWidth) * size_t(h.biHeight));
      fc.conv(out.data());
      fc.GetRawPixel(int16_t(W - 1), int16_t(H - 1));
      fc.GetFpnPixel(int16_t(W), 0);
    }
  } catch (const BaseFcException&) {
  } catch (const DefectException&) {
  }
  T3QxFcParams::SetFolderProvider(nullptr);
  return 0;
}
