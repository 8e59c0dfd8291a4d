// The CUDA converters on the host backend fed from fuzz bytes: the bytes
// choose the model, frame size (up to 128 x 64), bit length, alignment,
// readout word, FPN data and its sensor size, defects, angle, window, tone
// table kind, output type and the packed frame; the converter then uploads,
// converts, downloads and measures. Only the converter's exception family
// may leave, and the host backend checks every device access.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpulib/CudaConverter.h"
#include "kzvLib/Utility/kzvException.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t Word() { return Byte() | (Byte() << 8); }
  void Fill(void* out, size_t bytes) {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < bytes; ++i) o[i] = uint8_t(Byte());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const CudaModel models[] = {CudaModel::QxJ7, CudaModel::Qx7300, CudaModel::QxJ8,
                              CudaModel::QxLT3QD9, CudaModel::Vq4, CudaModel::Vq2};
  const CudaModel model = models[r.Byte() % 6];
  const bool qx = model != CudaModel::Vq4 && model != CudaModel::Vq2;
  // Qx frames are whole 32-sample groups; Vq frames whole units of 4 x 16.
  const int32_t w = qx ? 32 * int32_t(1 + r.Byte() % 4) : 4 * int32_t(1 + r.Byte() % 32);
  const int32_t h = 16 * int32_t(1 + r.Byte() % 4);
  const int32_t bitsChoice[] = {8, 10, 12, 9};
  const int32_t bits = qx ? 10 : bitsChoice[r.Byte() % 4];
  const int32_t alignment = int32_t(r.Byte() % 6);
  CudaProxySpec spec = MakeProxySpec(model, w, h, (r.Byte() & 1) == 0, bits, alignment);
  spec.fileParam = uint16_t(r.Word());
  try {
    auto fc = zen::gpu::MakeHostConverter(spec);
    // FPN data of a sensor around the frame's size (smaller gives neutral planes).
    const uint32_t sw = uint32_t(w) + r.Byte() % 12 - 4, sh = uint32_t(h) + r.Byte() % 12 - 4;
    if (r.Byte() & 1) {
      std::vector<uint16_t> fpn(size_t(sw) * sh * 2);
      r.Fill(fpn.data(), fpn.size() * 2);
      fc->SetFpn(fpn.data(), sw, sh);
    } else {
      fc->SetFpn(nullptr, sw, sh);
    }
    std::vector<uint32_t> defects(r.Byte() % 8);
    for (auto& d : defects) d = (r.Word() << 16) | r.Word();
    fc->SetDefects(defects.data(), uint32_t(defects.size()));
    std::vector<uint16_t> lut(size_t(1) << fc->params.depth);
    r.Fill(lut.data(), std::min<size_t>(lut.size() * 2, 64));
    fc->SetLutYRGB(lut.data(), uint32_t(lut.size() * 2));
    float coef[11];
    for (float& c : coef) c = float(int(r.Byte()) - 128) / 64.0f;
    fc->SetEnhCoefH(coef, sizeof coef);
    fc->SetEnhCoefV(coef, 12);
    CudaParams& p = fc->params;
    const int32_t angles[] = {0, 90, 180, 270, 45};
    p.angle = angles[r.Byte() % 5];
    p.rect[0] = int32_t(r.Byte() % uint32_t(w));
    p.rect[1] = int32_t(r.Byte() % uint32_t(h));
    p.rect[2] = p.rect[0] + int32_t(r.Byte() % uint32_t(w));
    p.rect[3] = p.rect[1] + int32_t(r.Byte() % uint32_t(h));
    p.lutKind = int32_t(r.Byte() % 7);
    p.outputType = int32_t(r.Byte() % 7);
    p.matrixOn = uint8_t(r.Byte() & 1);
    p.lpfOn = uint8_t(r.Byte() & 1);
    p.fpnLevel = int32_t(r.Byte()) - 128;
    p.fpnBlackOffset = int32_t(r.Byte()) - 128;
    for (int i = 0; i < 3; ++i) p.wbGain[i] = float(r.Byte()) / 64.0f;
    std::vector<uint8_t> frame(size_t(w) * size_t(bits) * size_t(h) / 8);
    r.Fill(frame.data(), frame.size());
    // A caller's buffer shorter than the packed frame is refused.
    fc->UploadFrame(frame.data(), uint32_t(frame.size()) - (r.Byte() == 7 ? 1 : 0));
    std::vector<uint8_t> out(size_t(w + 4) * size_t(h + 4) * 6);
    fc->Convert(out.data(), uint32_t(out.size()));
    fc->GetBayer1(out.data(), uint32_t(out.size()));
    fc->GetBayer2(out.data(), uint32_t(out.size()));
    float g[3];
    fc->GetFrameWB(&g[0], &g[1], &g[2]);
    fc->GetFrameWB2(&g[0], &g[1], &g[2]);
    fc->GetAreaWB(int32_t(r.Byte()) - 16, int32_t(r.Byte()) - 16, int32_t(r.Byte()), int32_t(r.Byte()), &g[0], &g[1],
                  &g[2]);
  } catch (const kzvException&) {
  }
  return 0;
}
