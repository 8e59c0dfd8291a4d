/*
 * Builds a whole QKF recording in memory, then writes it out in one go. The bytes run in a fixed
 * order: a 16-byte file header, camera information, recording information, an optional dark frame,
 * an optional settings block, the frames, and an optional second settings block. Each part is a
 * chunk header followed by a body that the caller appends, so every offset is taken from the
 * vector's size at that moment. The argument parser fills the same options the builder reads and
 * rejects settings that the chosen block version can't hold.
 */
#include "QkfGen.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "TestPicture.h"
#include "zen/base/byteorder.h"
#include "zen/base/replace_file.h"

namespace zen::qkfgen {

namespace {

namespace pic = zen::testpicture;

// Appends a 16-byte chunk header: four zero bytes, then type, size and tag in little-endian order.
// The size is only recorded here; the caller must append the body itself.
void Chunk(std::vector<uint8_t>& f, int32_t type, int32_t size, uint32_t tag = 0) {
  const size_t at = f.size();
  f.resize(at + 16, 0);
  store_le32(&f[at + 4], uint32_t(type));
  store_le32(&f[at + 8], uint32_t(size));
  store_le32(&f[at + 12], tag);
}

// Writes v at offset `at` of a body of `size` bytes when it fits.
void Put32(uint8_t* body, int size, int at, int32_t v) {
  if (at + 4 <= size) store_le32(body + at, uint32_t(v));
}
void Put16(uint8_t* body, int size, int at, int v) {
  // A field that ends exactly at the body's end still fits: in a 136-byte body the last time word,
  // at 134, is written, while a 135-byte body leaves it out.
  if (at + 2 <= size) store_le16(body + at, uint16_t(v));
}

void Settings(std::vector<uint8_t>& f, const Options& o) {
  Chunk(f, 5, o.settingsSize);
  const size_t at = f.size();
  f.resize(at + size_t(o.settingsSize), 0);
  uint8_t* b = &f[at];
  const int n = o.settingsSize;
  if (n >= 2) {
    // The version is stored as two digits, one per byte: 71 becomes 7 and 1.
    b[0] = uint8_t(o.settingsVersion / 10);
    b[1] = uint8_t(o.settingsVersion % 10);
  }
  Put32(b, n, 53, o.chroma);
  Put32(b, n, 57, o.gamma);
  Put32(b, n, 61, o.wb);
  Put32(b, n, 65, o.enhance);
  Put32(b, n, 128, o.darkSwitch ? 137 : 0);
  Put32(b, n, 136, o.rotation);
}

// Gives the one byte stored for pixel (x, y) of frame i. The ramp is the same in colour and mono:
// x = 10, y = 20, i = 3 gives 30 + 100 + 21 = 151.
int Pattern(const Options& o, int x, int y, int i) {
  int rgb[3];
  if (o.pattern == "ramp") return (x * 3 + y * 5 + i * 7) & 255;
  if (o.pattern == "bars") {
    const int bar = pic::BarAt(x, o.width, i);
    for (int c = 0; c < 3; ++c) rgb[c] = pic::kBarColours[bar][c];
  } else {
    // flat:G,R,B
    int g = 0, r = 0, b = 0;
    if (std::sscanf(o.pattern.c_str(), "flat:%d,%d,%d", &g, &r, &b) != 3) throw std::invalid_argument("--pattern");
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
  }
  // A mono flat picture takes the G value alone; only the bars are turned to grey from all three.
  if (!o.colour) return o.pattern == "bars" ? pic::Grey(rgb) : rgb[1];
  // In colour each pixel keeps just the channel its place in the mosaic has, counted from the
  // picture's corner, not the sensor's.
  return rgb[pic::MosaicColour("GRBG", x, y)];
}

}  // namespace

std::vector<uint8_t> MakeQkf(const Options& o) {
  // Checked first, because these values size the buffers and index the model below.
  if (o.width < 1 || o.height < 1 || o.frames < 0 || o.model.size() != 2 || o.settingsSize < 0 || o.body < 0)
    throw std::invalid_argument("bad size, frames, model, settings size or body");
  const int dw = o.model == "13" ? 1280 : 512, dh = o.model == "13" ? 1024 : 512;
  std::vector<uint8_t> f(16, 0);
  std::copy_n("QKSC", 4, f.begin());

  // Camera information.
  Chunk(f, 1, 160);
  size_t at = f.size();
  f.resize(at + 160, 0);
  std::copy_n("CAM01", 5, &f[at]);
  f[at + 5] = uint8_t(o.model[0]);
  f[at + 6] = uint8_t(o.model[1]);
  f[at + 7] = o.colour ? 'C' : 'M';
  // The last column and row are inclusive: x0 = 0 with width 64 gives 63.
  const int x1 = o.x0 + o.width - 1, y1 = o.y0 + o.height - 1;
  // Layout B keeps window and rate here; otherwise they go into the recording information.
  if (o.layout == 'B') {
    store_le16(&f[at + 142], uint16_t(o.y0));
    store_le16(&f[at + 144], uint16_t(o.x0));
    store_le16(&f[at + 146], uint16_t(y1));
    store_le16(&f[at + 148], uint16_t(x1));
    store_le16(&f[at + 150], uint16_t(o.rate));
  }

  // Recording information: the range in the prefix, the rest in the body.
  Chunk(f, 2, o.body);
  at = f.size();
  // The 12-byte prefix comes on top of the size in the chunk header, which counts the body alone.
  f.resize(at + 12 + size_t(o.body), 0);
  store_le32(&f[at + 4], uint32_t(o.first));
  // The last frame number is inclusive: first 0 with 10 frames gives 9, and no frames gives one
  // less than first.
  store_le32(&f[at + 8], uint32_t(o.first + o.frames - 1));
  uint8_t* b = &f[at + 12];
  Put32(b, o.body, 4, o.layout == 'B' ? 2 : 0);
  if (o.layout != 'B') {
    Put32(b, o.body, 28, o.y0);
    Put32(b, o.body, 32, o.x0);
    Put32(b, o.body, 36, y1);
    Put32(b, o.body, 40, x1);
    Put32(b, o.body, 52, o.rate);
    for (int k = 0; k < 8; ++k) Put16(b, o.body, 120 + 2 * k, o.time[k]);
  }

  // Dark frame.
  std::vector<uint8_t> dark;
  if (o.dark) {
    dark.resize(size_t(dw) * size_t(dh));
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) dark[size_t(y) * size_t(dw) + size_t(x)] = uint8_t((x * 7 + y * 13) % 11);
    Chunk(f, 3, 384 + dw * dh);
    at = f.size();
    f.resize(at + 384, 0);
    f.insert(f.end(), dark.begin(), dark.end());
  }

  if (o.settingsVersion) Settings(f, o);

  // Frames.
  const int32_t size = 384 + o.width * o.height;
  // The dark frame covers the whole sensor, so a window reaching past it would index outside; such
  // pictures are written without the dark part.
  const bool inside = o.x0 >= 0 && o.y0 >= 0 && x1 < dw && y1 < dh;
  for (int i = 0; i < o.frames; ++i) {
    Chunk(f, 4, size, uint32_t(i));
    at = f.size();
    f.resize(at + size_t(size), 0);
    // The frame's own number starts at first, while the chunk tag counts from 0.
    store_le32(&f[at], uint32_t(o.first + i));
    uint8_t* px = &f[at + 384];
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x) {
        int v = Pattern(o, x, y, i);
        // Dark values run from 0 to 10, and the sum stops at 255 rather than wrapping: 250 + 9 is
        // stored as 255.
        if (o.dark && inside) v = std::min(255, v + dark[size_t(y + o.y0) * size_t(dw) + size_t(x + o.x0)]);
        px[size_t(y) * size_t(o.width) + size_t(x)] = uint8_t(v);
      }
  }
  if (o.trailingSettings) Settings(f, o);
  return f;
}

void WriteQkf(const std::string& path, const Options& o) {
  std::vector<uint8_t> bytes = MakeQkf(o);
  std::string why;
  if (!zen::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why)) throw std::runtime_error("cannot write " + path + ": " + why);
}

namespace {

int Number(const std::string& name, const std::string& v) {
  try {
    size_t used = 0;
    long n = std::stol(v, &used, 0);
    // Trailing text is refused: "12a" uses two of three characters. The handler below catches this
    // throw too, and adds the option's name.
    if (used != v.size()) throw std::invalid_argument(v);
    return int(n);
  } catch (const std::exception&) {
    throw std::invalid_argument(name + " needs a number, not \"" + v + "\"");
  }
}

}  // namespace

Options ParseArgs(const std::vector<std::string>& args, std::string& output) {
  Options o;
  output.clear();
  bool versionGiven = false, development = false, rotation = false;
  std::string developmentOption;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i on to the value; a still refers to the option, so error texts name the right one.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--width") o.width = Number(a, value());
    else if (a == "--height") o.height = Number(a, value());
    else if (a == "--x0") o.x0 = Number(a, value());
    else if (a == "--y0") o.y0 = Number(a, value());
    else if (a == "--frames") o.frames = Number(a, value());
    else if (a == "--first") o.first = Number(a, value());
    else if (a == "--rate") o.rate = Number(a, value());
    else if (a == "--colour") o.colour = true;
    else if (a == "--mono") o.colour = false;
    else if (a == "--layout") {
      const std::string& v = value();
      if (v != "A" && v != "B") throw std::invalid_argument("--layout A|B");
      o.layout = v[0];
    } else if (a == "--model") {
      o.model = value();
      if (o.model.size() != 2) throw std::invalid_argument("--model takes two characters");
    } else if (a == "--dark") o.dark = true;
    else if (a == "--settings-version") {
      o.settingsVersion = Number(a, value());
      // An explicit 0 counts as given, so it is checked against the other settings and not
      // replaced.
      versionGiven = true;
    } else if (a == "--settings-size") o.settingsSize = Number(a, value());
    else if (a == "--wb" || a == "--chroma" || a == "--gamma" || a == "--enhance") {
      (a == "--wb" ? o.wb : a == "--chroma" ? o.chroma : a == "--gamma" ? o.gamma : o.enhance) = Number(a, value());
      development = true;
      developmentOption = a;
    } else if (a == "--rotation") {
      o.rotation = Number(a, value());
      rotation = true;
    }
    else if (a == "--dark-switch") o.darkSwitch = true;
    else if (a == "--trailing-settings") o.trailingSettings = true;
    else if (a == "--body") o.body = Number(a, value());
    else if (a == "--time") {
      const std::string& v = value();
      int t[8];
      if (std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%d.%d", &t[0], &t[1], &t[3], &t[4], &t[5], &t[6], &t[7]) != 7)
        throw std::invalid_argument("--time \"YYYY-MM-DD hh:mm:ss.mmm\"");
      // The third SYSTEMTIME word is the weekday, which the argument doesn't carry, so the day
      // goes to t[3].
      t[2] = 0;
      std::copy_n(t, 8, o.time);
    } else if (a == "--pattern") {
      o.pattern = value();
      int g, r, b;
      // Checked here so that a bad pattern is refused even with no frames, when Pattern would
      // never run.
      if (o.pattern != "ramp" && o.pattern != "bars" &&
          std::sscanf(o.pattern.c_str(), "flat:%d,%d,%d", &g, &r, &b) != 3)
        throw std::invalid_argument("--pattern ramp|bars|flat:G,R,B");
    } else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
    else if (output.empty()) output = a;
    else throw std::invalid_argument("one output file only");
  }
  if (output.empty()) throw std::invalid_argument("no output file");
  // A setting written where no reader takes it would be silently lost.
  if (!versionGiven) {
    // The newest need is tested first: a dark switch together with a gamma takes 71, which holds
    // both.
    o.settingsVersion = o.darkSwitch ? kDarkSwitchVersion
                        : development ? kDevelopmentSettingsVersion
                        : rotation    ? kDevelopmentSettingsVersion - 1
                                      : 0;
  } else if (development && o.settingsVersion < kDevelopmentSettingsVersion) {
    throw std::invalid_argument(developmentOption + " needs --settings-version " +
                                std::to_string(kDevelopmentSettingsVersion) +
                                " or later: an older settings block has no development settings");
  } else if (o.darkSwitch && o.settingsVersion < kDarkSwitchVersion) {
    throw std::invalid_argument("--dark-switch needs --settings-version " + std::to_string(kDarkSwitchVersion) +
                                " or later: an older settings block has no dark switch");
  }
  return o;
}

}  // namespace zen::qkfgen
