// The first byte picks the conversion class: 0 and 1 the processor
// converters, 2 the raw-image library's, 3 the RWK library's (both over the
// real libraries of the converter folder). The second picks the series. Qx:
// frame geometry, packing code, FPN section, defect list and parameter file
// from the input. Other series: size, head kind, depth, readout word, Jo mode
// word and colour weights, and the frame length. Then init, SetImage on a
// frame of the declared length and conv at every angle. Only the converter's
// own exceptions may leave.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/KRDFc.h"
#include "pipeline/QxFc.h"
#include "pipeline/RWKFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"
#include "sections/JoPlay.h"
#include "sections/VqPlay.h"
#include "zen/registry/registry.h"

#include "scratch.h"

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
  static const std::string dir = zen_fuzz::Scratch("fc_geometry").string();
  return dir;
}

void Put32(std::vector<uint8_t>& r, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[off + i] = uint8_t(v >> (24 - 8 * i));
}

void DevelopAll(BaseFc& fc, const std::vector<uint8_t>& frame, size_t offset, int bits) {
  fc.init();
  const int W = fc.width, H = fc.height;
  fc.SetEnableLPF(bits & 16);
  if (bits & 32) fc.SetConvSize(int16_t(W / 2), int16_t(H / 2));
  if (bits & 64) fc.SetConvOffs(int16_t(W / 4), int16_t(H / 4));
  if (offset > frame.size()) return;
  for (int angle : {0, 90, 180, 270}) {
    fc.SetConvertAngle(int16_t(angle));
    fc.SetImage(frame.data() + offset);
    BitmapInfoHeader h;
    fc.GetBitmapInfo(h);
    std::vector<uint8_t> out(DibStride(h.biWidth) * size_t(std::max(h.biHeight, 0)));
    fc.conv(out.data());
    fc.GetRawPixel(int16_t(W - 1), int16_t(H - 1));
  }
}

// Series 1 to 7: tov, t3, vqe3, vq, raw, jo, vd6.
void OtherSeries(int cls, int series, Reader& in) {
  static const char* const kSeries[] = {"", "tov10", "t3", "t3", "vq10", "raw8", "jo8", "jo8"};
  synth::SeriesOptions o;
  o.series = kSeries[series];
  o.width = 1 + in.U16() % 300;
  o.height = 1 + in.U16() % 300;
  o.pattern = "ramp";
  if (series == 3) o.device = "vqe3";
  if (series == 7) o.device = "VD6 ";
  if (series == 1 || series == 2) o.width = 32 * (1 + o.width % 9);
  if (series == 4) o.head = 1;  // N2R6 packs any size; the head is set below
  if (series >= 6) o.width = 4 * (1 + o.width % 75);
  const int head = in.U8() % 4;
  static const int kBits[4] = {8, 10, 12, 9};
  const int bits = kBits[in.U8() % 4];
  const uint16_t readout = in.U16();
  const uint16_t mode = in.U16(), weightMode = in.U16();
  uint8_t weights[24];
  for (auto& b : weights) b = in.U8();
  const int64_t lengthDelta = int64_t(int8_t(in.U8()));
  const int flags = in.U8();
  synth::SeriesRecording rec;
  std::string err;
  if (!synth::MakeSeries(o, rec, err)) return;
  if (series == 4) {
    std::vector<uint8_t> p(rec.play->Record().begin(), rec.play->Record().end());
    p[161] = uint8_t((p[161] & 0x0F) | (head << 4));
    rec.play = std::make_unique<VqPlay>(p.data(), p.size());
    std::vector<uint8_t> f(rec.fsz->Record().begin(), rec.fsz->Record().end());
    f[60] = uint8_t(bits);
    rec.fsz = std::make_unique<VqFsz>(f.data(), f.size(), false);
    rec.readout = readout;
  }
  if (series >= 6) {
    std::vector<uint8_t> p(rec.play->Record().begin(), rec.play->Record().end());
    p[734] = uint8_t(weightMode);
    p[735] = uint8_t(weightMode >> 8);
    const size_t at = 1288 + 24 * size_t(weightMode % 32);
    for (size_t i = 0; i < 24 && at + i < p.size(); ++i) p[at + i] = weights[i];
    rec.play = std::make_unique<JoPlay>(p.data(), p.size());
    std::vector<uint8_t> f(rec.fsz->Record().begin(), rec.fsz->Record().end());
    f[52] = uint8_t(mode >> 8);
    f[53] = uint8_t(mode);
    f[180] = weights[0];
    f[181] = weights[1];
    f[210] = weights[2];
    if (series == 7)
      rec.fsz = std::make_unique<Vd6Fsz>(f.data(), f.size());
    else
      rec.fsz = std::make_unique<JoFsz>(f.data(), f.size());
  }
  int64_t declared = std::max<int64_t>(0, int64_t(rec.fsz->GetFrameLength()) + lengthDelta);
  if (series == 5)
    rec.fsz = std::make_unique<RawFsz>(uint16_t(o.width), uint16_t(o.height), uint32_t(declared));
  else
    rec.fsz->SetFrameLength(uint32_t(declared));
  // Jo lengths follow from the geometry.
  declared = rec.fsz->GetFrameLength();
  std::vector<uint8_t> frame(static_cast<size_t>(declared));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = i < rec.frame.size() ? rec.frame[i] : uint8_t(i * 31);
  auto fc = rec.MakeConverter(cls >= 2 ? cls : flags & 1);
  if (!fc) return;
  DevelopAll(*fc, frame, size_t(std::max(rec.fsz->GetFirstLineOffset(), 0)), flags);
}

}  // namespace

// The library-bound converters load their libraries from the registered
// converter module's folder: a scratch registry names the build's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string reg = ParamFolder() + "/reg.db";
  ::setenv("ZENTARO_REGISTRY", reg.c_str(), 1);
  zen::HKEY k = nullptr;
  if (zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32", 0,
                          nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k, nullptr) == 0) {
    const std::string module = std::string(ZEN_CONVERTER_DIR) + "/libqx_vsff_fc.so";
    zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(module.c_str()),
                       zen::DWORD(module.size() + 1));
    zen::RegCloseKey(k);
  }
  // The libraries stay loaded for the whole run: libFuzzer keeps reading the
  // coverage counters of every instrumented module it has seen.
  for (const char* lib : {"/libKRDlib.so", "/libRWKLib.so", "/libkwdz.so"})
    ::dlopen((std::string(ZEN_CONVERTER_DIR) + lib).c_str(), RTLD_NOW | RTLD_LOCAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int cls = in.U8() % 4;
  const int series = in.U8() % 8;
  if (series != 0) {
    try {
      OtherSeries(cls, series, in);
    } catch (const BaseFcException&) {
    } catch (const DefectException&) {
    }
    return 0;
  }
  const int W = in.U16() % 300, H = in.U16() % 300;
  const int packing = in.U8() & 1;
  const int64_t lengthDelta = int64_t(int8_t(in.U8()));
  const int fpnType = in.U8() % 12;
  const int fpnW = in.U16() % 320, fpnH = in.U16() % 320, planes = in.U16() % 300;
  // Read in a list (left to right, like the loop it replaces): GCC 12 warns
  // falsely (-Wstringop-overflow) on the unrolled loop.
  uint8_t temps[5] = {in.U8(), in.U8(), in.U8(), in.U8(), in.U8()};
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
  // The library converters take only the device types they have a camera for.
  static const char* const kLibDevices[] = {"qxl1", "qxn3", "qxl8"};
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
  auto gen = synth::MakeGen(cls >= 2 ? kLibDevices[device] : kDevices[device]);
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
    std::unique_ptr<BaseFc> made;
    BaseDefect* def = nDefects ? &defect : nullptr;
    if (cls == 2)
      made = std::make_unique<QxKRDFc>(gen.get(), &play, nullptr, fpn.get(), fsz.get(), def);
    else if (cls == 3)
      made = std::make_unique<QxRWKFc>(gen.get(), &play, nullptr, fpn.get(), fsz.get(), def);
    else
      made = std::make_unique<QxFc>(gen.get(), &play, nullptr, fpn.get(), fsz.get(), def, 1);
    BaseFc& fc = *made;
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
