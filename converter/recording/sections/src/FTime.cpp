/*
 * Holds the start and end time of each frame and cuts that table down when a recording is
 * shortened. Stored entries carry minutes and smaller units; the larger ones are filled in later
 * from the trigger time. SetBlocks must run before a block and frame can be mapped to an entry,
 * since FindIndex relies on its ranges. Cut runs the whole sequence: decode, set blocks, date,
 * trim, store the trigger times and write the entries back into the payload.
 */
#include "sections/FTime.h"

#include <algorithm>
#include <cstring>

#include "kzvLib/Utility/kzvException.h"
#include "sections/Play.h"
#include "sections/SectionRecord.h"
#include "sections/StampCalendar.h"
#include "zen/calendar/calendar.h"

using zen::CalendarFields;
using zen::DateError;
using zen::LocalCalendar;

namespace {
// Ld16 and St16 use the host's byte order and must be used as a pair: a word written by St16 reads
// back correctly through Ld16, not through a big-endian read.
uint16_t Ld16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
void St16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Moves t back by a positive number of frames and forward by a negative one. With a period of 1000
// microseconds, frames = -3 gives t plus 3000 microseconds. The magnitude is taken first because
// the duration is built from an unsigned value.
FrameTime Offset(const FrameTime& t, int64_t frames, uint32_t period) {
  const uint64_t n = static_cast<uint64_t>(frames < 0 ? -frames : frames) * period;
  const FrameTime d = FrameTime::Duration(n);
  return frames < 0 ? FrameTime::Add(t, d) : FrameTime::Subtract(t, d);
}
}  // namespace

// Unpacks one entry. The date and hour are not stored, so they get marker values until FillDates
// supplies them. The first word of each time packs minute and second in six bits each: 0x1E2D is
// minute 30, second 45.
T3FrameTimeRange::T3FrameTimeRange(const uint16_t w[6]) {
  auto fill = [](FrameTime& t, uint16_t ms, uint16_t msec, uint16_t usec) {
    t.year = -1;
    t.month = 255;
    t.day = 255;
    t.hour = 255;
    t.minute = static_cast<uint8_t>((ms >> 8) & 0x3F);
    t.second = static_cast<uint8_t>(ms & 0x3F);
    t.millisecond = static_cast<int16_t>(msec & 0x3FF);
    t.microsecond = static_cast<int16_t>(usec & 0x3FF);
  };
  fill(start, w[0], w[1], w[2]);
  fill(end, w[3], w[4], w[5]);
}

// ---- BaseFTime

int64_t BaseFTime::FindIndex(int32_t block, int32_t frame) const {
  if (block < INT16_MIN || block > INT16_MAX) return -1;
  const auto it = blocks_.find(static_cast<int16_t>(block));
  if (it == blocks_.end()) return -1;
  const auto [begin, end] = it->second;
  if (frame < begin || frame > end) return -1;
  int64_t index = 0;
  // Entries lie back to back in ascending block order, so the index is the frame count of the
  // earlier blocks plus the position within this one. If block 0 covers -10 to 20 (31 frames) and
  // block 1 starts at 0, frame 5 of block 1 is entry 36. The sum is 64-bit so that wide ranges
  // cannot overflow.
  for (auto j = blocks_.begin(); j != it; ++j) index += int64_t(j->second.second) - j->second.first + 1;
  return index + (int64_t(frame) - begin);
}

bool BaseFTime::GetFrameTimes(int32_t block, int32_t frame, FrameTime& start, FrameTime& middle,
                              FrameTime& end) const {
  const int64_t i = FindIndex(block, frame);
  if (i < 0 || static_cast<uint64_t>(i) >= entries_.size()) return false;
  const T3FrameTimeRange& e = entries_[static_cast<std::size_t>(i)];
  // Entries never dated (later blocks, a table without rate) have no middle.
  if (!e.IsDated() || !e.start.HasValidDate() || !e.end.HasValidDate()) return false;
  try {
    middle = FrameTime::Midpoint(e.start, e.end);
  } catch (const DateError&) {
    return false;
  }
  // Start and end are written last, so a midpoint that cannot be computed leaves them untouched.
  start = e.start;
  end = e.end;
  return true;
}

void BaseFTime::GetFrameTimeTexts(int32_t block, int32_t frame, std::string& start,
                                  std::string& middle, std::string& end) const {
  start.clear();
  middle.clear();
  end.clear();
  FrameTime s, m, e;
  if (!GetFrameTimes(block, frame, s, m, e)) return;
  start = s.Text();
  middle = m.Text();
  end = e.Text();
}

void BaseFTime::SetBlocks(const BasePlay& play) {
  const Range<int16_t> r = play.GetValidBlockRange();
  blocks_.clear();
  for (int32_t b = r.First(); b <= r.Last(); ++b) {
    const int32_t begin = play.GetBlockBegin(b), end = play.GetBlockEnd(b);
    Range<int32_t>(begin, end);  // throws for an inverted non-empty block
    blocks_.emplace(static_cast<int16_t>(b), std::make_pair(begin, end));
  }
}

void BaseFTime::FillDates(int32_t block) {
  const uint32_t rate = GetFrameRate();
  // Without a rate no frame can be placed: the table stays undated.
  if (rate == 0 || blocks_.empty()) return;
  // The period is cut to whole microseconds: a rate of 3000 gives 333, which puts frame 3000 at
  // 0.999 s after the trigger.
  const uint32_t period = 1000000u / rate;
  const FrameTime t = GetTriggerTime(block);
  const auto [begin, end] = blocks_.begin()->second;
  std::size_t i = 0;
  for (int64_t c = begin; c <= end && i < entries_.size(); ++c, ++i) {
    // The minus sign suits Offset, which subtracts positive counts: frame 5 lands five periods
    // after the trigger and frame -5 five before it.
    const FrameTime x = t.HasDate() ? Offset(t, -c, period) : FrameTime();
    entries_[i].SetDate(x);
  }
}

void BaseFTime::CutBefore(int32_t block, int32_t frame) { Trim(block, frame, true); }
void BaseFTime::CutAfter(int32_t block, int32_t frame) { Trim(block, frame, false); }

// The named frame is kept in both directions: cutting 0 to 9 before frame 4 drops four entries and
// leaves 4 to 9. The entries must be erased by the index found under the old ranges, before
// blocks_ is replaced. The stored count is then rebuilt from the ranges, not from the entries, so
// it can be larger than entries_.size(). An unknown block or frame changes nothing.
void BaseFTime::Trim(int32_t block, int32_t frame, bool before) {
  const int64_t i = FindIndex(block, frame);
  if (i < 0 || static_cast<uint64_t>(i) >= entries_.size()) return;
  if (before) entries_.erase(entries_.begin(), entries_.begin() + i);
  else entries_.erase(entries_.begin() + i + 1, entries_.end());
  std::map<int16_t, std::pair<int32_t, int32_t>> kept;
  for (const auto& [b, range] : blocks_) {
    if (before ? b < block : b > block) continue;
    auto r = range;
    if (b == block) (before ? r.first : r.second) = frame;
    Range<int32_t>(r.first, r.second);
    kept.emplace(b, r);
  }
  blocks_ = std::move(kept);
  int64_t n = 0;
  for (const auto& [b, r] : blocks_) n += int64_t(r.second) - r.first + 1;
  SetCount(static_cast<uint32_t>(n));
  UpdateSize();
}

// ---- T3FTime

T3FTime::T3FTime(uint8_t* payload, std::size_t length) {
  if (payload == nullptr || length < kHeaderSize) return;
  std::memcpy(header_.data(), payload, kHeaderSize);
  available_ = (length - kHeaderSize) / kEntrySize;
  // The low 16 bits are read as a signed count, so 0x8000 and above come out negative and
  // LoadEntries loads nothing.
  const int16_t stored = static_cast<int16_t>(U32(64) & 0xFFFF);
  // A count past the payload would swap bytes that are not entries.
  const int32_t count = std::min<int64_t>(stored, static_cast<int64_t>(available_));
  LoadEntries(count, payload + kHeaderSize);
  // Cut needs this number to know which payload entries have had their bytes swapped in place.
  loaded_ = entries_.size();
}

uint32_t T3FTime::GetTag() const { return SectionTag("FTIM"); }

uint16_t T3FTime::U16(std::size_t off) const {
  return static_cast<uint16_t>((header_[off] << 8) | header_[off + 1]);
}
uint32_t T3FTime::U32(std::size_t off) const {
  return (uint32_t(header_[off]) << 24) | (uint32_t(header_[off + 1]) << 16) |
         (uint32_t(header_[off + 2]) << 8) | header_[off + 3];
}
void T3FTime::SetU16(std::size_t off, uint16_t v) {
  header_[off] = uint8_t(v >> 8);
  header_[off + 1] = uint8_t(v);
}
void T3FTime::SetU32(std::size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) header_[off + i] = uint8_t(v >> (24 - 8 * i));
}

void T3FTime::LoadEntries(int32_t count, uint8_t* p) {
  if (static_cast<int16_t>(count) <= 0) return;
  entries_.reserve(entries_.size() + static_cast<std::size_t>(count));
  for (int32_t k = 0; k < count; ++k, p += kEntrySize) {
    uint16_t w[6];
    for (int j = 0; j < 6; ++j) {
      uint8_t* q = p + 2 * j;
      w[j] = static_cast<uint16_t>((q[0] << 8) | q[1]);
      St16(q, w[j]);  // host order from here on
    }
    entries_.emplace_back(w);
  }
}

// Takes date, hour, minute and second from the header and replaces the fraction with the middle of
// frame 0's exposure. That middle comes from the entry of frame 0 if there is one, otherwise from
// the header words at 72 to 78.
FrameTime T3FTime::GetTriggerTime(int32_t block) const {
  const int64_t i = FindIndex(block, 0);
  const int hs = header_[63];
  int64_t us, ms, sec;
  if (i >= 0 && static_cast<uint64_t>(i) < entries_.size()) {
    const FrameTime& s = entries_[static_cast<std::size_t>(i)].start;
    const FrameTime& e = entries_[static_cast<std::size_t>(i)].end;
    us = (int64_t(s.microsecond) + e.microsecond) / 2 +
         (((s.millisecond + e.millisecond) % 2) ? 500 : 0);
    // An odd sum of seconds leaves half a second over, which moves down into the milliseconds. For
    // 10.999 s and 11.001 s the halves are 500 + 500 ms and 10 s, which the carry below turns into
    // 11.000 s.
    ms = (int64_t(s.millisecond) + e.millisecond) / 2 + (((s.second + e.second) % 2) ? 500 : 0);
    sec = (int64_t(s.second) + e.second) / 2 + (((s.minute + e.minute) % 2) ? 30 : 0);
  } else {
    const int64_t sms = U16(72), sus = U16(74), ems = U16(76), eus = U16(78);
    us = (sus + eus) / 2 + (((sms + ems) % 2) ? 500 : 0);
    ms = (sms + ems) / 2;
    sec = hs;
    // A start fraction above the end fraction means the exposure crossed into the header's second.
    // With 990 and 2 ms the mean is 496 + 500 = 996 ms of the second before.
    if (sms > ems) sec -= 1, ms += 500;
  }
  ms += us / 1000;
  us %= 1000;
  if (ms >= 1000) sec += ms / 1000, ms %= 1000;
  FrameTime t;
  t.year = static_cast<int16_t>(U16(56));
  t.month = header_[58];
  t.day = header_[59];
  t.hour = header_[61];
  t.minute = header_[62];
  t.second = header_[63];
  t.millisecond = static_cast<int16_t>(ms);
  t.microsecond = static_cast<int16_t>(us);
  // The middle lies in another second than the header's, so the time is taken back one second
  // through the calendar, which borrows from minute, hour and day: 00:00:00 becomes 23:59:59 of
  // the day before. The double remainder maps -1 to 59.
  if (((sec % 60) + 60) % 60 != hs) {
    const int y = U16(56);
    if (y < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
      throw DateError(DateError::kFail);
    const auto v = LocalCalendar::toTime(
        CalendarFields{y, t.month, t.day, int(t.hour), t.minute, t.second});
    if (!v) throw DateError(DateError::kInvalidArg);
    const auto f = LocalCalendar::toFields(*v - 1);
    if (!f) throw DateError(DateError::kInvalidArg);
    SetCalendarFields(t, *f);
  }
  const uint32_t rate = GetFrameRate();
  if (rate == 0) return t;  // no period: the trigger frame's own time
  return Offset(t, triggerOffset_, 1000000u / rate);
}

// Refreshes the header words that GetTriggerTime falls back on. If frame 0 is no longer in the
// table, the words keep their earlier values.
void T3FTime::StoreTriggerTimes(int32_t block) {
  const int64_t i = FindIndex(block, 0);
  if (i < 0 || static_cast<uint64_t>(i) >= entries_.size()) return;
  const T3FrameTimeRange& e = entries_[static_cast<std::size_t>(i)];
  SetU16(72, static_cast<uint16_t>(e.start.millisecond));
  SetU16(74, static_cast<uint16_t>(e.start.microsecond));
  SetU16(76, static_cast<uint16_t>(e.end.millisecond));
  SetU16(78, static_cast<uint16_t>(e.end.microsecond));
}

// Rewrites payload in place and returns the table it was built from. Blocks come before dates, and
// dates before the cuts, because FillDates counts from the first frame of the first block.
std::unique_ptr<T3FTime> T3FTime::Cut(std::vector<uint8_t>& payload, const BasePlay& play,
                                      int32_t firstBlock, int32_t firstFrame,
                                      int32_t lastBlock, int32_t lastFrame) {
  auto t = std::make_unique<T3FTime>(payload.data(), payload.size());
  t->SetBlocks(play);
  t->FillDates(0);
  t->CutBefore(firstBlock, firstFrame);
  t->CutAfter(lastBlock, lastFrame);
  t->StoreTriggerTimes(0);
  // The new count cannot exceed the entries the payload holds.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(t->U32(64), t->available_));
  t->SetCount(count);
  t->UpdateSize();
  if (payload.size() < kHeaderSize) payload.resize(kHeaderSize, 0);
  std::memcpy(payload.data(), t->header_.data(), kHeaderSize);
  for (uint32_t i = 0; i < count; ++i) {
    FrameTime s, e;
    // The count comes from the block ranges and may exceed the decoded entries; the slots beyond
    // them repeat the last entry's times.
    if (i < t->entries_.size()) {
      s = t->entries_[i].start;
      e = t->entries_[i].end;
    } else if (!t->entries_.empty()) {
      s = t->entries_.back().start;
      e = t->entries_.back().end;
    }
    uint8_t* p = payload.data() + kHeaderSize + kEntrySize * i;
    uint16_t w[6];
    // Entries the decoding swapped are in host order, the rest still stored.
    for (int j = 0; j < 6; ++j)
      w[j] = i < t->loaded_ ? Ld16(p + 2 * j) : static_cast<uint16_t>((p[2 * j] << 8) | p[2 * j + 1]);
    // The masks keep the stored bits that are not part of the time: the top two of each byte here
    // and the top six of the words below. A word 0x8000 with minute 30 and second 45 becomes
    // 0x9E2D.
    w[0] = static_cast<uint16_t>((w[0] & 0xC0C0) | ((s.minute & 0x3F) << 8) | (s.second & 0x3F));
    w[1] = static_cast<uint16_t>((w[1] & 0xFC00) | (s.millisecond & 0x3FF));
    w[2] = static_cast<uint16_t>((w[2] & 0xFC00) | (s.microsecond & 0x3FF));
    w[3] = static_cast<uint16_t>((w[3] & 0xC0C0) | ((e.minute & 0x3F) << 8) | (e.second & 0x3F));
    w[4] = static_cast<uint16_t>((w[4] & 0xFC00) | (e.millisecond & 0x3FF));
    w[5] = static_cast<uint16_t>((w[5] & 0xFC00) | (e.microsecond & 0x3FF));
    for (int j = 0; j < 6; ++j) {
      p[2 * j] = uint8_t(w[j] >> 8);
      p[2 * j + 1] = uint8_t(w[j]);
    }
  }
  // Decoded slots past the new count are still in host order, so they must be dropped here.
  payload.resize(kHeaderSize + kEntrySize * count);
  return t;
}
