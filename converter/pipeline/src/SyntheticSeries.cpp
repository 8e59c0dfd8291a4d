/*
 * Builds a whole synthetic recording for a named camera series and picks the converter that can
 * read it. MakeSeries draws the pattern as 10-bit samples, writes the series' sections as byte
 * records or direct objects, and stores the frame in that series' own sample format. MakeConverter
 * then chooses a class from the series name and the conversion class, and hands it plain pointers
 * to the sections. The recording keeps ownership, so it must outlive its converters, and
 * MakeSeries must have succeeded first.
 */
#include "pipeline/SyntheticSeries.h"
#include "pipeline/KRDFc.h"
#include "pipeline/RWKFc.h"

#include <algorithm>
#include <cstring>

#include "pipeline/C5281VqFc.h"
#include "pipeline/QxFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/TovFc.h"
#include "pipeline/VqFc.h"
#include "pipeline/VqPack.h"
#include "sections/JoPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "zen/base/byteorder.h"

namespace synth {
namespace {
// Writes exactly four bytes, padding with spaces or cutting; r must already reach to off + 4.
void Chars(std::vector<uint8_t>& r, size_t off, const std::string& s) {
  for (size_t i = 0; i < 4; ++i) r[off + i] = i < s.size() ? uint8_t(s[i]) : uint8_t(' ');
}
bool IsVq(const std::string& s) { return s == "vq8" || s == "vq10" || s == "vq12"; }
}  // namespace

// Adds the pattern "cast" to those of Pattern, which handles all other names.
bool SeriesPattern(const std::string& spec, int w, int h, std::vector<uint16_t>& out) {
  if (spec != "cast") return Pattern(spec, w, h, out);
  out.assign(size_t(w) * h, 0);
  // An 8 x 8 grid of grey patches on white, each a third of its cell across,
  // the level rising from column to column; red is raised by a fifth and blue
  // lowered by a tenth. The white stays above the balance's luminance window.
  const int cw = std::max(w / 8, 1), chh = std::max(h / 8, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cx = x % cw, cy = y % chh;
      // With 64 columns a cell is 8 wide and its patch covers columns 2 to 4. Cells one pixel wide
      // or high, from a side under 16, have no patch because both bounds become 0.
      const bool patch = cx >= cw / 3 && cx < 2 * cw / 3 && cy >= chh / 3 && cy < 2 * chh / 3;
      // Grey runs from 28 in the first column of cells to 91 in the eighth. When w is no multiple
      // of 8 the pixels left over count as the eighth column. A patch of 28 becomes 33 at red
      // sites and 25 at blue ones; white becomes 480 and 360.
      const int g = patch ? 28 + 9 * std::min(7, x / cw) : 400;
      const bool red = (y % 2 == 0) && (x % 2 == 1), blue = (y % 2 == 1) && (x % 2 == 0);
      out[size_t(y) * w + x] = uint16_t(red ? g * 6 / 5 : (blue ? g * 9 / 10 : g));
    }
  return true;
}

// Returns false with a message in err when the options don't fit the series. Some sections may
// already be in rec by then, so callers must go by the result and not by what rec holds.
bool MakeSeries(const SeriesOptions& o, SeriesRecording& rec, std::string& err) {
  const int W = o.width, H = o.height;
  rec.series = o.series;
  // Checked before anything is allocated. The limit also keeps the frame sizes computed below
  // within 32 bits: 8192 * 8192 samples of two bytes are 134217728 bytes.
  if (W < 1 || H < 1 || W > 8192 || H > 8192) {
    err = "bad frame size";
    return false;
  }
  std::vector<uint16_t> px;
  if (!SeriesPattern(o.pattern, W, H, px)) {
    err = "bad pattern " + o.pattern;
    return false;
  }
  const size_t N = size_t(W) * H;
  if (o.series == "qx10" || o.series == "tov10" || o.series == "t3") {
    std::string device = o.device.empty() ? (o.series == "tov10" ? "qxm3" : o.series == "t3" ? "t3  " : "qx10") : o.device;
    // This one device of the t3 series stores a byte per sample; the others here use packed 10-bit
    // samples.
    const bool bytes = o.series == "t3" && device == "vqe3";
    if (o.series == "t3") {
      // T3Gen gets a longer record than MakeGen writes, with the name and the black level at the
      // same offsets, 80 and 302.
      std::vector<uint8_t> r(640, 0);
      std::memcpy(r.data(), "CmnH", 4);
      zen::store_be32(r.data() + 8, 640);
      std::memcpy(r.data() + 16, "GENP", 4);
      Chars(r, 80, device);
      zen::store_be16(r.data() + 302, 16);
      rec.gen = std::make_unique<T3Gen>(r.data(), r.size());
    } else {
      rec.gen = MakeGen(device);
    }
    // Four 10-bit samples take five bytes: 64 x 32 pixels give 2560.
    const uint32_t len = bytes ? uint32_t(N) : uint32_t(N * 10 / 8);
    auto fsz = MakeFsz(W, H, len, o.j8 ? 1 : 0);
    // Has to happen while fsz is still held here, before it moves into rec.
    if (o.series == "tov10") fsz->SetHalfLineMode();
    rec.fsz = std::move(fsz);
    auto play = std::make_unique<MemPlay>();
    if (o.colorType >= 0) play->colorType = int16_t(o.colorType);
    rec.play = std::move(play);
    if (bytes) {
      rec.frame.resize(N);
      // Drops the two low bits, so 1023 becomes 255.
      for (size_t i = 0; i < N; ++i) rec.frame[i] = uint8_t(std::min<int>(px[i] >> 2, 255));
    } else {
      // The limit of 32 columns holds for the plain packing only; neither the J8 packing nor byte
      // frames are tested for it.
      if (!o.j8 && W % 32 != 0) {
        err = "width must be a multiple of 32";
        return false;
      }
      rec.frame = Pack(px, W, H, o.j8);
    }
    if (o.fpnType) rec.fpn = MakeFpn(o.fpnType, W, H);
    return true;
  }
  if (IsVq(o.series)) {
    const int bits = o.series == "vq8" ? 8 : (o.series == "vq10" ? 10 : 12);
    // A negative option asks for the default readout word. The same word goes to the packer below
    // and, through MakeConverter, to the converter, since both must agree on it.
    rec.readout = uint16_t(o.readout < 0 ? 0x1B0F : o.readout);
    std::vector<uint8_t> g(512, 0);
    std::memcpy(g.data(), "CmnH", 4);
    zen::store_be32(g.data() + 8, 512);
    std::memcpy(g.data() + 16, "GENP", 4);
    Chars(g, 80, o.device.empty() ? "vq4 " : o.device);
    rec.gen = std::make_unique<VqGen>(g.data(), g.size());
    std::vector<uint8_t> p(VqPlay::kRecordSize, 0);
    zen::store_be32(p.data() + 8, uint32_t(p.size()));
    const int ct = o.colorType >= 0 ? o.colorType : 2;
    // Two 4-bit fields share the word: colour type 2 with head 3 gives 0x32.
    zen::store_be16(p.data() + 160, uint16_t((ct & 0xF) | ((o.head & 0xF) << 4)));
    p[1624] = 100;  // chroma
    // Presets 1 to 4 with equal gains: exponent 0, value 100.
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 6; c += 2) p[1632 + 8 * k + c + 1] = 100;
    // A unit colour matrix for class 0.
    zen::store_be16(p.data() + 1672, 1);
    // The nine matrix words lie row by row, so the diagonal is at words 0, 4 and 8, which are
    // offsets 1674, 1682 and 1690.
    for (int i = 0; i < 3; ++i) zen::store_be16(p.data() + 1674 + 2 * (4 * i), 8192);
    rec.play = std::make_unique<VqPlay>(p.data(), p.size());
    // Taken from the same bytes as the PLAY section, so the two can't disagree.
    rec.dsp = std::make_unique<VqDsp>(VqDsp::FromPlay(p.data(), p.size()));
    std::vector<uint8_t> f(84, 0);
    zen::store_be16(f.data() + 8, uint16_t(W));
    zen::store_be16(f.data() + 10, uint16_t(H));
    zen::store_be16(f.data() + 16, uint16_t(W));
    zen::store_be16(f.data() + 18, uint16_t(H));
    f[60] = uint8_t(bits);
    // Depends on the sample depth as well as the pixel count, so the same frame size gives
    // different lengths for 8, 10 and 12 bits.
    zen::store_be32(f.data() + 52, C5281VqFc::PackedBytes(bits, N));
    rec.fsz = std::make_unique<VqFsz>(f.data(), f.size(), false);
    // Samples in stream units.
    std::vector<uint16_t> units(N);
    // Eight-bit streams hold codes of a lookup table. The unpacker's own table is inverted, so
    // that unpacking leads back to about the pattern's level. Without a table of 256 entries the
    // samples are just shifted down.
    if (bits == 8) {
      auto u = C5281VqNew(o.head, 8, 16, 16, 10, rec.readout);
      std::vector<uint16_t> lut = u ? u->Lut() : std::vector<uint16_t>{};
      for (size_t i = 0; i < N; ++i) units[i] = lut.size() == 256 ? vqpack::Inverse8(lut, px[i]) : uint16_t(px[i] >> 2);
    } else {
      // The pattern has 10 bits: 12-bit streams get it times four, so 1023 becomes 4092, and
      // 10-bit streams take it as it is.
      for (size_t i = 0; i < N; ++i) units[i] = bits == 12 ? uint16_t(px[i] << 2) : px[i];
    }
    // Fills rec.frame, or refuses a head, size and readout word that don't go together.
    if (!vqpack::PackVq(o.head, bits, W, H, rec.readout, units, rec.frame)) {
      err = "this head kind cannot hold that frame size or readout word";
      return false;
    }
    if (o.fpnType) rec.fpn = MakeFpn(o.fpnType, W, H);
    return true;
  }
  if (o.series == "z8") {
    // Frames of 16-bit samples in host order; the frame size lives in PLAY.
    std::vector<uint8_t> g(256, 0);
    std::memcpy(g.data(), "CmnH", 4);
    zen::store_be32(g.data() + 8, 256);
    const std::string device = o.device.empty() ? "pfed" : o.device;
    // The name sits at 68 in this GEN record, not at 80 as in the series above, so Chars with
    // offset 80 would not do.
    for (size_t i = 0; i < 4; ++i) g[68 + i] = i < device.size() ? uint8_t(device[i]) : uint8_t(' ');
    rec.gen = std::make_unique<z8Gen>(g.data(), g.size());
    // One buffer serves both z8Play and z8Fsz, so the size fields and the colour type must be
    // filled in before either is built.
    std::vector<uint8_t> p(1024, 0);
    zen::store_be32(p.data() + 8, 1024);
    zen::store_be16(p.data() + 144, uint16_t(o.colorType >= 0 ? o.colorType : 3));
    zen::store_be32(p.data() + 448, 1000);
    zen::store_be16(p.data() + 452, uint16_t(W));
    zen::store_be16(p.data() + 454, uint16_t(H));
    zen::store_be16(p.data() + 460, uint16_t(W));
    zen::store_be16(p.data() + 462, uint16_t(H));
    zen::store_be32(p.data() + 496, uint32_t(N * 2));
    zen::store_be32(p.data() + 500, 1);
    p[504] = 10;
    rec.play = std::make_unique<z8Play>(p.data(), p.size());
    rec.fsz = std::make_unique<z8Fsz>(p.data(), p.size());
    rec.frame.resize(N * 2);
    // Copied without swapping, so the byte order is that of the machine running this code. Here,
    // as in raw8 and jo8, o.fpnType has no effect.
    std::memcpy(rec.frame.data(), px.data(), N * 2);
    return true;
  }
  // This series needs no byte records: its sections are built straight from values.
  if (o.series == "raw8") {
    rec.gen = std::make_unique<RawGen>(o.device.empty() ? "raw " : o.device);
    rec.fsz = std::make_unique<RawFsz>(uint16_t(W), uint16_t(H), uint32_t(N));
    rec.play = std::make_unique<RawPlay>(0, 0, int16_t(o.colorType >= 0 ? o.colorType : 2));
    rec.frame.resize(N);
    for (size_t i = 0; i < N; ++i) rec.frame[i] = uint8_t(std::min<int>(px[i] >> 2, 255));
    return true;
  }
  if (o.series == "jo8") {
    const std::string device = o.device.empty() ? "jo  " : o.device;
    // Names are compared with their padding, so the option must arrive filled up to four
    // characters.
    if (device != "jo  " && device != "VD6 ") {
      err = "jo8 takes --device jo or VD6";
      return false;
    }
    // The FSZ record stores the width in units of four columns; a remainder would be lost there.
    if (W % 4 != 0) {
      err = "width must be a multiple of 4";
      return false;
    }
    std::vector<uint8_t> g(JoGen::kRecordSize, 0);
    zen::store_be32(g.data() + 8, uint32_t(g.size()));
    // The GEN record of a VD6 carries another name than the option does.
    Chars(g, 152, device == "VD6 " ? "dav7" : "jo  ");
    rec.gen = std::make_unique<JoGen>(g.data(), g.size());
    std::vector<uint8_t> f(JoFsz::kRecordSize, 0);
    zen::store_be32(f.data() + 8, uint32_t(f.size()));
    zen::store_be16(f.data() + 54, uint16_t(o.fps ? o.fps : 2000));
    zen::store_be16(f.data() + 120, uint16_t(W / 4));
    zen::store_be16(f.data() + 122, uint16_t(H));
    f[210] = 16;  // luminance offset
    if (device == "VD6 ") {
      auto v = std::make_unique<Vd6Fsz>(f.data(), f.size());
      // Asked of the finished section, before it is handed to rec.
      if (!v->HalfLineFits()) {
        err = "VD6 frames need at least 240 rows";
        return false;
      }
      rec.fsz = std::move(v);
    } else {
      rec.fsz = std::make_unique<JoFsz>(f.data(), f.size());
    }
    std::vector<uint8_t> p(JoPlay::kRecordSize, 0);
    zen::store_be32(p.data() + 8, uint32_t(p.size()));
    p[711] = 2;  // gamma 1.0
    // Weights of the half-line heads' mosaic: magnitude 4|w|, sign in bit 2.
    static const int kW[12] = {-63, 51, 25, 12, 63, -21, -21, 63, 20, -1, -48, 63};
    // Each weight takes two bytes, sign first: -21 becomes 4, 84 and 63 becomes 0, 252. They are
    // the values QxTovFc::init sets as kWeights.
    for (int i = 0; i < 12; ++i) {
      p[1288 + 2 * i] = uint8_t(kW[i] < 0 ? 4 : 0);
      p[1288 + 2 * i + 1] = uint8_t(std::min(255, 4 * std::abs(kW[i])));
    }
    rec.play = std::make_unique<JoPlay>(p.data(), p.size());
    rec.dsp = std::make_unique<JoDsp>();
    rec.frame.resize(N);
    for (size_t i = 0; i < N; ++i) rec.frame[i] = uint8_t(std::min<int>(px[i] >> 2, 255));
    return true;
  }
  err = "unknown series " + o.series;
  return false;
}

// Class 2 gives the raw-image library's converters, class 3 the RWK ones, and other values the
// built-in ones. The result is null where a series has no converter of that class: class 3 knows
// just qx10 and t3, and z8 exists in class 2 alone. Callers must test it.
std::unique_ptr<BaseFc> SeriesRecording::MakeConverter(int convClass) const {
  std::unique_ptr<BaseFc> fc;
  if (convClass == 2) {
    // The raw-image library's converter of the series.
    if (series == "qx10" || series == "tov10")
      fc = std::make_unique<QxKRDFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), defect.get());
    else if (series == "t3")
      fc = std::make_unique<T3KRDFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), defect.get());
    else if (IsVq(series)) {
      // Kept under its own type until the readout word is set, then moved into the base pointer;
      // the built-in Vq converter below does the same.
      auto v = std::make_unique<VqKRDFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get());
      v->SetFileParam(readout);
      fc = std::move(v);
    } else if (series == "raw8")
      fc = std::make_unique<RawKRDFc>(gen.get(), play.get(), fpn.get(), fsz.get(), convClass);
    else if (series == "jo8")
      fc = std::make_unique<JoKRDFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get());
    else if (series == "z8")
      fc = std::make_unique<Z8KRDFc>(gen.get(), play.get(), fsz.get(), defect.get());
  } else if (convClass == 3) {
    if (series == "qx10")
      fc = std::make_unique<QxRWKFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), defect.get());
    else if (series == "t3")
      fc = std::make_unique<T3RWKFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), defect.get());
  } else if (series == "qx10")
    fc = std::make_unique<QxFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), defect.get(), convClass);
  else if (series == "tov10")
    fc = std::make_unique<QxTovFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), convClass);
  else if (series == "t3")
    fc = std::make_unique<T3Fc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), defect.get(), convClass);
  else if (IsVq(series)) {
    auto v = std::make_unique<VqFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), convClass);
    v->SetFileParam(readout);
    fc = std::move(v);
  } else if (series == "raw8")
    fc = std::make_unique<RawFc>(gen.get(), play.get(), fpn.get(), fsz.get(), convClass);
  else if (series == "jo8")
    fc = std::make_unique<JoFc>(gen.get(), play.get(), dsp.get(), fpn.get(), fsz.get(), convClass);
  // Set for whatever was built, because some constructors aren't given the class; T3KRDFc, for
  // one, passes a 1 to its base.
  if (fc) fc->convClassCopy = int16_t(convClass);
  return fc;
}

}  // namespace synth
