// The frame assembler on hand-made SANE frames: every depth and format it
// takes, and parameters that do not fit their data.
#include <gtest/gtest.h>

#include <cstring>

#include "zen/acquire/acquire.h"

using namespace zen::acquire;

namespace {

using Bytes = std::vector<uint8_t>;

// Width in pixels and line length in bytes are separate arguments, so a case can add padding or
// make lines too short. A frame is the last by default, so earlier colour passes must say false.
FrameParams P(FrameParams::Format f, int depth, int ppl, int bpl, int lines, bool last = true) {
  FrameParams p;
  p.format = f;
  p.depth = depth;
  p.pixelsPerLine = ppl;
  p.bytesPerLine = bpl;
  p.lines = lines;
  p.lastFrame = last;
  return p;
}

// Copies each value in host byte order, as the assembler reads it, so the expected bytes are the
// same on either kind of host.
Bytes U16(std::initializer_list<uint16_t> v) {
  Bytes b(v.size() * 2);
  size_t i = 0;
  for (uint16_t x : v) std::memcpy(&b[2 * i++], &x, 2);
  return b;
}

// Runs frames (params, data) and returns the image or the first error.
cv::Mat Assemble(const std::vector<std::pair<FrameParams, Bytes>>& frames, std::string* error) {
  // One assembler takes all the frames, so the checks between passes run too. The first refusal
  // ends the run and its message stays in error.
  SaneFrameAssembler a;
  for (const auto& [p, d] : frames) {
    if (!a.Begin(p, error)) return {};
    // In two pieces, as reads may come.
    const size_t half = d.size() / 2;
    // Odd sizes split unevenly: 3 bytes go as 1 and 2. A single byte goes as 0 and 1, so the empty
    // Add must succeed as well.
    if (!a.Add(d.data(), half, error) || !a.Add(d.data() + half, d.size() - half, error)) return {};
    if (!a.End(error)) return {};
  }
  return a.Image();
}

// Goes row by row, so that gaps a Mat may have between rows stay out of the result. The image must
// have three 8-bit channels.
std::vector<uint8_t> Pixels(const cv::Mat& m) {
  std::vector<uint8_t> out;
  for (int y = 0; y < m.rows; ++y) out.insert(out.end(), m.ptr<uint8_t>(y), m.ptr<uint8_t>(y) + m.cols * 3);
  return out;
}

}  // namespace

// Expected bytes are blue, green, red, so RGB input 1, 2, 3 comes out as 3, 2, 1. The filler 99 in
// the padded case must not show up in the image. The hand scanner cases announce -1 lines and take
// the height from the data: 3 bytes at 1 byte per line make 3 rows.
TEST(SaneFrameAssembler, FormatsAndDepths) {
  using F = FrameParams;
  struct Case {
    const char* name;
    std::vector<std::pair<FrameParams, Bytes>> frames;
    int w, h;
    // Holds w * h * 3 bytes, rows from the top, without padding.
    Bytes bgr;
  } cases[] = {
      {"grey 8", {{P(F::Gray, 8, 2, 2, 2), {0, 10, 200, 255}}}, 2, 2, {0, 0, 0, 10, 10, 10, 200, 200, 200, 255, 255, 255}},
      {"grey 16", {{P(F::Gray, 16, 2, 4, 1), U16({0x1234, 0xFF00})}}, 2, 1, {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}},
      // 10 pixels in 2 bytes per line; a set bit is black.
      {"lineart", {{P(F::Gray, 1, 10, 2, 1), {0b10100000, 0b01000000}}}, 10, 1,
       {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 0, 0, 0}},
      {"rgb 8", {{P(F::Rgb, 8, 2, 6, 1), {1, 2, 3, 4, 5, 6}}}, 2, 1, {3, 2, 1, 6, 5, 4}},
      {"rgb 16", {{P(F::Rgb, 16, 1, 6, 1), U16({0x0100, 0x0200, 0x0300})}}, 1, 1, {3, 2, 1}},
      {"padded lines", {{P(F::Gray, 8, 2, 4, 2), {7, 8, 99, 99, 9, 10, 99, 99}}}, 2, 2,
       {7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10}},
      {"three pass BGR order",
       {{P(F::Blue, 8, 2, 2, 1, false), {30, 60}}, {P(F::Green, 8, 2, 2, 1, false), {20, 50}},
        {P(F::Red, 8, 2, 2, 1, true), {10, 40}}},
       2, 1, {30, 20, 10, 60, 50, 40}},
      {"hand scanner", {{P(F::Gray, 8, 1, 1, -1), {5, 6, 7}}}, 1, 3, {5, 5, 5, 6, 6, 6, 7, 7, 7}},
      {"hand scanner three pass",
       {{P(F::Red, 8, 1, 1, -1, false), {1, 2}}, {P(F::Green, 8, 1, 1, -1, false), {3, 4}},
        {P(F::Blue, 8, 1, 1, -1, true), {5, 6}}},
       1, 2, {5, 3, 1, 6, 4, 2}},
  };
  for (const Case& c : cases) {
    std::string err;
    cv::Mat m = Assemble(c.frames, &err);
    // Stops the test here, since the checks below need an image; the message carries the
    // assembler's own error.
    ASSERT_FALSE(m.empty()) << c.name << ": " << err;
    EXPECT_EQ(m.type(), CV_8UC3) << c.name;
    EXPECT_EQ(m.cols, c.w) << c.name;
    EXPECT_EQ(m.rows, c.h) << c.name;
    EXPECT_EQ(Pixels(m), c.bgr) << c.name;
  }
}

// The cases reach different stages. Four RGB pixels need 12 bytes, so a line of 11 is refused in
// Begin. Three bytes for a 2-byte frame fail in the second Add. Hand scanner passes of 2 and 3
// lines look alike to Begin, and only End sees that they differ.
TEST(SaneFrameAssembler, ParametersThatDoNotFitAreRefused) {
  using F = FrameParams;
  struct Case {
    const char* name;
    std::vector<std::pair<FrameParams, Bytes>> frames;
    // A fragment of the expected message, enough to tell which check refused the frames.
    const char* error;
  } cases[] = {
      {"grey depth 4", {{P(F::Gray, 4, 2, 1, 1), {0}}}, "Unsupported depth"},
      {"colour depth 1", {{P(F::Rgb, 1, 8, 3, 1), {0, 0, 0}}}, "Unsupported depth"},
      {"no pixels", {{P(F::Gray, 8, 0, 1, 1), {0}}}, "Bad pixels per line"},
      {"huge width", {{P(F::Gray, 8, 70000, 70000, 1), {0}}}, "Bad pixels per line"},
      {"zero lines", {{P(F::Gray, 8, 1, 1, 0), {}}}, "Bad line count"},
      {"negative lines", {{P(F::Gray, 8, 1, 1, -5), {0}}}, "Bad line count"},
      {"short lines", {{P(F::Rgb, 8, 4, 11, 1), Bytes(11)}}, "do not hold"},
      {"negative bpl", {{P(F::Gray, 8, 4, -4, 1), Bytes(4)}}, "do not hold"},
      {"too much data", {{P(F::Gray, 8, 2, 2, 1), {1, 2, 3}}}, "More data"},
      {"line cut short", {{P(F::Gray, 8, 2, 2, -1), {1, 2, 3}}}, "inside a line"},
      {"fewer lines", {{P(F::Gray, 8, 2, 2, 3), {1, 2, 3, 4}}}, "2 of 3 lines"},
      {"no data", {{P(F::Gray, 8, 2, 2, -1), {}}}, "no data"},
      {"one-pass not last", {{P(F::Rgb, 8, 1, 3, 1, false), {1, 2, 3}}}, "not the last"},
      {"passes differ",
       {{P(F::Red, 8, 2, 2, 1, false), {1, 2}}, {P(F::Green, 8, 3, 3, 1, false), {1, 2, 3}}}, "differ"},
      {"hand passes differ",
       {{P(F::Red, 8, 1, 1, -1, false), {1, 2}}, {P(F::Green, 8, 1, 1, -1, false), {1, 2, 3}}}, "differ"},
      {"colour repeated",
       {{P(F::Red, 8, 1, 1, 1, false), {1}}, {P(F::Red, 8, 1, 1, 1, false), {1}}}, "repeated"},
      {"colour missing",
       {{P(F::Red, 8, 1, 1, 1, false), {1}}, {P(F::Green, 8, 1, 1, 1, true), {1}}}, "missing"},
      {"grey after a pass", {{P(F::Red, 8, 1, 1, 1, false), {1}}, {P(F::Gray, 8, 1, 1, 1), {1}}}, "after other"},
  };
  for (const Case& c : cases) {
    std::string err;
    cv::Mat m = Assemble(c.frames, &err);
    EXPECT_TRUE(m.empty()) << c.name;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
  }
  // Calls out of order.
  SaneFrameAssembler a;
  std::string err;
  uint8_t b = 0;
  // Refused because no Begin came before. It also marks this assembler as failed, which is why the
  // finished scan below uses a new one.
  EXPECT_FALSE(a.Add(&b, 1, &err));
  EXPECT_FALSE(a.End(&err));
  EXPECT_TRUE(a.Image().empty());
  SaneFrameAssembler done;
  ASSERT_TRUE(done.Begin(P(FrameParams::Gray, 8, 1, 1, 1), &err));
  ASSERT_TRUE(done.Add(&b, 1, &err));
  ASSERT_TRUE(done.End(&err));
  // A complete assembler takes no further frame, but this refusal leaves the finished image in
  // place, as the next line checks.
  EXPECT_FALSE(done.Begin(P(FrameParams::Gray, 8, 1, 1, 1), &err));
  EXPECT_FALSE(done.Image().empty());
}

// Works on a hand-made list, so no SANE call is made. A name no longer listed and an empty name
// both fall back to the first entry.
TEST(SaneSources, ChooseSource) {
  std::vector<Source> list = {{"test:0", "", "", ""}, {"test:1", "", "", ""}};
  EXPECT_EQ(ChooseSource(list, "test:1"), "test:1");
  EXPECT_EQ(ChooseSource(list, "gone:3"), "test:0");
  EXPECT_EQ(ChooseSource(list, ""), "test:0");
  // With no sources the remembered name is not handed back, as nothing shows that it still exists.
  EXPECT_EQ(ChooseSource({}, "test:1"), "");
}
