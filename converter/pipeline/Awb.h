// White balance: a sample rectangle that matches red and blue to green, and
// the closed loop that steps the red and blue gains towards grey while frames
// are converted. Gains are in 1/128 units.
#pragma once

#include <cstdint>
#include <functional>

class AwbSample {
 public:
  virtual ~AwbSample() = default;
  bool Reset(const uint16_t* a, const uint16_t* b, int w, int h);
  bool IsValid(int w, int h) const { return x >= 0 && x < w && y >= 0 && y < h && planesA && planesB; }
  void GetGains(int16_t& r, int16_t& g, int16_t& b) const { r = gainR; g = gainG; b = gainB; }
  void SetGains(int16_t r, int16_t g, int16_t b) { gainR = r; gainG = g; gainB = b; }
  void GetPosition(int& px, int& py) const { px = x; py = y; }
  void GetRange(int16_t& w, int16_t& h) const { w = sampleW; h = sampleH; }
  void SetRange(int16_t w, int16_t h) { sampleW = w; sampleH = h; }
  void SetPosition(int px, int py) { x = px; y = py; }
  // Measures the rectangle at (px, py) and updates the gains; false when it
  // held no pixel or a zero average (gains unchanged).
  bool CalWBParam(int px, int py);

  int x = -1, y = -1;
  const uint16_t* planesA = nullptr;
  const uint16_t* planesB = nullptr;
  int16_t gainR = 128, gainG = 128, gainB = 128;
  int16_t width = 0, height = 0;
  int16_t sampleW = 1, sampleH = 1;
};

class AWB {
 public:
  AWB(int16_t r = 128, int16_t g = 128, int16_t b = 128) : gainR(r), gainG(g), gainB(b) {}
  virtual ~AWB() = default;
  void SetPlanes(const int16_t* p, int w, int h) { planes = p; width = w; height = h; }
  void SetGains(int16_t r, int16_t g, int16_t b) { gainR = r; gainG = g; gainB = b; }
  void SetLumaWindow(int16_t lo, int16_t hi) { yMin = lo; yMax = hi; }
  void SetCentre(int16_t s, int16_t d) { centreS = s; centreD = d; }
  void SetLimits(int16_t ls, int16_t ld, int16_t hs, int16_t hd) {
    lowS = ls; lowD = ld; highS = hs; highD = hd;
  }
  void SetArea(int16_t x0, int16_t x1, int16_t y0, int16_t y1);
  void ResetVotes();
  // Sequential on purpose: the run counters depend on the visiting order.
  void Measure();
  void Adjust();
  bool IsSettledD() const { return movingD == 0; }
  bool IsSettledS() const { return movingS == 0; }
  bool IsSettled() const { return IsSettledD() && IsSettledS(); }
  // Step of the first table row whose threshold lies below n.
  static float StepFor(float n, bool sumAxis);

  int width = 0, height = 0;
  // Y, Cr, Cb planes of width x height each.
  const int16_t* planes = nullptr;
  int16_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  float scale = 0;
  int16_t yMin = 8, yMax = 248;
  int16_t centreS = 0, centreD = 0;
  int16_t lowS = -32, lowD = -40, highS = 32, highD = 46;
  int votesD = 0, votesS = 0;
  int runPosS = 0, runNegS = 0, runPosD = 0, runNegD = 0;
  float deltaD = 0, deltaS = 0;
  float accD = 512, accS = 512;
  int16_t movingD = 1, movingS = 1;
  float stepD = 1.0f, stepS = 1.0f;
  int16_t gainR, gainG, gainB;
  // Pixels the last Measure looked at (diagnosis and tests).
  long visited = 0;
};

class BaseFc;
// The converter object's white-balance loop over one frame: set 5 selected,
// then SetImage, conv and StoreAwbGain until the loop settles or n frames
// are done; `after` sees each frame's number. Returns the frames processed.
int RunAwbLoop(BaseFc& fc, const uint8_t* frame, int n, uint8_t* out,
               const std::function<void(int)>& after = {});
