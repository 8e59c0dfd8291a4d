/*
 * Builds a test archive of scenes in memory: a 32-byte header, one 64-byte entry per scene, then
 * the scene bodies, each starting on a 512-byte boundary. ParseScene turns one comma-separated
 * description into a Scene. Build picks JoScene or D5wScene by the second character of the scene's
 * code, lays the bodies out, and only then fills in the entries, which need the positions. Numbers
 * are stored high byte first, and the scene's index goes into records and data so that scenes
 * differ.
 */
#include "MagzGen.h"

#include <cstring>
#include <stdexcept>

namespace magzgen {
namespace {

// Keeps the low 16 bits of v: 0x1234 is stored as 12 34. An offset past the end throws through
// at() rather than writing outside the buffer.
void Be16(std::vector<uint8_t>& b, std::size_t o, uint32_t v) {
  b.at(o) = uint8_t(v >> 8);
  b.at(o + 1) = uint8_t(v);
}
void Be32(std::vector<uint8_t>& b, std::size_t o, uint32_t v) {
  Be16(b, o, v >> 16);
  Be16(b, o + 2, v & 0xFFFF);
}
// Next multiple of m, or v itself if it is one already: 33 with 16 gives 48. m must not be 0.
std::size_t RoundUp(std::size_t v, std::size_t m) { return (v + m - 1) / m * m; }

// Looks at the second character alone, so "d5w " and "D5  " both match, as does any other code
// with a 5 there.
bool IsD5w(const Scene& s) { return s.code[1] == '5'; }
bool IsH8(const Scene& s) { return s.code[1] == '8'; }

// The fields every scene kind shares in its general and conditions records.
void CommonRecords(std::vector<uint8_t>& gen, std::vector<uint8_t>& cond, const Scene& s, int i) {
  std::memcpy(gen.data() + 104, s.code, 4);
  Be16(gen, 136, uint32_t('A' + i));
  // Must follow the copy of the code above, which it spoils: "jo  " becomes "j0  ". The archive
  // entry keeps the right code, so the two disagree.
  if (s.bad) gen[105] = '0';
  // The frame range is laid around zero: 5 frames run from -2 to 2, 4 frames from -2 to 1.
  const int32_t begin = -(s.frames / 2);
  const int32_t end = s.frames - 1 - s.frames / 2;
  Be32(cond, 176, uint32_t(begin));
  Be32(cond, 180, uint32_t(end));
  Be32(cond, 188, uint32_t(begin));
  Be32(cond, 192, uint32_t(end));
  const uint8_t date[6] = {124, 1, 2, 3, 4, uint8_t(5 + i)};
  std::memcpy(cond.data() + 196, date, 6);
  Be32(cond, 204, uint32_t(i + 1));
}

std::vector<uint8_t> JoScene(const Scene& s, int i) {
  const std::size_t fpnData = std::size_t(s.fpnWidth) * std::size_t(s.fpnHeight);
  // These slots are larger than the records copied into them (1960, 1632 and 800 bytes); the rest
  // of each stays zero.
  const uint32_t G = 2048, C = 1664, S = 832;
  // A 32-byte head and the data, rounded up to 16: 64 by 16 gives 1056.
  const uint32_t F = uint32_t(RoundUp(32 + fpnData, 16));
  // Rounds the width down to a multiple of 4, in step with the width / 4 stored in the record
  // below.
  const std::size_t lineBytes = std::size_t(s.width / 4) * 4;
  const std::size_t L = lineBytes * std::size_t(s.height);
  std::vector<uint8_t> b(514 + G + C + F + S + L * std::size_t(s.frames), 0);
  Be32(b, 6, G);
  Be32(b, 10, C);
  Be32(b, 14, F);
  Be32(b, 18, S);
  std::vector<uint8_t> gen(1960, 0), cond(1632, 0), fsz(800, 0);
  CommonRecords(gen, cond, s, i);
  Be16(fsz, 6, uint32_t(s.rate));
  Be16(fsz, 72, uint32_t(s.width / 4));
  Be16(fsz, 74, uint32_t(s.height));
  std::size_t at = 514;
  std::memcpy(b.data() + at, gen.data(), gen.size());
  at += G;
  std::memcpy(b.data() + at, cond.data(), cond.size());
  at += C;
  Be16(b, at + 14, uint32_t(s.fpnWidth));
  Be16(b, at + 16, uint32_t(s.fpnHeight));
  for (std::size_t e = 0; e < fpnData; ++e) b[at + 32 + e] = uint8_t((3 * e + 17 * std::size_t(i)) & 0xFF);
  at += F;
  std::memcpy(b.data() + at, fsz.data(), fsz.size());
  at += S;
  const int32_t begin = -(s.frames / 2);
  for (int k = 0; k < s.frames; ++k) {
    // The frame number is signed and the mask wraps it: the first byte of frame -2 in scene 0 is
    // -14, stored as 242.
    const int64_t n = begin + k;
    for (std::size_t e = 0; e < L; ++e) b[at + e] = uint8_t((int64_t(e) + 7 * n + 31 * i) & 0xFF);
    at += L;
  }
  return b;
}

// D5w and H8 scenes: a 512-byte lead (the entry's additional offset), then
// the scene header and the records without gaps.
std::vector<uint8_t> D5wScene(const Scene& s, int i) {
  const bool h8 = IsH8(s);
  const std::size_t hs = h8 ? 514 : 510;
  // Room for the two 48-byte blocks whose sizes the H8 header and conditions record give.
  const std::size_t extra = h8 ? 96 : 0;
  std::vector<uint8_t> b(512 + hs + 1960 + 736 + 1472 + extra, 0);
  const std::size_t P = 512;
  std::memcpy(b.data() + P, s.code, 4);
  Be32(b, P + 6, 1960);
  Be32(b, P + 10, 736);
  Be32(b, P + 14, 1472);
  if (h8) {
    Be32(b, P + 18, 48);
    Be32(b, P + 22, 48);
  }
  std::vector<uint8_t> gen(1960, 0), cond(736, 0), set(1472, 0);
  CommonRecords(gen, cond, s, i);
  if (h8) {
    Be32(cond, 700, 48);
    Be32(cond, 704, 48);
  }
  Be16(set, 0, 1);
  Be16(set, 2, uint32_t(s.rate));
  std::size_t at = P + hs;
  std::memcpy(b.data() + at, gen.data(), gen.size());
  at += gen.size();
  std::memcpy(b.data() + at, cond.data(), cond.size());
  at += cond.size();
  std::memcpy(b.data() + at, set.data(), set.size());
  at += set.size();
  if (h8) {
    // These fields all lie in the first of the two blocks; the second stays zero.
    Be16(b, at + 18, 1);
    Be16(b, at + 32, 0xFFFF);
    Be16(b, at + 34, 0xFFFF);
    Be16(b, at + 36, 0x00FF);
  }
  // No image data follows, so width, height and the fpn sizes have no effect on these scenes.
  return b;
}

}  // namespace

bool ParseScene(const std::string& arg, Scene& out, std::string& error) {
  Scene s;
  std::size_t comma = arg.find(',');
  const std::string kind = arg.substr(0, comma);
  static const struct {
    const char* name;
    const char* code;
  } kKinds[] = {{"jo", "jo  "}, {"Jo", "Jo  "}, {"dav7", "dav7"}, {"ypla", "ypla"},
                {"d5w", "d5w "}, {"D5", "D5  "}, {"h8", "h8  "}};
  bool known = false;
  for (const auto& k : kKinds) {
    if (kind == k.name) {
      std::memcpy(s.code, k.code, 4);
      known = true;
    }
  }
  if (!known) {
    // Any other four-character kind is taken as the code itself.
    if (kind.size() != 4) {
      error = "unknown scene kind: " + kind;
      return false;
    }
    std::memcpy(s.code, kind.data(), 4);
  }
  const bool tall = std::memcmp(s.code, "dav7", 4) == 0 || std::memcmp(s.code, "ypla", 4) == 0;
  // Set before the options are read, so that h= can replace it.
  s.height = tall ? 240 : 16;
  bool fpnGiven = false;
  while (comma != std::string::npos) {
    const std::size_t next = arg.find(',', comma + 1);
    const std::string item = arg.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    comma = next;
    try {
      if (item == "bad") {
        s.bad = true;
      } else if (item.rfind("w=", 0) == 0) {
        s.width = std::stoi(item.substr(2));
      } else if (item.rfind("h=", 0) == 0) {
        s.height = std::stoi(item.substr(2));
      } else if (item.rfind("frames=", 0) == 0) {
        s.frames = std::stoi(item.substr(7));
      } else if (item.rfind("rate=", 0) == 0) {
        s.rate = std::stoi(item.substr(5));
      } else if (item.rfind("fpn=", 0) == 0) {
        const std::string v = item.substr(4);
        const std::size_t x = v.find('x');
        if (x == std::string::npos) throw std::invalid_argument(v);
        s.fpnWidth = std::stoi(v.substr(0, x));
        s.fpnHeight = std::stoi(v.substr(x + 1));
        fpnGiven = true;
      } else {
        error = "unknown scene option: " + item;
        return false;
      }
    } catch (const std::exception&) {
      error = "bad scene option: " + item;
      return false;
    }
  }
  // A width below 4 would leave lines of no bytes, as JoScene counts in groups of four.
  if (s.width < 4 || s.height < 1 || s.frames < 1 || s.fpnWidth < 0 || s.fpnHeight < 0) {
    error = "scene sizes out of range: " + arg;
    return false;
  }
  // Done after the loop, so the default follows w= and h= wherever they stand.
  if (!fpnGiven) {
    s.fpnWidth = s.width;
    s.fpnHeight = s.height;
  }
  // The caller's scene changes only on success.
  out = s;
  return true;
}

std::vector<uint8_t> Build(const Options& o) {
  const std::size_t n = o.scenes.size();
  const std::size_t base = RoundUp(32 + 64 * n, 512);
  std::vector<std::vector<uint8_t>> bodies;
  std::vector<std::size_t> pos;
  std::size_t at = base;
  for (std::size_t i = 0; i < n; ++i) {
    const Scene& s = o.scenes[i];
    bodies.push_back(IsD5w(s) || IsH8(s) ? D5wScene(s, int(i)) : JoScene(s, int(i)));
    pos.push_back(at);
    at = RoundUp(at + bodies.back().size(), 512);
  }
  // The last body is not padded, so the file ends with its last byte.
  const std::size_t total = n == 0 ? base : pos.back() + bodies.back().size();
  std::vector<uint8_t> f(total, 0);
  // Filler for the header bytes outside the two fields at 12 and 24, which are stored next.
  for (std::size_t k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 28, 29, 30, 31}) {
    f[k] = 0xA5;
  }
  Be32(f, 12, uint32_t(base));
  // A count of 0 or more replaces the real number, so the header can disagree with the entries.
  Be32(f, 24, uint32_t(o.count < 0 ? int32_t(n) : o.count));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = 32 + 64 * i;
    const Scene& s = o.scenes[i];
    std::memcpy(f.data() + e, s.code, 4);
    // Positions are stored relative to the first body, shifted by origin.
    Be32(f, e + 16, uint32_t(o.origin + (pos[i] - base)));
    f[e + 24] = 124;
    // For D5w and H8 this is the lead D5wScene leaves before its header, so the two must change
    // together; other kinds get filler.
    Be32(f, e + 32, IsD5w(s) || IsH8(s) ? 512u : 0x5A5A5A5Au);
    std::memcpy(f.data() + pos[i], bodies[i].data(), bodies[i].size());
  }
  return f;
}

}  // namespace magzgen
