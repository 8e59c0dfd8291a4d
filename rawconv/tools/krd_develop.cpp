// Develops one raw frame through libKRDlib's public interface.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "krd.h"
#include "zen/base/replace_file.h"
#include "zen/dib/dib.h"
#include "zen/base/tool_main.h"
#include "zen/base/wholefile.h"

namespace {

const char* kUsage =
    "usage: krd_develop --key K (--synthetic flat:V|ramp|bars | --w W --h H --in frame.s16)\n"
    "       [--depth 10|12] [--rect x,y,w,h] [--btype 2..6] [--gains r,g,b] [--gamma 0|2|4]\n"
    "       [--knee 0|1] [--enh 0|2|4|6] [--lut 4|7|9] [--dres 0|2|3|6] [--chroma c] [--hue h]\n"
    "       [--contrast c] [--brightness b] [--matrix 0|1] [--wb frame|frame2|area:x,y,w,h]\n"
    "       [--colorf 1|2|3] [--filter-ptn 1..4]\n"
    "       --out out.bmp|out.raw\n"
    "  .s16: w x h little-endian int16 samples. Type 2 writes a BMP, types 3-6 the packed buffer.\n"
    "  --gains, --chroma, --contrast are decimal (1.0 = unity); --hue is in library units.\n"
    "  --wb measures gains, prints them and applies them before developing.\n";

// A wrong command line or unsuitable input; RunTool prints the text followed by the usage and
// returns status 2.
struct UsageError {
  std::string text;
};

// A file that cannot be read or written: one line and status 1, no usage.
struct FileError {
  std::string text;
};

const char* CodeName(int32_t r) {
  switch (r) {
    case KRD_E_NULL: return "KRD_E_NULL";
    case KRD_E_MEMORY: return "KRD_E_MEMORY";
    case KRD_E_NO_SLOT: return "KRD_E_NO_SLOT";
    case KRD_E_BAD_KEY: return "KRD_E_BAD_KEY";
    case KRD_E_NOT_REGISTERED: return "KRD_E_NOT_REGISTERED";
    case KRD_E_RANGE: return "KRD_E_RANGE";
    case KRD_E_CODE: return "KRD_E_CODE";
    case KRD_E_SIZE: return "KRD_E_SIZE";
    case KRD_E_NOT_INIT: return "KRD_E_NOT_INIT";
    default: return "unknown failure";
  }
}

// Carries the failing call's name along with its code, so RunTool can report both and return
// status 1.
struct LibraryFailure {
  std::string call;
  int32_t code;
};

// Hands a successful result back unchanged, so a call that yields a token, such as krd_init or
// sdp_open, can be checked and stored in one expression.
int32_t Check(const char* call, int32_t r) {
  if (KRD_FAILED(r)) throw LibraryFailure{call, r};
  return r;
}

// Accepts the value only if strtol consumes all of it. Empty text needs its own test because the
// end pointer then already rests on the terminator, and errno is cleared first because strtol sets
// it on overflow but does not reset it on success.
long ParseInt(const std::string& opt, const std::string& v) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || errno) throw UsageError{opt + ": not an integer: " + v};
  return x;
}

// The finiteness test turns away "inf" and "nan", which strtod accepts, as well as values that
// overflow to infinity.
double ParseDouble(const std::string& opt, const std::string& v) {
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || !std::isfinite(x)) throw UsageError{opt + ": not a number: " + v};
  return x;
}

// Empty fields are kept: "1,,2" gives three entries and an empty string gives one. Callers can
// therefore check the count first and leave it to the number parsers to refuse an empty field.
std::vector<std::string> SplitCommas(const std::string& v) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t c = v.find(',', start);
    out.push_back(v.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return out;
}

// Converts to 16.16 fixed point, rounding to nearest: 1.5 becomes 98304 and 0.1 becomes 6554.
int32_t Fixed(double x) { return int32_t(std::lround(x * 65536.0)); }

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
  std::string why;
  if (!zen::WriteFileReplacing(path, std::string_view(static_cast<const char*>(data), size), &why))
    throw FileError{"cannot write " + path + ": " + why};
}

// Synthetic frame mosaicked by the handle's phase: red sites at (py, px)
// parity, blue at the opposite parity, green elsewhere.
std::vector<int16_t> Synthetic(const std::string& pattern, int32_t w, int32_t h, int32_t code, int32_t depth) {
  // Code 1 puts red at the top left, 2 moves it down a row, 3 moves it right a column and 4 does
  // both.
  const int32_t px = (code == 3 || code == 4) ? 1 : 0, py = (code == 2 || code == 4) ? 1 : 0;
  const int32_t top = depth == 12 ? 4095 : 1023;
  std::vector<int16_t> f(std::size_t(w) * h);
  double flat = -1;
  if (pattern.rfind("flat:", 0) == 0) flat = ParseDouble("--synthetic", pattern.substr(5));
  else if (pattern != "ramp" && pattern != "bars") throw UsageError{"--synthetic: unknown pattern " + pattern};
  // One row per bar from left to right, holding R, G and B as fractions of the top level; 0.75 at
  // 10 bits is 767.25, stored as 767.
  static const double bars[8][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                    {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75},    {0.05, 0.05, 0.05}};
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      // The mask gives the right parity even for the first row or column of a shifted pattern,
      // where the difference is -1 and -1 & 1 is 1.
      const bool rowR = ((j - py) & 1) == 0, colR = ((i - px) & 1) == 0;
      const int ch = rowR && colR ? 0 : (!rowR && !colR ? 2 : 1);
      // The ramp reaches the top level in the last column, and its divisor is held at 1 or more so
      // that a one-column frame does not divide by zero. With bars, a 640-pixel width changes bar
      // every 80 columns.
      double v;
      if (flat >= 0) v = flat;
      else if (pattern == "ramp") v = double(i) / std::max(1, w - 1) * top;
      else v = bars[std::min(7, i * 8 / std::max(1, w))][ch] * top;
      // Clamped before the cast because converting a double outside the int16 range is undefined;
      // flat:40000 is stored as 32767.
      f[std::size_t(j) * w + i] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
  return f;
}

// Collects the options, opens a handle, applies the settings, obtains a frame, optionally measures
// gains, then develops and writes the result. Problems leave as exceptions, which RunTool turns
// into exit statuses.
int Run(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) throw UsageError{"unexpected argument " + a};
    // Each option takes the following argument as its value, and a repeated option keeps the last
    // one given.
    opt[a] = argv[++i];
  }
  auto has = [&](const char* k) { return opt.count(k) != 0; };
  if (!has("--key") || !has("--out")) throw UsageError{"--key and --out are required"};
  const int32_t key = int32_t(ParseInt("--key", opt["--key"]));
  const std::string outPath = opt["--out"];

  static const int32_t devices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  const int32_t ctx = Check("krd_init", krd_init(1, devices, 0));
  const int32_t h = Check("sdp_open", sdp_open(ctx, key));
  // Closes the handle before ending its context, both on normal return and when an exception
  // unwinds Run. The two results are dropped, since throwing from a destructor during unwinding
  // would end the program.
  struct Closer {
    int32_t h, ctx;
    ~Closer() {
      sdp_close(h);
      krd_term(ctx);
    }
  } closer{h, ctx};

  // The handle's own frame size is the default, and either dimension can be overridden alone.
  int32_t w = sdp_get_width(h), hh = sdp_get_height(h);
  if (has("--w")) w = int32_t(ParseInt("--w", opt["--w"]));
  if (has("--h")) hh = int32_t(ParseInt("--h", opt["--h"]));
  if (has("--depth")) Check("sdp_set_depth", sdp_set_depth(h, int32_t(ParseInt("--depth", opt["--depth"]))));
  Check("sdp_set_fsize", sdp_set_fsize(h, w, hh));
  // Starts from the whole frame so that the output covers all of it unless --rect replaces the
  // rectangle below.
  Check("sdp_set_brect", sdp_set_brect(h, 0, 0, w, hh));
  if (has("--rect")) {
    auto p = SplitCommas(opt["--rect"]);
    if (p.size() != 4) throw UsageError{"--rect needs x,y,w,h"};
    Check("sdp_set_brect", sdp_set_brect(h, int32_t(ParseInt("--rect", p[0])), int32_t(ParseInt("--rect", p[1])),
                                         int32_t(ParseInt("--rect", p[2])), int32_t(ParseInt("--rect", p[3]))));
  }
  // Pairs an option with a setter taking one integer, plus the setter's name for the failure
  // message. Setters that need scaling or several values are handled separately after the loop.
  struct IntSetter {
    const char* opt;
    const char* name;
    int32_t (*fn)(sdp_handle_id, int32_t);
  };
  const IntSetter setters[] = {{"--btype", "sdp_set_btype", sdp_set_btype},     {"--gamma", "sdp_set_gamma", sdp_set_gamma},
                               {"--knee", "sdp_set_knee", sdp_set_knee},        {"--enh", "sdp_set_enh", sdp_set_enh},
                               {"--lut", "sdp_set_lut", sdp_set_lut},           {"--dres", "sdp_set_dres", sdp_set_dres},
                               {"--brightness", "sdp_set_brightness", sdp_set_brightness},
                               {"--matrix", "sdp_set_rgbmatrix", sdp_set_rgbmatrix},
                               {"--colorf", "sdp_set_colorf", sdp_set_colorf},
                               {"--filter-ptn", "sdp_set_filter_ptn", sdp_set_filter_ptn}};
  // Settings are applied in table order, whatever their order on the command line. The loop must
  // stay ahead of the frame code, because Synthetic uses the filter pattern that --filter-ptn may
  // have changed.
  for (const auto& s : setters)
    if (has(s.opt)) Check(s.name, s.fn(h, int32_t(ParseInt(s.opt, opt[s.opt]))));
  if (has("--hue")) Check("sdp_set_hue", sdp_set_hue(h, int32_t(ParseInt("--hue", opt["--hue"]) * 256)));
  if (has("--chroma")) Check("sdp_set_chroma", sdp_set_chroma(h, Fixed(ParseDouble("--chroma", opt["--chroma"]))));
  if (has("--contrast"))
    Check("sdp_set_contrast", sdp_set_contrast(h, Fixed(ParseDouble("--contrast", opt["--contrast"]))));
  if (has("--gains")) {
    auto p = SplitCommas(opt["--gains"]);
    if (p.size() != 3) throw UsageError{"--gains needs r,g,b"};
    const int32_t g[3] = {Fixed(ParseDouble("--gains", p[0])), Fixed(ParseDouble("--gains", p[1])),
                          Fixed(ParseDouble("--gains", p[2]))};
    Check("sdp_set_rgbgain", sdp_set_rgbgain(h, g));
  }

  std::vector<int16_t> frame;
  // Depth and filter pattern are read back from the handle, so a synthetic frame matches the
  // library's state whether or not the options were given.
  const int32_t depth = sdp_get_depth(h);
  if (has("--synthetic")) {
    frame = Synthetic(opt["--synthetic"], w, hh, sdp_get_filter_ptn(h), depth);
  } else if (has("--in")) {
    // Two bytes per sample, so 640 x 480 needs 614400. Both factors are widened before
    // multiplying, which keeps the product out of 32-bit arithmetic.
    const std::size_t want = std::size_t(w) * std::size_t(hh) * 2;
    const std::string frameText = "a " + std::to_string(w) + " x " + std::to_string(hh) + " frame needs " +
                                  std::to_string(want);
    std::string why;
    // Read only as much as a frame: a larger file is refused before it is read.
    const std::optional<std::string> data = zen::ReadWholeFile(opt["--in"], &why, want);
    // An oversized file is a usage error with status 2, while an unreadable one is a FileError
    // with status 1. The two are told apart only by the start of the reader's message, so this
    // prefix must follow any change to that wording.
    if (!data && why.rfind("file larger", 0) == 0)
      throw UsageError{opt["--in"] + " has more than " + std::to_string(want) + " bytes, " + frameText};
    if (!data) throw FileError{"cannot read " + opt["--in"] + ": " + why};
    const std::string& bytes = *data;
    if (bytes.size() != want)
      throw UsageError{opt["--in"] + " has " + std::to_string(bytes.size()) + " bytes, " + frameText};
    frame.resize(std::size_t(w) * hh);
    // Assembles each sample low byte first, whatever the host's byte order. The unsigned casts
    // stop a byte of 0x80 or more from sign-extending into the other half: 0x34 0x12 gives 0x1234
    // and 0xFF 0xFF gives -1.
    for (std::size_t i = 0; i < frame.size(); ++i)
      frame[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  } else {
    throw UsageError{"give --synthetic or --in"};
  }

  if (has("--wb")) {
    const std::string wb = opt["--wb"];
    int32_t g[3];
    if (wb == "frame") {
      Check("sdp_get_frame_wb", sdp_get_frame_wb(h, frame.data(), g));
    } else if (wb == "frame2") {
      Check("sdp_get_frame_wb2", sdp_get_frame_wb2(h, frame.data(), g));
    } else if (wb.rfind("area:", 0) == 0) {
      auto p = SplitCommas(wb.substr(5));
      if (p.size() != 4) throw UsageError{"--wb area needs x,y,w,h"};
      Check("sdp_get_area_wb", sdp_get_area_wb(h, frame.data(), int32_t(ParseInt("--wb", p[0])),
                                               int32_t(ParseInt("--wb", p[1])), int32_t(ParseInt("--wb", p[2])),
                                               int32_t(ParseInt("--wb", p[3])), g));
    } else {
      throw UsageError{"--wb: frame, frame2 or area:x,y,w,h"};
    }
    std::printf("gains %.6f %.6f %.6f (0x%08X 0x%08X 0x%08X)\n", g[0] / 65536.0, g[1] / 65536.0, g[2] / 65536.0,
                uint32_t(g[0]), uint32_t(g[1]), uint32_t(g[2]));
    // Runs after --gains has been applied, so when both options are given the measured gains are
    // the ones used for developing.
    Check("sdp_set_rgbgain", sdp_set_rgbgain(h, g));
  }

  // The type is read back from the handle, which also covers a run without --btype.
  const int32_t btype = sdp_get_btype(h);
  const int32_t rw = sdp_get_brect_w(h), rh = sdp_get_brect_h(h);
  if (btype == 2) {
    // Refused before an image is created with a zero dimension.
    if (rw < 1 || rh < 1) throw UsageError{"the output rectangle is empty"};
    zen::DibImage img(rw, rh);
    krd_bitmapinfoheader bih{};
    bih.biSize = 40;
    bih.biWidth = rw;
    bih.biHeight = rh;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    Check("sdp_sd2dib", sdp_sd2dib(h, frame.data(), &bih, img.pixels().data()));
    try {
      img.SaveBmp(outPath);
    } catch (const zen::DibError& e) {
      // The file and the system's reason, as a write failure (not a usage
      // error: the command was right, the disk was not).
      throw FileError{e.what()};
    }
    return 0;
  }
  // Bytes per pixel are 1, 2 and 3 for types 3, 4 and 5, and 6 otherwise; a 100 x 50 rectangle of
  // type 6 takes 30000 bytes.
  const std::size_t per = btype == 3 ? 1 : btype == 4 ? 2 : btype == 5 ? 3 : 6;
  std::vector<uint8_t> out(std::size_t(rw) * rh * per);
  Check("sdp_sd2rgb", sdp_sd2rgb(h, frame.data(), out.data()));
  WriteFileAtomically(outPath, out.data(), out.size());
  return 0;
}

}  // namespace

// Turns the three exception types into one message on stderr and a status: 2 for usage, 1 for file
// and library failures. Other exceptions pass through to the GuardedMain call in main.
static int RunTool(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "krd_develop: %s\n%s", e.text.c_str(), kUsage);
    return 2;
  } catch (const FileError& e) {
    std::fprintf(stderr, "krd_develop: %s\n", e.text.c_str());
    return 1;
  } catch (const LibraryFailure& f) {
    std::fprintf(stderr, "krd_develop: %s failed: %s (0x%08X)\n", f.call.c_str(), CodeName(f.code), uint32_t(f.code));
    return 1;
  }
}

int main(int argc, char** argv) {
  return zen::GuardedMain("krd_develop", [&] { return RunTool(argc, argv); });
}
