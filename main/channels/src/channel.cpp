/*
 * Stores a channel's header as one fixed-size byte record, from which the accessors decode their
 * fields on demand, and builds channels from sample arrays or from another channel. A header may
 * hold no record at all, and copying keeps that state. Samples live as floats, with optional
 * doubles beside them that count only while the lengths match. The factories taking arrays fill in
 * just part of the header, so the caller sets count, interval and start.
 */
#include "zen/channels/channel.h"

#include <algorithm>
#include <cmath>

#include "zen/base/codepage.h"
#include "zen/base/record.h"

namespace zen {

const TISOChannelHeader::Record& TISOChannelHeader::zeros() {
  static const Record z{};
  return z;
}

TISOChannelHeader::TISOChannelHeader(const TISOChannelHeader& o)
    : bytes_(o.bytes_ ? std::make_unique<Record>(*o.bytes_) : nullptr) {}

// An existing record is overwritten in place, so memory is allocated only when this header had
// none. An empty source drops the record here.
TISOChannelHeader& TISOChannelHeader::operator=(const TISOChannelHeader& o) {
  if (this == &o) return *this;
  if (!o.bytes_)
    bytes_.reset();
  else if (bytes_)
    *bytes_ = *o.bytes_;
  else
    bytes_ = std::make_unique<Record>(*o.bytes_);
  return *this;
}

// Bytes of a wrong length are refused before edit() is reached, so the old header stays as it was.
bool TISOChannelHeader::assign(std::span<const uint8_t> bytes) {
  if (bytes.size() != kSize) return false;
  std::copy(bytes.begin(), bytes.end(), edit().begin());
  return true;
}

std::string TISOChannelHeader::textAt(std::size_t offset) const {
  return RecordReader(view()).shortText(offset, kTextSize, SystemCodePage());
}

void TISOChannelHeader::setTextAt(std::size_t offset, std::string_view utf8) {
  RecordWriter(edit()).shortText(offset, kTextSize, utf8, SystemCodePage());
}

double TISOChannelHeader::sampleInterval() const { return RecordReader(view()).ext80(kSampleInterval); }
void TISOChannelHeader::setSampleInterval(double v) { RecordWriter(edit()).ext80(kSampleInterval, v); }
int32_t TISOChannelHeader::sampleCount() const { return RecordReader(view()).i32(kSampleCount); }
void TISOChannelHeader::setSampleCount(int32_t v) { RecordWriter(edit()).i32(kSampleCount, v); }
double TISOChannelHeader::timeOfFirst() const { return RecordReader(view()).ext80(kTimeOfFirst); }
void TISOChannelHeader::setTimeOfFirst(double v) { RecordWriter(edit()).ext80(kTimeOfFirst, v); }
int32_t TISOChannelHeader::dataKind() const { return RecordReader(view()).i32(kDataKind); }
void TISOChannelHeader::setDataKind(int32_t v) { RecordWriter(edit()).i32(kDataKind, v); }
int32_t TISOChannelHeader::sampleStep() const { return RecordReader(view()).i32(kSampleStep); }
void TISOChannelHeader::setSampleStep(int32_t v) { RecordWriter(edit()).i32(kSampleStep, v); }
int32_t TISOChannelHeader::xIsTime() const { return RecordReader(view()).i32(kXIsTime); }
void TISOChannelHeader::setXIsTime(int32_t v) { RecordWriter(edit()).i32(kXIsTime, v); }
float TISOChannelHeader::initialVelocity() const { return RecordReader(view()).f32(kInitialVelocity); }
void TISOChannelHeader::setInitialVelocity(float v) { RecordWriter(edit()).f32(kInitialVelocity, v); }

TABChannel::TABChannel() = default;

// The longer array is cut to the shorter: 5 x and 3 y values give 3 samples.
TABChannel TABChannel::CreateFromSingle(std::vector<float> x, std::vector<float> y) {
  TABChannel c;
  const std::size_t n = std::min(x.size(), y.size());
  x.resize(n);
  y.resize(n);
  c.XValues = std::move(x);
  c.YValues = std::move(y);
  c.Header.setSampleStep(1);
  c.Header.setInitialVelocity(0);
  return c;
}

// The floats mirror the doubles sample for sample. The data kind is not set here, and
// GraphModel::UseDoubles ignores the doubles until it is kDoubleDataKind.
TABChannel TABChannel::CreateFromDouble(const std::vector<double>& x, const std::vector<double>& y) {
  TABChannel c;
  const std::size_t n = std::min(x.size(), y.size());
  c.XDoubles.emplace(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  c.YDoubles.emplace(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
  c.XValues.resize(n);
  c.YValues.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    c.XValues[i] = static_cast<float>(x[i]);
    c.YValues[i] = static_cast<float>(y[i]);
  }
  c.Header.setSampleStep(1);
  c.Header.setInitialVelocity(0);
  return c;
}

// The doubles are left behind, hence the data kind reset to 0. auxSized keeps its length but holds
// zeros, and flags[0] keeps its default.
TABChannel TABChannel::CreateCopy(const TABChannel& src) {
  TABChannel c;
  c.auxCopied = src.auxCopied;
  c.auxSized.assign(src.auxSized.size(), 0.0);
  for (std::size_t i = 1; i < c.flags.size(); ++i) c.flags[i] = src.flags[i];
  c.word = src.word;
  c.Colour = src.Colour;
  c.Header = src.Header;
  c.Header.setDataKind(0);
  const std::size_t n = src.size();
  if (n > 0) {
    c.XValues.assign(src.XValues.begin(), src.XValues.begin() + static_cast<std::ptrdiff_t>(n));
    c.YValues.assign(src.YValues.begin(), src.YValues.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return c;
}

bool TABChannel::hasUsableDoubles() const {
  return XDoubles && YDoubles && XDoubles->size() == XValues.size() && YDoubles->size() == YValues.size() &&
         XValues.size() == YValues.size();
}

// In the default rounding mode ties go to the even index: start 0, interval 0.5 and t = 1.25 give
// 2.5, so index 2. The result can be negative or past the last sample; callers check the range.
std::optional<long long> NearestIndex(double t, double timeOfFirst, double interval) {
  if (!(interval > 0) || !std::isfinite(interval) || !std::isfinite(t) || !std::isfinite(timeOfFirst))
    return std::nullopt;
  const double q = std::nearbyint((t - timeOfFirst) / interval);
  // The limit lies just inside the range of long long (about 9.22e18), beyond which the cast would
  // be undefined.
  if (!std::isfinite(q) || q > 9.0e18 || q < -9.0e18) return std::nullopt;
  return static_cast<long long>(q);
}

}  // namespace zen
