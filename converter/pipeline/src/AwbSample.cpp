/*
 * Finds white-balance gains in two ways and feeds them to the converter. A point sample averages a
 * small rectangle of the planes and scales red and blue so that they match green; its result
 * becomes gain set 0. The automatic loop counts chroma votes over a frame, turns them into small
 * gain steps and hands them to set 5, one correction per frame. Gains are integers here with 128
 * for 1.0, while the converter's sets hold doubles. Both helpers keep raw pointers into the
 * converter's planes, so they must be pointed at them again whenever the planes or the window
 * change.
 */
#include "pipeline/Awb.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pipeline/BaseFc.h"
#include "sections/Fsz.h"
#include "sections/Play.h"
#include "TraceFormat.h"

namespace {
using fctrace::Tracef;
// Drops the fraction and saturates at the 16-bit limits: 192.9 gives 192, and 40000 gives 32767
// instead of wrapping to a negative gain.
int16_t Gain16(double v) {
  const double t = std::trunc(v);
  return int16_t(t > 32767 ? 32767 : (t < -32768 ? -32768 : t));
}
}  // namespace

// ---- AwbSample ------------------------------------------------------------------

bool AwbSample::Reset(const uint16_t* a, const uint16_t* b, int w, int h) {
  // Position -1,-1 stands for no point chosen yet; gains of 128 are 1.0.
  x = y = -1;
  gainR = gainG = gainB = 128;
  planesA = a;
  planesB = b;
  width = int16_t(w);
  height = int16_t(h);
  sampleW = sampleH = 1;
  return true;
}

// Sums the rectangle from px,py, cut at the plane edges, and sets red and blue relative to green.
// With gainG 128, average green 200 and average red 100, gainR becomes 128 * 200 / 100 = 256, a
// gain of 2.0. On false the gains are unchanged.
bool AwbSample::CalWBParam(int px, int py) {
  Tracef("    AwbSample::CalWBParam(%d, %d)\n", px, py);
  if (!planesA || !planesB || width <= 0 || height <= 0 || px < 0 || py < 0) return false;
  const size_t plane = size_t(width) * size_t(height);
  int64_t sr = 0, sg = 0, sb = 0;
  long count = 0;
  for (int r = py, rows = 0; r < height && rows < sampleH; ++r, ++rows)
    for (int c = px, cols = 0; c < width && cols < sampleW; ++c, ++cols) {
      const size_t i = size_t(r) * size_t(width) + size_t(c);
      sr += planesA[i];
      // Green is read from the second set of planes, red and blue from the first. The three
      // colours lie one after another, each a full width x height plane.
      sg += planesB[plane + i];
      sb += planesA[2 * plane + i];
      ++count;
      Tracef("    AwbSample::SamplingPos(%d, %d)  ", c, r);
      Tracef("    AwbSample::Sampling(r = %d, g= %d, b = %d)\n", int(sr), int(sg), int(sb));
    }
  // An empty rectangle makes no average: the gains stay.
  if (count == 0) return false;
  const int64_t ar = sr / count, ag = sg / count, ab = sb / count;
  Tracef("    AwbSample::Pixel Count(%d)  ", int(count));
  Tracef("    AwbSample::Average(r = %d, g = %d, b = %d)\n", int(ar), int(ag), int(ab));
  // Either average is a divisor below, so a black red or blue sample leaves the gains alone.
  if (ar == 0 || ab == 0) return false;
  const int64_t prod = int64_t(gainG) * ag;
  gainR = Gain16(double(prod) / double(ar));
  gainB = Gain16(double(prod) / double(ab));
  return true;
}

// ---- AWB --------------------------------------------------------------------

void AWB::SetArea(int16_t ax0, int16_t ax1, int16_t ay0, int16_t ay1) {
  x0 = ax0;
  x1 = ax1;
  y0 = ay0;
  y1 = ay1;
  // The area is counted as Measure samples it, about one pixel in eight, and scale is that count
  // in units of 10000. Votes divided by scale therefore do not depend on the window size.
  int n = ((x1 - x0) / 4) * (y1 - y0);
  n /= 2;
  scale = float(n) / 10000.0f;
}

// Clears the run counters too, so a run of like samples cannot carry over from one frame into the
// next. Gains and accumulated steps stay.
void AWB::ResetVotes() {
  votesD = votesS = 0;
  runPosS = runNegS = runPosD = runNegD = 0;
}

// Votes on the two chroma axes S = cr + cb and D = cr - cb. A sample votes once its side of the
// centre has been seen more than twice in a run, so isolated colours count for nothing: five
// samples in a row with S above the centre give three votes.
void AWB::Measure() {
  visited = 0;
  if (!planes || width <= 0 || height <= 0) return;
  const size_t N = size_t(width) * size_t(height);
  const int16_t* Yp = planes;
  const int16_t* Crp = planes + N;
  const int16_t* Cbp = planes + 2 * N;
  // Every fourth row and every second column of the area, as the area factor
  // expects; the plane bounds cap the area.
  const int iFirst = std::max<int>(y0 + ((4 - (y0 % 4)) % 4), 0);
  const int iLast = std::min<int>(y1, height - 1);
  const int jFirst = std::max(x0 >> 1, 0);
  const int jLast = std::min(x1 >> 1, (width - 1) >> 1);
  for (int i = iFirst; i <= iLast; i += 4) {
    const size_t row = size_t(i) * size_t(width);
    for (int j = jFirst; j <= jLast; ++j) {
      const size_t k = row + size_t(2 * j);
      ++visited;
      const int Y = uint16_t(Yp[k]);
      const int cr = std::clamp<int>(Crp[k], -128, 127);
      const int cb = std::clamp<int>(Cbp[k], -128, 127);
      const int S = cr + cb, D = cr - cb;
      // Samples outside the luma or chroma windows are skipped before the run counters, so they
      // neither extend nor break a run.
      if (Y < yMin || Y > yMax) continue;
      if (S < centreS + lowS || S > centreS + highS) continue;
      if (D < centreD + lowD || D > centreD + highD) continue;
      // A sample exactly on the centre changes neither counter, so a run already longer than two
      // votes again on it.
      if (S > centreS) { ++runPosS; runNegS = 0; }
      if (S < centreS) { ++runNegS; runPosS = 0; }
      if (D > centreD) { ++runPosD; runNegD = 0; }
      if (D < centreD) { ++runNegD; runPosD = 0; }
      if (runPosS > 2) ++votesS;
      else if (runNegS > 2) --votesS;
      if (runPosD > 2) ++votesD;
      else if (runNegD > 2) --votesD;
    }
  }
}

// Thresholds fall, so the first one below n decides: n = 1000 passes 800 and gives 0.8 on the D
// axis and 1.5 on the S axis. A value equal to a threshold takes the next smaller step.
float AWB::StepFor(float n, bool sumAxis) {
  static const struct { float threshold, diff, sum; } kSteps[] = {
      {16000, 50.0f, 50.0f}, {8000, 15.0f, 15.0f}, {4000, 8.0f, 8.0f}, {2400, 5.0f, 5.0f},
      {1600, 2.0f, 3.0f},    {1200, 1.0f, 2.0f},   {800, 0.8f, 1.5f},  {400, 0.5f, 1.0f},
      {200, 0.3f, 0.5f},     {0, 0.1f, 0.2f}};
  for (const auto& s : kSteps)
    if (s.threshold < n) return sumAxis ? s.sum : s.diff;
  return sumAxis ? 0.2f : 0.1f;
}

// Turns the votes into one step per axis, against the side that won. Up to 60 votes per 10000
// samples an axis counts as at rest.
void AWB::Adjust() {
  // A zero area factor would make every vote infinite: no step then.
  auto axis = [&](int votes, bool sumAxis, float& step, int16_t& moving, float& delta, float& acc) {
    const float n = scale > 0 ? float(std::abs(votes)) / scale : 0.0f;
    if (n > 60.0f) {
      step = StepFor(n, sumAxis);
      moving = 1;
      if (votes < 0) {
        delta = step;
        acc += step;
      } else {
        delta = -step;
        acc -= step;
      }
    } else {
      moving = 0;
      delta = 0;
      acc = 512;
    }
  };
  axis(votesD, false, stepD, movingD, deltaD, accD);
  axis(votesS, true, stepS, movingS, deltaS, accS);
  // The S step moves red and blue the same way, the D step moves them apart, and green stays as
  // the reference. With deltaD -0.8 and deltaS 0, red changes by int(-4.8) = -4 and blue by
  // int(6.4) = 6.
  gainR = int16_t(gainR + int(3 * deltaS + 6 * deltaD));
  gainB = int16_t(gainB + int(2 * deltaS - 8 * deltaD));
}

// ---- the converter's white-balance members -----------------------------------

void BaseFc::ResetAwbSample(int w, int h) {
  // The sampler is created once and reused. Reset drops its position and range, after which preset
  // 2 replaces the unity gains.
  if (!awbSample) awbSample = std::make_unique<AwbSample>();
  awbSample->Reset(Planes(), workB.empty() ? nullptr : workB.data(), w, h);
  if (play)
    awbSample->SetGains(int16_t(play->GetWBPresetR(2)), int16_t(play->GetWBPresetG(2)),
                        int16_t(play->GetWBPresetB(2)));
}

void BaseFc::ResetAwbGeometry() {
  ResetAwbSample(convW, convH);
  // The loop reads the window-sized planes conv writes; its gains and state
  // are kept.
  awb.SetPlanes(workA.empty() ? nullptr : reinterpret_cast<const int16_t*>(workA.data()),
                std::max<int>(convW, 0), std::max<int>(convH, 0));
  // The area bounds are inclusive, hence the last column and row.
  awb.SetArea(0, int16_t(convW - 1), 0, int16_t(convH - 1));
}

void BaseFc::InitAwb() {
  // Set 5 must already hold its preset, so InitParam has to run before this.
  const WBParam& w = wbGains[5];
  awb.SetGains(Gain16(w.r * 128), Gain16(w.g * 128), Gain16(w.b * 128));
  awb.SetLumaWindow(64, 230);
  awb.SetCentre(0, 0);
  awb.SetLimits(-32, -80, 52, 46);
  ResetAwbGeometry();
}

// Builds the balanced planes on demand from the parameters left in deferredWb, at most once for
// each request.
void BaseFc::MakeWbPlanes() {
  if (!deferredWb.pending) return;
  deferredWb.pending = false;
  const uint16_t* planes = Planes();
  const size_t N = size_t(std::max(deferredWb.w, 0)) * size_t(std::max(deferredWb.h, 0));
  if (!planes || workB.size() < 3 * N) return;
  for (int c = 0; c < 3; ++c) {
    const uint16_t* s = planes + size_t(c) * N;
    uint16_t* d = workB.data() + size_t(c) * N;
    const int setup = deferredWb.setup[c], k = deferredWb.weight[c];
    // Setup is added before the weight, and the shift by 7 takes out its scale of 128: sample
    // 1000, setup -64 and weight 160 give 936 * 160 / 128 = 1170.
    for (size_t i = 0; i < N; ++i) d[i] = uint16_t((int(int16_t(setup + s[i])) * k) >> 7);
  }
}

// Takes x,y in display coordinates. The position is stored even when it lies outside the frame,
// but then no gain is computed.
void BaseFc::SetAwbSamplePos(int16_t x, int16_t y) {
  if (IsMonochrome() || !awbSample) return;
  awbSample->SetPosition(x, y);
  const int dispRows = fsz ? fsz->SensorToDisp(height) : height;
  if (x < 0 || x >= width || y < 0 || y >= dispRows || !awbSample->planesA || !awbSample->planesB)
    return;
  // The first call keeps leftovers of a pooled plane out of the average; the second must follow
  // it, since it derives the balanced planes from these.
  ClearUnsetPlanes();
  MakeWbPlanes();
  const int row = fsz ? fsz->DispToSensor(y) : y;
  awbSample->CalWBParam(x, row);
  wbGains[0].r = awbSample->gainR / 128.0;
  wbGains[0].g = awbSample->gainG / 128.0;
  wbGains[0].b = awbSample->gainB / 128.0;
  if (wbType == 0) MakeLut();
}

// Takes effect with the next SetAwbSamplePos; nothing is sampled again here.
void BaseFc::SetAwbSampleRange(int16_t w, int16_t h) {
  if (IsMonochrome() || !awbSample) return;
  awbSample->SetRange(w, h);
}

void BaseFc::GetAwbSamplePos(int& x, int& y) const {
  x = y = -1;
  if (awbSample) awbSample->GetPosition(x, y);
}

void BaseFc::GetAwbSampleRange(int16_t& w, int16_t& h) const {
  w = h = 0;
  if (awbSample) awbSample->GetRange(w, h);
}

// Copies the loop's gains into set 5 as doubles, where 192 becomes 1.5.
void BaseFc::StoreAwbGain() {
  if (IsMonochrome()) return;
  wbGains[5].r = awb.gainR / 128.0;
  wbGains[5].g = awb.gainG / 128.0;
  wbGains[5].b = awb.gainB / 128.0;
  // The tables conv built at the end of the frame still hold the previous
  // set 5; without a rebuild the next frame shows the old balance again and
  // the loop steps twice for every correction.
  if (wbType == 5) MakeLut();
}

void BaseFc::SetAwbRunning(bool on) {
  if (IsMonochrome()) return;
  awbRunning = on;
}

void BaseFc::AwbFrameStart() {
  if (!awbRunning) return;
  awbStart = std::chrono::steady_clock::now();
  awb.ResetVotes();
}

// Must follow AwbFrameStart of the same frame, which cleared the votes. The new gains stay inside
// awb until StoreAwbGain copies them to set 5.
void BaseFc::AwbFrameEnd() {
  if (!awbRunning) return;
  awb.Measure();
  awb.Adjust();
  MakeLut();
  Tracef("AUTO WB Calculate time = %d.\n",
           int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     awbStart)
                   .count()));
}

// Converts the same frame up to n times until the balance settles and returns how many conversions
// it made. Set 5 stays selected afterwards.
int RunAwbLoop(BaseFc& fc, const uint8_t* frame, int n, uint8_t* out,
               const std::function<void(int)>& after) {
  fc.SetWB(5);
  fc.awbSampling = 1;
  fc.SetAwbRunning(true);
  int done = 0;
  // Tested before each frame: a settled loop processes none.
  while (done < n && !fc.IsAwbSettled()) {
    fc.SetImage(frame);
    fc.conv(out);
    // Has to come after conv, whose frame produced the gains, and before the next pass, which
    // shows them.
    fc.StoreAwbGain();
    ++done;
    if (after) after(done);
  }
  fc.SetAwbRunning(false);
  fc.awbSampling = 0;
  return done;
}
