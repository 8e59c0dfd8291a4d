// Vq frame times through the camera timing model (block start, frame time
// with a reference record, frame time with the exposure flag, with and
// without a stamp) on seeded random records, against an independent Python
// model that reads the same record bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "object/FrameTimeStamp.h"
#include "oracle_run.h"
#include "sections/VqPlay.h"
#include "zen/calendar/calendar.h"

namespace {

// Builds records, reference records and stamps from one random stream. Adding, removing or
// reordering a draw therefore changes everything generated after it. Another standard library may
// also give other values for the same seed, which does no harm because the test writes out the
// bytes themselves for the model to read. Record and Reference both build in b_ and return a copy.
class RecordMaker {
 public:
  explicit RecordMaker(uint32_t seed) : rnd_(seed) {}

  // Draws by position, so a repeated value is more likely: {0, 1, 1, 2, 3} gives 1 two times in
  // five. The list must not be empty.
  int Pick(std::initializer_list<int> v) { return *(v.begin() + Int(0, int(v.size()) - 1)); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd_); }
  bool Chance(int percent) { return Int(0, 99) < percent; }

  std::vector<uint8_t> Record() {
    // Clearing first matters because several groups below are written only by chance and must
    // otherwise read as zero, not as the previous record's bytes.
    b_.assign(VqPlay::kRecordSize, 0);
    const int blocks = Pick({0, 1, 1, 2, 3});
    U8(168, blocks);
    U8(169, blocks);
    U8(167, Chance(25) ? Pick({6, 7, 8}) : Pick({0, 1, 5}));
    U8(170, Int(0, 5));
    U8(171, Chance(40) ? 0 : Int(0, 3));
    U8(172, Chance(80) ? 0 : 1);
    U32(176, uint32_t(Int(-3, 3)));
    U16(160, uint16_t(Int(0, 3) << 4 | Int(0, 15)));
    // All four 68-byte entries, at 180, 248, 316 and 384, are filled whatever the block count, as
    // the test also asks for the block after the last one.
    for (int i = 0; i < 4; ++i) {
      const std::size_t e = 180 + 68 * std::size_t(i);
      U16(e + 2, uint16_t(i == 0 ? Pick({0, 1, 2, 3, 3, 4, 0xFFFF, 0x8003}) : Int(0, 3)));
      const int rs = Int(-6, 3), len = Int(-1, 8);
      for (std::size_t off : {4u, 12u, 20u}) {
        // Only the third range may start later than the other two, while its end stays the same:
        // rs = -2, len = 3 and shift = 1 give -2..1, -2..1 and -1..1. A len of -1 puts the end
        // before the start.
        const int shift = off == 20 ? Int(0, 2) : 0;
        U32(e + off, uint32_t(rs + shift));
        U32(e + off + 4, uint32_t(rs + len));
      }
      U16(e + 36, uint16_t(Int(0, 15)));
      StartTime(e + 40);
    }
    U32(1524, uint32_t(Int(0, 1)));
    if (Chance(40)) {
      // The hub time is in microseconds. A single day, 86400000000, already exceeds 32 bits, hence
      // the 64-bit arithmetic and the split into a high and a low word.
      const uint64_t hub = uint64_t(Int(0, 400)) * 86400000000ull + uint64_t(Int(0, 86399999)) * 1000 +
                           uint64_t(Int(0, 999));
      U32(1528, uint32_t(hub >> 32));
      U32(1532, uint32_t(hub));
    }
    U32(1540, uint32_t(Pick({0, 1, 3, 50, 999, 1000, 1001, 2000, 40000, 100000, 400000})));
    U16(1544, uint16_t(Pick({0, 4, 16, 160, 6})));
    U16(1546, uint16_t(Pick({0, 16, 160, 320, 8})));
    U32(1600, uint32_t(Pick({0, 50000, 1000, 20, 1, 2})));
    U16(1614, uint16_t(Int(0, 719)));
    U8(1626, uint8_t(Chance(30) ? 0 : Chance(30) ? -1 : Int(-1, 13)));
    U8(1628, Chance(70) ? 0 : Int(0, 63));
    U32(1664, uint32_t(Int(0, 5000)));
    U32(1668, uint32_t(Chance(30) ? Int(0, 3) : Int(0, 3000)));  // 1 or 2 us: fine exposures
    U16(1692, uint16_t(Chance(50) ? 0 : Int(0, 719)));
    U32(1736, uint32_t(Pick({-2, -1, 0, 0, 0, 1000, 7, -5})));
    // The four bits are drawn independently, so combinations of them occur too.
    U8(1747, uint8_t((Chance(30) ? 1 : 0) | (Chance(30) ? 4 : 0) | (Chance(35) ? 0x10 : 0) |
                     (Chance(30) ? 0x20 : 0)));
    U16(1750, uint16_t(Pick({0, 1, 3, 100})));
    if (!Chance(35)) {
      U32(1760, uint32_t(Pick({100000000, 70000000, 50000000, 1, 1000})));
      U32(1764, uint32_t(Chance(10) ? Int(0, 0x7FFFFFFF) : Int(0, 100000)));
      U32(1768, uint32_t(Int(0, 1000)));
      U16(1772, uint16_t(Chance(50) ? 0 : Int(0, 200)));
      U16(1774, uint16_t(Int(0, 5)));
    }
    U32(1780, uint32_t(Int(-3, 10)));
    // All 16 bits are random although the straddling delay is only the low 12, so a reader that
    // fails to mask the word gives a different time.
    U16(1784, uint16_t(Int(0, 0xFFFF)));
    // This has to come last, because it overwrites fields set above.
    if (Chance(15)) Extremes();
    return b_;
  }

  // Damaged or extreme values: any bit pattern in the fields the model reads.
  void Extremes() {
    auto any32 = [&] {
      return Chance(30) ? uint32_t(Pick({0, 1, -1, 0x7FFFFFFF, int(0x80000000), 2, -2}))
                        : uint32_t(rnd_());
    };
    // Each word is hit one time in four, about three of the twelve per damaged record, so the rest
    // stays plausible. The block counts at 168 and 169 are never damaged, which keeps the test's
    // loops over blocks short.
    for (std::size_t o : {1540u, 1600u, 1664u, 1668u, 1736u, 1760u, 1764u, 1768u, 1780u, 176u,
                          1528u, 1532u})
      if (Chance(25)) U32(o, any32());
    for (std::size_t o : {1544u, 1546u, 1614u, 1692u, 1750u, 1772u, 1774u, 1784u})
      if (Chance(25)) U16(o, uint16_t(any32()));
    for (int i = 0; i < 4; ++i) {
      const std::size_t e = 180 + 68 * std::size_t(i);
      for (std::size_t off : {4u, 8u, 20u, 24u})
        if (Chance(15)) U32(e + off, any32());
      if (Chance(15)) U16(e + 40, uint16_t(Pick({0, 1899, 1900, 1969, 1970, 2999, 3000, 3001,
                                                   65535})));
      if (Chance(10)) U16(e + 48, uint16_t(any32()));
      if (Chance(10)) U16(e + 50, uint16_t(any32()));
      if (Chance(10)) U8(e + 42, Int(0, 255));
      if (Chance(10)) U8(e + 45, Int(0, 255));
    }
  }

  // The same record as seen by a second set of recording conditions: other
  // record starts, and now and then another start time.
  std::vector<uint8_t> Reference(std::vector<uint8_t> r) {
    // The record arrives by value, so the caller's copy stays as it was. It is moved into b_
    // because the write helpers work on that buffer.
    b_ = std::move(r);
    for (int i = 0; i < 4; ++i) {
      const std::size_t e = 180 + 68 * std::size_t(i);
      if (Chance(50)) U32(e + 4, uint32_t(Int(-6, 3)));
      if (Chance(20)) StartTime(e + 40);
    }
    return b_;
  }

  std::vector<uint8_t> Stamp() {
    std::vector<uint8_t> s(24, 0);
    if (Chance(10)) {  // any bits at all
      for (auto& c : s) c = uint8_t(rnd_());
      return s;
    }
    auto word = [&] {
      // Minute, second, millisecond and microsecond take 6, 6, 10 and 10 bits from the top down.
      return uint32_t(Int(0, 59)) << 26 | uint32_t(Int(0, 59)) << 20 | uint32_t(Int(0, 999)) << 10 |
             uint32_t(Int(0, 999));
    };
    auto put = [&](std::size_t o, uint32_t v, int bytes) {
      for (int k = 0; k < bytes; ++k) s[o + k] = uint8_t(v >> (8 * (bytes - 1 - k)));
    };
    // Mostly the second word lies shortly after the first. The sum is taken on the packed word, so
    // microseconds carry at 1024 and not at 1000: 900 + 200 = 1100 adds one millisecond and leaves
    // 76. Sums from 1000 to 1023 stay in the field as they are.
    const uint32_t a = word(), w = Chance(70) ? a + uint32_t(Int(1, 900)) : word();
    put(4, a, 4);
    put(8, w, 4);
    put(16, w, 4);
    // Two bits of quarter code, nine of day and five of hour. The copy at 14 goes without the
    // quarter code.
    const uint32_t dh = uint32_t(Int(0, 3)) << 14 | uint32_t(Int(0, 366)) << 5 | uint32_t(Int(0, 23));
    put(14, dh & 0x3FFF, 2);
    put(20, dh, 2);
    return s;
  }

 private:
  void U8(std::size_t o, int v) { b_.at(o) = uint8_t(v); }
  // Big-endian, high byte first. The at() calls throw on an offset outside the record instead of
  // writing past it.
  void U16(std::size_t o, uint16_t v) { b_.at(o) = uint8_t(v >> 8), b_.at(o + 1) = uint8_t(v); }
  void U32(std::size_t o, uint32_t v) { U16(o, uint16_t(v >> 16)), U16(o + 2, uint16_t(v)); }
  void StartTime(std::size_t o) {
    if (Chance(3)) {
      // Zeros are written out because Reference calls this on a record that already holds a time.
      for (std::size_t k = 0; k < 12; ++k) b_.at(o + k) = 0;
      return;
    }
    U16(o, uint16_t(Chance(5) ? 1970 : Int(1971, 2099)));
    U8(o + 2, Int(1, 12));
    // Stopping at 28 keeps the day valid in every month.
    U8(o + 3, Int(1, 28));
    U8(o + 5, Int(0, 23));
    U8(o + 6, Int(0, 59));
    U8(o + 7, Int(0, 59));
    // Now and then the value goes past 999, up to 1999, to exercise times whose parts overflow.
    U16(o + 8, uint16_t(Chance(20) ? 0 : Chance(5) ? Int(1000, 1999) : Int(0, 999)));
    U16(o + 10, uint16_t(Chance(20) ? 0 : Chance(5) ? Int(1000, 1999) : Int(0, 999)));
  }

  std::mt19937 rnd_;
  std::vector<uint8_t> b_;
};

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s;
}

std::string Fields(const PlayTimeStamp& t) {
  char buf[96];
  // Eight numbers of up to 11 characters, seven spaces and the terminator just fit the 96 bytes.
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond, t.subMillisecond);
  return buf;
}

}  // namespace

TEST(VqFrameTimeOracle, RandomRecordsMatchPythonModel) {
  const std::string path =
      std::string(ZEN_BINARY_DIR) + "/vq_frame_time_" + std::to_string(::getpid()) + ".txt";
  {
    // The enclosing block closes the stream, and so flushes it, before the oracle opens the file.
    // The process id in the name keeps parallel runs apart.
    std::ofstream out(path);
    RecordMaker m(20240102);
    for (int i = 0; i < 2000; ++i) {
      const std::vector<uint8_t> rec = m.Record();
      const std::vector<uint8_t> refRec = m.Reference(rec);
      const bool vq6 = m.Chance(30);
      VqPlay p(rec.data(), rec.size()), ref(refRec.data(), refRec.size());
      p.SetDeviceTag(vq6 ? "vq6 " : "vq4 ");
      // The lines that follow, up to the next "rec", hold results for this pair of records.
      out << "rec " << Hex(rec) << " " << Hex(refRec) << " " << (vq6 ? "vq6" : "vq4") << "\n";
      // The texts with the block start time, without and with the exposure flag.
      for (uint16_t flag : {0, 1}) {
        for (int b = 0; b < p.GetNumPlayBlocks(); ++b)
          out << "text " << flag << " " << b << " " << p.RecordedTimeText(nullptr, nullptr, b, 0, 0, 0, flag)
              << "|" << p.RecordedStampText(nullptr, nullptr, b, 0, 0, 0, flag) << "\n";
        out << "text " << flag << " lists " << p.BlockRangeListText(nullptr, nullptr, 0, 0, 0, flag)
            << "|" << p.BlockOffsetRangeText(nullptr, nullptr, 0, 0, 0, flag) << "\n";
      }
      // Runs one past the last block, but no further than entry 3.
      for (int b = 0; b <= std::min(int(p.GetNumPlayBlocks()), 3); ++b) {
        out << "start " << b << " " << Fields(p.ModelBlockStartTime(nullptr, b)) << "\n";
        const int frames[] = {0, p.GetPlayBegin(b), p.GetPlayEnd(b), p.GetRecordStart(b),
                              m.Int(-4, 6)};
        for (int f : frames) {
          out << "model " << b << " " << f << " " << Fields(p.ModelFrameTime(nullptr, b, f, ref))
              << "\n";
          const std::vector<uint8_t> st = m.Chance(40) ? m.Stamp() : std::vector<uint8_t>{};
          // The 7s show up in the output if the call leaves the fraction unset.
          int32_t num = 7, den = 7;
          PlayTimeStamp t;
          std::string result;
          try {
            const bool ok = p.FrameTime(b, f, 0, nullptr, nullptr, 1, &num, &den, &ref, t,
                                        st.empty() ? nullptr : st.data());
            result = std::string(ok ? "1 " : "0 ") + Fields(t);
          } catch (const zen::DateError& e) {
            // A date error is a result like any other, so the model must predict which inputs fail
            // and with what status. Other exceptions end the test.
            result = "E " + std::to_string(uint32_t(e.status()));
          }
          out << "frame " << b << " " << f << " " << (st.empty() ? "-" : Hex(st)) << " " << num
              << " " << den << " " << result << "\n";
        }
      }
    }
  }
  const oracle::Result r = oracle::Run("vq_frame_time.py", path);
  // Removed before the check, so a failed comparison leaves no file behind; the oracle's text
  // carries the details.
  std::remove(path.c_str());
  std::fputs(r.text.c_str(), stdout);  // the oracle's summary
  EXPECT_EQ(r.status, 0) << r.text;
}
