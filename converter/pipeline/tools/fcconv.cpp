// fcconv: develops a Qx frame into a 24-bit BMP with the processor converter.
//   fcconv --synthetic qx10:640x480:bars --out /tmp/q.bmp [options]
//   fcconv rec.vsf --frame N [--block B] --out f.bmp [options]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/QxFc.h"
#include "object/QxIVSFF.h"
#include "pipeline/Synthetic.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: fcconv --synthetic qx10:WxH:PATTERN --out FILE.bmp [options]\n"
               "  PATTERN: flat:V | ramp | bars\n"
               "  --j8 --class 0|1 --angle 0|90|180|270 --window x,y,w,h --fpn 1|2|3|6|9\n"
               "  --defects N --device CODE --lpf --enh L --gamma G --knee K --hue H\n"
               "  --chroma C --threads N\n");
  return 2;
}

bool ToInt(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!s[0] || !end || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string synthetic, out, device = "qx10";
  bool j8 = false, lpf = false;
  long convClass = 1, angle = 0, fpnType = 0, defects = 0, enh = 0, gamma = 0, knee = 0, hue = 0,
       chroma = 100, threads = 1;
  bool haveWindow = false, enhSet = false, gammaSet = false, kneeSet = false;
  long win[4] = {0, 0, 0, 0};
  std::string recording;
  long frameNo = 0, blockNo = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto num = [&](long lo, long hi, long& v) {
      const char* s = next();
      if (!s || !ToInt(s, lo, hi, v)) {
        std::fprintf(stderr, "fcconv: bad value for %s\n", a.c_str());
        std::exit(2);
      }
    };
    if (a == "--synthetic") {
      const char* s = next();
      if (!s) return Usage();
      synthetic = s;
    } else if (a == "--out") {
      const char* s = next();
      if (!s) return Usage();
      out = s;
    } else if (a == "--device") {
      const char* s = next();
      if (!s) return Usage();
      device = s;
    } else if (a == "--j8") {
      j8 = true;
    } else if (a == "--lpf") {
      lpf = true;
    } else if (a == "--class") {
      num(0, 1, convClass);
    } else if (a == "--angle") {
      num(0, 270, angle);
    } else if (a == "--fpn") {
      num(0, 9, fpnType);
    } else if (a == "--defects") {
      num(0, 1000000, defects);
    } else if (a == "--enh") {
      num(-1000, 1000, enh);
      enhSet = true;
    } else if (a == "--gamma") {
      num(-1000, 1000, gamma);
      gammaSet = true;
    } else if (a == "--knee") {
      num(-1000, 1000, knee);
      kneeSet = true;
    } else if (a == "--hue") {
      num(-32768, 32767, hue);
    } else if (a == "--chroma") {
      num(-32768, 32767, chroma);
    } else if (a == "--threads") {
      num(1, 256, threads);
    } else if (a == "--window") {
      const char* s = next();
      if (!s || std::sscanf(s, "%ld,%ld,%ld,%ld", &win[0], &win[1], &win[2], &win[3]) != 4) return Usage();
      haveWindow = true;
    } else if (a == "--frame") {
      num(-2147483647L, 2147483647L, frameNo);
    } else if (a == "--block") {
      num(0, 15, blockNo);
    } else if (!a.empty() && a[0] != '-') {
      recording = a;
    } else {
      return Usage();
    }
  }
  if (out.empty() || (synthetic.empty() == recording.empty())) return Usage();

  // Develops one packed frame with the given sections and writes the BMP.
  auto develop = [&](const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp,
                     const BaseFpn* fpn, const BaseFsz* fsz, BaseDefect* defect,
                     const uint8_t* frame) -> int {
    QxFc fc(gen, play, dsp, fpn, fsz, defect, int(convClass));
    fc.init();
    fc.SetThreads(int(threads));
    if (!fc.SetConvertAngle(int16_t(angle))) {
      std::fprintf(stderr, "fcconv: angle must be 0, 90, 180 or 270\n");
      return 2;
    }
    if (haveWindow) {
      fc.SetConvOffs(int16_t(win[0]), int16_t(win[1]));
      fc.SetConvSize(int16_t(win[2]), int16_t(win[3]));
    }
    fc.SetEnableLPF(lpf);
    if (hue) fc.SetHue(int16_t(hue));
    if (chroma != 100) fc.SetChromaGain(int16_t(chroma));
    if (enhSet) fc.SetEnh(int(enh));
    if (gammaSet) fc.SetGamma(int(gamma));
    if (kneeSet) fc.SetKnee(int(knee));
    fc.SetImage(frame);
    BitmapInfoHeader h;
    fc.GetBitmapInfo(h);
    std::vector<uint8_t> bits(DibStride(h.biWidth) * size_t(h.biHeight));
    fc.conv(bits.data());
    if (!WriteBmpFile(out, h, bits.data())) {
      std::fprintf(stderr, "fcconv: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  };

  if (!recording.empty()) {
    try {
      QxIVSFF rec(recording, false);
      if (std::string(rec.SeriesName()) != "qx") {
        std::fprintf(stderr, "fcconv: %s is a %s recording; only qx recordings develop here\n",
                     recording.c_str(), rec.SeriesName());
        return 2;
      }
      const uint8_t* frame = rec.ReadFrame(int32_t(blockNo), int32_t(frameNo));
      if (!frame) {
        std::fprintf(stderr, "fcconv: %s has no frame %ld in block %ld\n", recording.c_str(),
                     frameNo, blockNo);
        return 1;
      }
      return develop(rec.GetGen(), rec.GetPlay(), rec.GetDsp(), rec.GetFpn(), rec.GetFsz(),
                     rec.GetDefect(), frame + rec.GetFsz()->GetFirstLineOffset());
    } catch (const kzvException& e) {
      std::fprintf(stderr, "fcconv: %s: error %d: %s\n", recording.c_str(), e.GetCode(),
                   e.GetMessage().c_str());
      return 1;
    }
  }

  // qx10:WxH:PATTERN
  const size_t c1 = synthetic.find(':'), c2 = synthetic.find(':', c1 == std::string::npos ? 0 : c1 + 1);
  int W = 0, H = 0;
  if (c1 == std::string::npos || c2 == std::string::npos || synthetic.substr(0, c1) != "qx10" ||
      std::sscanf(synthetic.c_str() + c1 + 1, "%dx%d", &W, &H) != 2) {
    std::fprintf(stderr, "fcconv: synthetic source must be qx10:WxH:PATTERN\n");
    return 2;
  }
  std::vector<uint16_t> px;
  if (W < 1 || H < 1 || W > 8192 || H > 8192 || !synth::Pattern(synthetic.substr(c2 + 1), W, H, px)) {
    std::fprintf(stderr, "fcconv: bad size or pattern in %s\n", synthetic.c_str());
    return 2;
  }
  auto pts = synth::DefectPoints(int(defects), W, H);
  for (const auto& p : pts) px[size_t(p.y) * W + p.x] = 1023;  // hot pixels to repair
  const std::vector<uint8_t> frame = synth::Pack(px, W, H, j8);

  auto gen = synth::MakeGen(device);
  auto fsz = synth::MakeFsz(W, H, uint32_t(uint64_t(W) * H * 10 / 8), j8 ? 1 : 0);
  synth::MemPlay play;
  play.enhance = int16_t(enh);
  play.gamma = int16_t(gamma);
  play.knee = int16_t(knee);
  std::unique_ptr<BaseFpn> fpn = fpnType ? synth::MakeFpn(int(fpnType), W, H) : nullptr;
  std::unique_ptr<synth::MemDefect> defect =
      defects ? std::make_unique<synth::MemDefect>(uint16_t(W), uint16_t(H), pts) : nullptr;
  try {
    return develop(gen.get(), &play, nullptr, fpn.get(), fsz.get(), defect.get(), frame.data());
  } catch (const kzvException& e) {
    std::fprintf(stderr, "fcconv: error %d: %s\n", e.GetCode(), e.GetMessage().c_str());
    return 1;
  }
}
