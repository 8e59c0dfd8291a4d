/*
 * Builds a whole cine recording in memory from a set of options and writes it to disk. ParseArgs
 * turns command words into Options but checks only their form; MakeCine refuses impossible sizes
 * and combinations. MakeCine fills one zeroed buffer in file order: headers, setup block, table of
 * image offsets, then the images. For each stored sample it asks PatternRgb for the picture's
 * colour, already scaled to SampleMax, and reduces that to grey, one mosaic colour or BGR.
 * WriteCine joins the last two steps.
 */
#include "CineGen.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "TestPicture.h"
#include "zen/base/byteorder.h"
#include "zen/base/replace_file.h"

namespace zen::cinegen {

namespace pic = zen::testpicture;

int SampleMax(const Options& o) {
  if (o.bits == 8) return 255;
  // RealBPP 12 gives 4095; 0 or 8 with 16-bit samples falls back to 16 bits and gives 65535.
  const int b = o.realBpp >= 9 && o.realBpp <= 16 ? o.realBpp : 16;
  return (1 << b) - 1;
}

void PatternRgb(const Options& o, int x, int y, int f, int rgb[3]) {
  const int max = SampleMax(o);
  if (o.pattern == Pattern::Bars || o.pattern == Pattern::Steps) {
    // The bars move one place per frame, so frames differ.
    int bar = pic::BarAt(x, o.width, f);
    // The added term is 0 to 3, one per quarter of the height: with 48 rows, row 12 is the first
    // to add 1. The remainder keeps the index among the eight bars.
    if (o.pattern == Pattern::Steps) bar = (bar + int(int64_t(y) * 4 / o.height)) % 8;
    for (int c = 0; c < 3; ++c) rgb[c] = pic::kBarColours[bar][c] * max / 255;
    return;
  }
  // One above the maximum, so the remainder below wraps every ramp into 0..max.
  const int64_t m = int64_t(max) + 1;
  const int64_t v[3] = {int64_t(x) * 5 + int64_t(y) * 3 + f * 7, int64_t(x) * 2 + int64_t(y) * 7 + f * 11 + 40,
                        int64_t(x) * 3 + int64_t(y) * 2 + f * 13 + 90};
  // 16-bit files get the low bits exercised as well.
  const int64_t scale = max > 255 ? 257 : 1;
  // In 8 bits, red at x = 52, y = 0, frame 0 is 260 and wraps to 4. With max 4095, x = 4 gives 20
  // * 257 = 5140, which wraps to 1044.
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<int>((v[c] * scale) % m);
}

namespace {

// The first three blocks follow each other without gaps, at 0, 44 and 84, so the offset table
// starts at 5776. The last constant is the size of the block before each image's samples.
constexpr uint32_t kHeaderBytes = 44, kBmihBytes = 40, kSetupBytes = 5692, kAnnotation = 12;

}  // namespace

std::vector<uint8_t> MakeCine(const Options& o) {
  if (o.bits != 8 && o.bits != 16) throw std::invalid_argument("--bits must be 8 or 16");
  if (o.packed10 && (o.bits != 16 || o.realBpp != 10 || o.kind == Kind::Bgr))
    throw std::invalid_argument("--packed10 is for grey or mosaic images of 16 bits with RealBPP 10");
  if (o.width < 1 || o.height < 1 || o.width > 65535 || o.height > 65535 || o.frames < 1)
    throw std::invalid_argument("size and frames must be positive");
  const int channels = o.kind == Kind::Bgr ? 3 : 1;
  const int bps = o.bits / 8;
  const uint64_t samples = uint64_t(o.width) * o.height * channels;
  // Packed samples run on without row padding; only the end of an image is rounded up to a whole
  // byte. A 5 by 3 image has 150 bits and takes 19 bytes.
  const uint64_t imageBytes = o.packed10 ? (samples * 10 + 7) / 8 : samples * bps;
  const uint64_t offBmih = kHeaderBytes, offSetup = offBmih + kBmihBytes, offTable = offSetup + kSetupBytes;
  const uint64_t offImages = offTable + uint64_t(o.frames) * 8;
  const uint64_t total = offImages + uint64_t(o.frames) * (kAnnotation + imageBytes);
  // The zero fill matters: fields not stored below stay 0, and the packed writer only ever sets
  // bits.
  std::vector<uint8_t> f(total, 0);

  uint8_t* h = f.data();
  h[0] = 'C';
  h[1] = 'I';
  store_le16(h + 2, kHeaderBytes);
  store_le16(h + 4, o.kind == Kind::Gbrg || o.kind == Kind::Rggb ? 2 : 0);
  store_le16(h + 6, 1);
  // A negative first number is stored in two's complement: -5 becomes 0xFFFFFFFB.
  store_le32(h + 8, uint32_t(o.first));
  store_le32(h + 12, uint32_t(o.frames));
  // The same first number and count again: the stored images are the whole recording.
  store_le32(h + 16, uint32_t(o.first));
  store_le32(h + 20, uint32_t(o.frames));
  store_le32(h + 24, uint32_t(offBmih));
  store_le32(h + 28, uint32_t(offSetup));
  store_le32(h + 32, uint32_t(offTable));

  uint8_t* b = f.data() + offBmih;
  store_le32(b + 0, kBmihBytes);
  store_le32(b + 4, uint32_t(o.width));
  store_le32(b + 8, uint32_t(o.height));
  store_le16(b + 12, 1);
  store_le16(b + 14, uint16_t(o.bits * channels));
  store_le32(b + 16, o.packed10 ? 256 : 0);
  store_le32(b + 20, uint32_t(imageBytes));

  uint8_t* s = f.data() + offSetup;
  // The 16-bit rate field saturates at 65535; the 32-bit one at 768 holds the full rate.
  store_le16(s + 0, uint16_t(o.rate > 65535 ? 65535 : o.rate));
  store_le16(s + 140, 0x5453);
  store_le16(s + 142, kSetupBytes);
  store_le32(s + 760, o.flipV ? 1 : 0);
  store_le32(s + 768, o.rate);
  const uint32_t cfa = o.kind == Kind::Gbrg ? 3 : o.kind == Kind::Rggb ? 4 : 0;
  // The mosaic code sits in the low bits, so GBRG with high bits 1 gives 0x01000003.
  store_le32(s + 808, cfa | (o.cfaHighBits << 24));
  store_le32(s + 896, uint32_t(o.realBpp ? o.realBpp : o.bits));

  uint64_t pos = offImages;
  for (int i = 0; i < o.frames; ++i) {
    // The table points at the block in front of the samples, not at the samples themselves.
    store_le64(f.data() + offTable + 8 * uint64_t(i), pos);
    store_le32(f.data() + pos, kAnnotation);
    // The image size goes in the block's last four bytes, right before the samples.
    store_le32(f.data() + pos + kAnnotation - 4, uint32_t(imageBytes));
    uint8_t* px = f.data() + pos + kAnnotation;
    uint64_t bits = 0;  // packed: the bit position of the next sample
    // Unpacked images are stored bottom row first unless flipped, packed ones the other way round.
    const bool topFirst = o.flipV != o.packed10;
    for (int r = 0; r < o.height; ++r) {
      const int y = topFirst ? r : o.height - 1 - r;  // picture row of stored row r
      for (int x = 0; x < o.width; ++x) {
        int rgb[3];
        PatternRgb(o, x, y, i, rgb);
        int vals[3] = {};  // every kind sets its own; GCC 12 cannot see the switch is complete
        int n = 1;
        switch (o.kind) {
          case Kind::Grey: vals[0] = pic::Grey(rgb); break;
          case Kind::Bgr: vals[0] = rgb[2]; vals[1] = rgb[1]; vals[2] = rgb[0]; n = 3; break;
          case Kind::Gbrg:
          case Kind::Rggb:
            // Site colour of the picture, top row first.
            vals[0] = rgb[pic::MosaicColour(o.kind == Kind::Gbrg ? "GBRG" : "RGGB", x, y)];
            break;
        }
        for (int k = 0; k < n; ++k) {
          // Counts samples, not bytes, in stored order; the 16-bit store doubles it.
          const uint64_t at = (uint64_t(r) * o.width + x) * channels + k;
          // A first sample of 0x201 sets byte 0 to 0x80 and the top two bits of byte 1 to 01; the
          // next sample starts at bit 10.
          if (o.packed10) {
            // Most significant bit first, across byte and row ends.
            for (int b = 9; b >= 0; --b, ++bits)
              if ((vals[k] >> b) & 1) px[bits / 8] |= uint8_t(0x80 >> (bits % 8));
          } else if (bps == 1) px[at] = uint8_t(vals[k]);
          else store_le16(px + 2 * at, uint16_t(vals[k]));
        }
      }
    }
    pos += kAnnotation + imageBytes;
  }
  return f;
}

void WriteCine(const std::string& path, const Options& o) {
  // Bad options throw here, before the target path is touched.
  std::vector<uint8_t> bytes = MakeCine(o);
  std::string why;
  if (!zen::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why)) throw std::runtime_error("cannot write " + path + ": " + why);
}

namespace {

long Number(const std::string& name, const std::string& v) {
  try {
    size_t used = 0;
    // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16, "010" is 8.
    long n = std::stol(v, &used, 0);
    // Refuses trailing text such as "12a". The throw is caught just below, so every failure,
    // overflow included, gets the message that names the option.
    if (used != v.size()) throw std::invalid_argument(v);
    return n;
  } catch (const std::exception&) {
    throw std::invalid_argument(name + " needs a number, not \"" + v + "\"");
  }
}

}  // namespace

Options ParseArgs(const std::vector<std::string>& args, std::string& output) {
  Options o;
  output.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i past the value, so the loop doesn't read it as an option; a value may therefore
    // start with a dash, as in --first -3.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--bits") o.bits = int(Number(a, value()));
    else if (a == "--real-bpp") o.realBpp = int(Number(a, value()));
    else if (a == "--cfa") {
      const std::string& v = value();
      if (v == "grey" || v == "gray" || v == "none") o.kind = Kind::Grey;
      else if (v == "gbrg") o.kind = Kind::Gbrg;
      else if (v == "rggb") o.kind = Kind::Rggb;
      else if (v == "bgr") o.kind = Kind::Bgr;
      else throw std::invalid_argument("--cfa grey|gbrg|rggb|bgr");
    } else if (a == "--width") o.width = int(Number(a, value()));
    else if (a == "--height") o.height = int(Number(a, value()));
    else if (a == "--frames") o.frames = int(Number(a, value()));
    else if (a == "--first") o.first = int(Number(a, value()));
    else if (a == "--rate") o.rate = uint32_t(Number(a, value()));
    else if (a == "--flip-v") o.flipV = true;
    else if (a == "--packed10") {
      // Options apply in order, so a later --bits or --real-bpp replaces these, and MakeCine then
      // refuses the mix.
      o.packed10 = true;
      o.bits = 16;
      o.realBpp = 10;
    }
    else if (a == "--cfa-high") o.cfaHighBits = uint32_t(Number(a, value())) & 0xFF;
    else if (a == "--pattern") {
      const std::string& v = value();
      if (v == "ramp") o.pattern = Pattern::Ramp;
      else if (v == "bars") o.pattern = Pattern::Bars;
      else if (v == "steps") o.pattern = Pattern::Steps;
      else throw std::invalid_argument("--pattern ramp|bars|steps");
    } else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
    else if (output.empty()) output = a;
    else throw std::invalid_argument("one output file only");
  }
  if (output.empty()) throw std::invalid_argument("no output file");
  return o;
}

}  // namespace zen::cinegen
