// fcconv: develops one frame of any processor-converted series into a 24-bit
// BMP.
//   fcconv --synthetic SERIES:WxH:PATTERN --out f.bmp [options]
//   fcconv rec.vsf|rec.raw --frame N [--block B] --out f.bmp [options]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpulib/CudaConverter.h"
#include "gpulib/GPUFc.h"
#include "gpulib/GpuEnvironment.h"
#include "object/Recording.h"
#include "pipeline/KRDFc.h"
#include "pipeline/QxFc.h"
#include "pipeline/RWKFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"
#include "pipeline/TovFc.h"
#include "pipeline/VqFc.h"
#include "zen/base/replace_file.h"
#include "zen/base/tool_main.h"

namespace {

// Turns command-line options into one developed frame written as a BMP. The frame comes either
// from a recording on disk or from a generated series; for each source the code picks a converter
// by series and class, then hands converter and frame to one shared step that applies the options,
// converts and saves. The converter is built from raw pointers into the recording or series
// object, so that object has to stay alive until the conversion is over. Exit status 2 marks a bad
// command line or an unsupported combination, 1 a failure while reading, converting or writing.
int Usage() {
  std::fprintf(stderr,
               "usage: fcconv --synthetic SERIES:WxH:PATTERN --out FILE.bmp [options]\n"
               "       fcconv RECORDING --frame N [--block B] --out FILE.bmp [options]\n"
               "  SERIES: qx10 | tov10 | t3 | vq8 | vq10 | vq12 | raw8 | jo8 | z8 (--class 2)\n"
               "  RECORDING may be a z8 recording with --class 2\n"
               "  PATTERN: flat:V | ramp | bars | cast\n"
               "  --j8 --class 0|1|2|3|4 --gpu host|cuda --alignment N --wb N --matrix 0|1 --raw-out F.s16 --angle 0|90|180|270 --window x,y,w,h --fpn 1|2|3|6|9\n"
               "  --defects N --device CODE --lpf --enh L --gamma G --knee K --hue H\n"
               "  --chroma C --threads N --head vq4|n2r6|d7t2 --readout WORD --fps N --awb N\n");
  return 2;
}

// Accepts s only if the whole string is a number within lo..hi: an empty string, trailing text
// such as "12x" and out-of-range values return false and leave out untouched. Base 0 lets strtol
// pick the base from the prefix.
bool ToInt(const char* s, long lo, long hi, long& out, int base = 10) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, base);
  if (!s[0] || !end || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Device codes are four characters, blank-padded.
std::string DeviceCode(std::string d) {
  // "t3" becomes "t3" plus two blanks; anything longer than four characters is cut to its first
  // four.
  if (d.size() < 4) d.append(4 - d.size(), ' ');
  return d.substr(0, 4);
}

// The plane the library receives: width x height little-endian int16.
bool WriteRawPlane(const std::string& path, BaseFc& fc, std::string* why) {
  // develop calls this between SetImage and conv, so the buffer holds the plane of the frame just
  // set. A null buffer is reported through why, not treated as an empty plane.
  const uint16_t* p = fc.GetBayerBuf();
  if (!p) {
    *why = "the converter has no raw plane";
    return false;
  }
  // Both factors are widened to size_t before multiplying, so the product is not computed in int.
  // A 1920x1080 plane takes 4147200 bytes.
  std::vector<uint8_t> bytes(size_t(fc.width) * size_t(fc.height) * 2);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    // Splitting each sample by hand fixes the byte order whatever the host uses: 0x03FF is stored
    // as FF 03, and a negative int16 keeps its bit pattern.
    bytes[2 * i] = uint8_t(p[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(p[i] >> 8);
  }
  std::string failure;
  if (zen::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              &failure))
    return true;
  // The system's reason is the text after the last ": ".
  const std::size_t colon = failure.rfind(": ");
  *why = colon == std::string::npos ? failure : failure.substr(colon + 2);
  return false;
}

// Class 2 and 3 converters of a VSFF recording; null where the series has none.
std::unique_ptr<BaseFc> MakeLibraryConverter(QxIVSFF& v, int cls) {
  // Serves class 4 as well. Class 2 always yields a converter, because unmatched series names fall
  // through to QxKRDFc; a caller must therefore sort out series that don't belong there first.
  // Classes 3 and 4 can return null.
  const std::string series = v.SeriesName();
  std::unique_ptr<BaseFc> fc;
  if (cls == 2) {
    if (series == "vq") {
      auto vq = std::make_unique<VqKRDFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz());
      // The file parameter and revision flag are set through the concrete type, before ownership
      // moves to the base pointer and leaves vq empty.
      vq->SetFileParam(v.Header().converterParam);
      vq->vqFirstRevision = v.IsVqFirstRevision();
      fc = std::move(vq);
    } else if (series == "jo") {
      fc = std::make_unique<JoKRDFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz());
    } else if (series == "t3") {
      fc = std::make_unique<T3KRDFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect());
    } else {
      fc = std::make_unique<QxKRDFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect());
    }
  } else if (cls == 3) {
    // Only t3 and qx have a class 3 converter here. vq, jo and qx recordings from a Tov device
    // leave fc null, which the caller reports with status 2.
    if (series == "t3")
      fc = std::make_unique<T3RWKFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect());
    else if (series == "qx" && !v.GetGen()->IsTovDevice())
      fc = std::make_unique<QxRWKFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect());
  } else if (cls == 4) {
    // The graphics card: Qx (other than the half-line devices) and Vq.
    if (series == "vq") {
      auto vq = std::make_unique<VqGPUFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), 4);
      vq->SetFileParam(v.Header().converterParam);
      vq->vqFirstRevision = v.IsVqFirstRevision();
      fc = std::move(vq);
    } else if (series == "qx" && !v.GetGen()->IsTovDevice()) {
      fc = std::make_unique<QxGPUFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect(), 1);
    }
  }
  return fc;
}

}  // namespace

// Parses all options first, then takes the recording path or the synthetic path; each ends in
// develop.
static int RunTool(int argc, char** argv) {
  std::string synthetic, out, device;
  bool j8 = false, lpf = false;
  // A default of -1 means "option not given" where 0 is a legal value, as for wb, matrix and
  // awbFrames. For fps the parser accepts 1 and up, so 0 can play that part.
  long convClass = 1, angle = 0, fpnType = 0, defects = 0, enh = 0, gamma = 0, knee = 0, hue = 0,
       chroma = 100, threads = 1, head = 0, readout = -1, fps = 0, awbFrames = -1, wb = -1, matrix = -1;
  // Class 4: the host backend runs the device kernels on the processor.
  bool gpuHost = false;
  long alignment = -1;
  std::string rawOut;
  // Enh, gamma and knee accept negative numbers and zero, so no value is free to mean "not given"
  // and separate flags record it.
  bool haveWindow = false, enhSet = false, gammaSet = false, kneeSet = false;
  long win[4] = {0, 0, 0, 0};
  std::string recording;
  long frameNo = 0, blockNo = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument by advancing i, so the loop doesn't see it again. That is
    // why "--hue -5" works although -5 starts with a dash. Returns null at the end of the list.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    // Ends the process with status 2 on a missing or bad value, so the branches below can use v
    // without checking.
    auto num = [&](long lo, long hi, long& v, int base = 10) {
      const char* s = next();
      if (!s || !ToInt(s, lo, hi, v, base)) {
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
      device = DeviceCode(s);
    } else if (a == "--head") {
      const char* s = next();
      // A missing value becomes an empty string, which matches none of the names and ends in the
      // usage text.
      const std::string h = s ? s : "";
      if (h == "vq4") head = 0;
      else if (h == "n2r6") head = 1;
      else if (h == "d7t2") head = 2;
      else return Usage();
    } else if (a == "--readout") {
      // Base 0 accepts hexadecimal and octal: 0x1F is 31 and 010 is 8.
      num(0, 0xFFFF, readout, 0);
    } else if (a == "--fps") {
      num(1, 32767, fps);
    } else if (a == "--awb") {
      num(0, 100000, awbFrames);
    } else if (a == "--j8") {
      j8 = true;
    } else if (a == "--lpf") {
      lpf = true;
    } else if (a == "--class") {
      num(0, 4, convClass);
    } else if (a == "--gpu") {
      const char* s = next();
      const std::string g = s ? s : "";
      if (g == "host") gpuHost = true;
      else if (g == "cuda") gpuHost = false;
      else return Usage();
    } else if (a == "--alignment") {
      num(0, 255, alignment);
    } else if (a == "--wb") {
      num(0, 7, wb);
    } else if (a == "--matrix") {
      num(0, 1, matrix);
    } else if (a == "--raw-out") {
      const char* s = next();
      if (!s) return Usage();
      rawOut = s;
    } else if (a == "--angle") {
      // Only the range is checked here. A value such as 45 gets through and is turned down by
      // SetConvertAngle in develop.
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
      // The bounds fit int32_t, so the later cast to that type keeps the value, negative numbers
      // included.
      num(-2147483647L, 2147483647L, frameNo);
    } else if (a == "--block") {
      num(0, 15, blockNo);
    } else if (!a.empty() && a[0] != '-') {
      // If several plain arguments are given, the last one wins.
      recording = a;
    } else {
      return Usage();
    }
  }
  // Exactly one source is required: the two empty() results are equal both when neither was given
  // and when both were.
  if (out.empty() || (synthetic.empty() == recording.empty())) return Usage();

  // Develops one frame with the given converter and writes the BMP.
  auto develop = [&](BaseFc& fc, const uint8_t* frame) -> int {
    // init comes before the settings below, and fpnNotice is read only after it.
    fc.init();
    if (!fc.fpnNotice.empty())
      std::fprintf(stderr, "fcconv: warning: %s: %s\n", recording.empty() ? synthetic.c_str() : recording.c_str(),
                   fc.fpnNotice.c_str());
    fc.SetThreads(int(threads));
    if (!fc.SetConvertAngle(int16_t(angle))) {
      std::fprintf(stderr, "fcconv: angle must be 0, 90, 180 or 270\n");
      return 2;
    }
    if (haveWindow) {
      fc.SetConvOffs(int16_t(win[0]), int16_t(win[1]));
      fc.SetConvSize(int16_t(win[2]), int16_t(win[3]));
    }
    // A negative value means the option was absent, so the converter keeps its own choice; the
    // same goes for matrix.
    if (wb >= 0) fc.SetWB(int(wb));
    if (matrix >= 0) fc.SetMatrixCorrect(int(matrix));
    // Set in every run, so leaving out --lpf switches the filter off explicitly.
    fc.SetEnableLPF(lpf);
    // The defaults, 0 for hue and 100 for chroma, are not passed on, so giving them explicitly is
    // the same as omitting the option.
    if (hue) fc.SetHue(int16_t(hue));
    if (chroma != 100) fc.SetChromaGain(int16_t(chroma));
    if (enhSet) fc.SetEnh(int(enh));
    if (gammaSet) fc.SetGamma(int(gamma));
    if (kneeSet) fc.SetKnee(int(knee));
    BitmapInfoHeader h;
    fc.GetBitmapInfo(h);
    // The header is fetched after angle and window are set, and the buffer is sized from it. BMP
    // rows are padded to four bytes: 5 pixels at 24 bits need 15 bytes but occupy 16, so the
    // stride counts, not width times 3.
    std::vector<uint8_t> bits(DibStride(h.biWidth) * size_t(h.biHeight));
    if (awbFrames >= 0) {
      // The white-balance loop: set 5 in force, then frames until it settles.
      const int done = RunAwbLoop(fc, frame, int(awbFrames), bits.data(), [&](int k) {
        std::printf("awb frame %d: gains %.4f %.4f %.4f\n", k, fc.wbGains[5].r, fc.wbGains[5].g,
                    fc.wbGains[5].b);
      });
      std::printf("awb %s after %d frames; running %d\n", fc.IsAwbSettled() ? "settled" : "not settled",
                  done, int(fc.awbRunning));
      // The frame that is saved uses set 5 even if the loop did not settle, and this replaces a
      // set chosen with --wb.
      fc.SetWB(5);
    }
    // The order matters: SetImage supplies the frame, the raw plane is saved next, and conv runs
    // last. If the raw plane can't be written, no BMP is produced.
    fc.SetImage(frame);
    std::string why;
    if (!rawOut.empty() && !WriteRawPlane(rawOut, fc, &why)) {
      std::fprintf(stderr, "fcconv: cannot write %s: %s\n", rawOut.c_str(), why.c_str());
      return 1;
    }
    fc.conv(bits.data());
    if (!WriteBmpFile(out, h, bits.data(), &why)) {
      std::fprintf(stderr, "fcconv: cannot write %s: %s\n", out.c_str(), why.c_str());
      return 1;
    }
    return 0;
  };

  if (!recording.empty()) {
    try {
      // rec owns the opened recording; the converters below hold pointers obtained from it, so it
      // must outlive them.
      Recording rec = openRecording(recording, false);
      if (auto* raw = std::get_if<std::unique_ptr<vemRowFile>>(&rec)) {
        const uint8_t* frame = (*raw)->ReadFrame(int32_t(frameNo));
        std::unique_ptr<BaseFc> fc;
        // Class 3 is refused by throwing, so the handler below reports it with status 1, unlike
        // the other unsupported combinations, which return 2.
        if (convClass == 2)
          fc = std::make_unique<RawKRDFc>((*raw)->GetGen(), (*raw)->GetPlay(), (*raw)->GetFpn(), (*raw)->GetFsz(), 2);
        else if (convClass == 3)
          throw BaseFcException(213, "not support device type.", 0, nullptr, 0);
        else
          fc = std::make_unique<RawFc>((*raw)->GetGen(), (*raw)->GetPlay(), (*raw)->GetFpn(), (*raw)->GetFsz(),
                                       int(convClass));
        fc->convClassCopy = int16_t(convClass);
        return develop(*fc, frame);
      }
      if (std::holds_alternative<std::unique_ptr<MagazineRecording>>(rec)) {
        std::fprintf(stderr, "fcconv: %s: magazine scenes convert through the converter object (qxconv)\n",
                     recording.c_str());
        return 2;
      }
      QxIVSFF& v = *std::get<std::unique_ptr<QxIVSFF>>(rec);
      for (const std::string& note : v.Notes())
        std::fprintf(stderr, "fcconv: warning: %s: %s\n", recording.c_str(), note.c_str());
      const std::string series = v.SeriesName();
      std::unique_ptr<BaseFc> fc;
      if (series == "z8") {
        // z8 has to be caught before the class test below: in class 2, MakeLibraryConverter would
        // give this series a QxKRDFc.
        if (convClass != 2) {
          std::fprintf(stderr, "fcconv: %s: z8 frames convert with --class 2 only\n", recording.c_str());
          return 2;
        }
        fc = std::make_unique<Z8KRDFc>(v.GetGen(), v.GetPlay(), v.GetFsz(), v.GetDefect());
      } else if (convClass >= 2) {
        fc = MakeLibraryConverter(v, int(convClass));
        if (!fc) {
          std::fprintf(stderr, "fcconv: %s: no class %ld converter for this series\n", recording.c_str(), convClass);
          return 2;
        }
      } else if (series == "vq") {
        // Classes 0 and 1 end up here and in the branches below, with the class passed to the
        // constructor. Series names are tested before the Tov device check, and QxFc takes
        // whatever is left.
        auto vq = std::make_unique<VqFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), int(convClass));
        vq->SetFileParam(v.Header().converterParam);
        vq->vqFirstRevision = v.IsVqFirstRevision();
        fc = std::move(vq);
      } else if (series == "jo") {
        fc = std::make_unique<JoFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), int(convClass));
      } else if (series == "t3") {
        fc = std::make_unique<T3Fc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect(),
                                    int(convClass));
      } else if (v.GetGen()->IsTovDevice()) {
        fc = std::make_unique<QxTovFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), int(convClass));
      } else {
        fc = std::make_unique<QxFc>(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz(), v.GetDefect(),
                                    int(convClass));
      }
      fc->convClassCopy = int16_t(convClass);
      const uint8_t* frame = v.ReadFrame(int32_t(blockNo), int32_t(frameNo));
      if (!frame) {
        std::fprintf(stderr, "fcconv: %s has no frame %ld in block %ld\n", recording.c_str(), frameNo, blockNo);
        return 1;
      }
      // The picture data starts this many bytes into the frame. The offset is checked against the
      // image length before it is added to the pointer.
      const uint64_t need = uint64_t(v.GetFsz()->GetFirstLineOffset());
      if (need > v.GetImageLength()) {
        std::fprintf(stderr, "fcconv: %s: frame-data offset outside the frame\n", recording.c_str());
        return 1;
      }
      return develop(*fc, frame + need);
    } catch (const kzvException& e) {
      std::fprintf(stderr, "fcconv: %s: error %d: %s\n", recording.c_str(), e.GetCode(), MessageWithReason(e).c_str());
      // This second message appears only when the helper has something to say about the frame
      // number.
      if (const std::string end = FrameBeyondEndText(e, recording, frameNo); !end.empty())
        std::fprintf(stderr, "fcconv: %s\n", end.c_str());
      return 1;
    }
  }

  // SERIES:WxH:PATTERN
  const size_t c1 = synthetic.find(':'), c2 = synthetic.find(':', c1 == std::string::npos ? 0 : c1 + 1);
  // For "qx10:1920x1080:ramp" the colons are at 4 and 14. Without a first colon the second search
  // starts at 0 and fails as well, so the test below catches both cases.
  synth::SeriesOptions o;
  if (c1 == std::string::npos || c2 == std::string::npos ||
      std::sscanf(synthetic.c_str() + c1 + 1, "%dx%d", &o.width, &o.height) != 2) {
    std::fprintf(stderr, "fcconv: synthetic source must be SERIES:WxH:PATTERN\n");
    return 2;
  }
  o.series = synthetic.substr(0, c1);
  // Everything after the second colon belongs to the pattern, so "flat:512" keeps its own colon.
  o.pattern = synthetic.substr(c2 + 1);
  o.device = device;
  o.head = int(head);
  o.readout = int(readout);
  o.fps = int(fps);
  o.fpnType = int(fpnType);
  o.j8 = j8;
  synth::SeriesRecording rec;
  std::string err;
  if (!synth::MakeSeries(o, rec, err)) {
    std::fprintf(stderr, "fcconv: %s: %s\n", synthetic.c_str(), err.c_str());
    return 2;
  }
  // Other series ignore --defects.
  if (o.series == "qx10" && defects) {
    // Hot pixels to repair, with the defect list that names them.
    std::vector<uint16_t> px;
    // The pattern is drawn again as unpacked samples, because single pixels have to be changed
    // before packing.
    synth::SeriesPattern(o.pattern, o.width, o.height, px);
    auto pts = synth::DefectPoints(int(defects), o.width, o.height);
    // Rows lie one after another: in a 1920-wide frame, x 3 and y 2 is index 3843. 1023 is the
    // largest 10-bit value.
    for (const auto& p : pts) px[size_t(p.y) * o.width + p.x] = 1023;
    // The repacked frame replaces the generated one, with the same j8 choice. The defect list is
    // built from the same points, so it matches the altered pixels.
    rec.frame = synth::Pack(px, o.width, o.height, j8);
    rec.defect = std::make_unique<synth::MemDefect>(uint16_t(o.width), uint16_t(o.height), pts);
  }
  // Stores the values in the generated play data before a converter is built from it, zeros
  // included when the options are absent. develop still calls the setters for options that were
  // given.
  if (auto* mp = dynamic_cast<synth::MemPlay*>(rec.play.get())) {
    mp->enhance = int16_t(enh);
    mp->gamma = int16_t(gamma);
    mp->knee = int16_t(knee);
  }
  try {
    std::unique_ptr<BaseFc> fc;
    if (convClass == 4) {
      if (gpuHost) {
        // Both hooks are installed before a GPU converter is constructed, so that the host backend
        // is already in place by then.
        zen::gpu::SetEnvironmentCheck([] { return true; });
        zen::gpu::SetConverterMaker(zen::gpu::MakeHostConverter);
      }
      if (o.series == "qx10")
        fc = std::make_unique<QxGPUFc>(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(),
                                       rec.defect.get(), 1);
      else if (o.series.rfind("vq", 0) == 0) {
        // Reached by a prefix test, so vq8, vq10 and vq12 all come here. --alignment has an effect
        // only in this branch.
        auto vq = std::make_unique<VqGPUFc>(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(),
                                            rec.fsz.get(), 4);
        vq->SetFileParam(rec.readout);
        if (alignment >= 0) vq->SetAlignment(int(alignment));
        fc = std::move(vq);
      }
    } else {
      fc = rec.MakeConverter(int(convClass));
    }
    // In class 4, fc stays null for any series other than qx10 and the vq ones.
    if (!fc) {
      std::fprintf(stderr, "fcconv: %s has no class %ld converter\n", o.series.c_str(), convClass);
      return 2;
    }
    // rec is declared outside the try block and so outlives fc, which uses its parts.
    return develop(*fc, rec.FrameData());
  } catch (const kzvException& e) {
    std::fprintf(stderr, "fcconv: error %d: %s\n", e.GetCode(), e.GetMessage().c_str());
    return 1;
  }
}

int main(int argc, char** argv) {
  // RunTool handles only kzvException, and only around opening and converting; other exceptions,
  // such as std::bad_alloc, travel up to GuardedMain.
  return zen::GuardedMain("fcconv", [&] { return RunTool(argc, argv); });
}
