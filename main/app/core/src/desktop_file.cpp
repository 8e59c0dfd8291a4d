#include "zen/app/desktop_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "zen/base/byteorder.h"
#include "zen/base/codepage.h"
#include "zen/base/record.h"
#include "zen/base/replace_file.h"
#include "zen/base/wholefile.h"

namespace zen::app {

namespace fs = std::filesystem;

namespace {

// Sample pairs move through a buffer of this many pairs at a time: 256 KB
// stay in the processor's cache between the file's copy into it and the
// split into the arrays, and a 8 MB channel takes 32 system calls.
constexpr std::size_t kPairBlock = 32768;

// Long sample arrays are new memory, and touching it page by page cost more
// than reading the file: ask for huge pages on the whole 2 MB stretches of
// the array (a hint; without it the kernel simply uses small pages).
void PreferHugePages(const std::vector<float>& v) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t end = begin + v.capacity() * sizeof(float);
  const std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1), to = end & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
// Whole floats in the file's byte order. On a little-endian host that is a
// plain copy, which the sample loops vectorise far better than the
// byte-by-byte form.
inline float LoadLeFloat(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  } else {
    return std::bit_cast<float>(load_le32(p));
  }
}
inline void StoreLeFloat(uint8_t* p, float v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    store_le32(p, std::bit_cast<uint32_t>(v));
  }
}

// One column of a block of little-endian float pairs, as an iterator, so
// that vector::insert copies it into reserved room without zeroing it first.
class PairColumn {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = float;
  using difference_type = std::ptrdiff_t;
  using pointer = const float*;
  using reference = float;
  explicit PairColumn(const uint8_t* p) : p_(p) {}
  float operator*() const { return LoadLeFloat(p_); }
  float operator[](difference_type i) const { return *(*this + i); }
  PairColumn& operator++() {
    p_ += 8;
    return *this;
  }
  PairColumn operator++(int) {
    PairColumn t = *this;
    p_ += 8;
    return t;
  }
  PairColumn& operator--() {
    p_ -= 8;
    return *this;
  }
  PairColumn operator--(int) {
    PairColumn t = *this;
    p_ -= 8;
    return t;
  }
  PairColumn& operator+=(difference_type d) {
    p_ += 8 * d;
    return *this;
  }
  PairColumn& operator-=(difference_type d) {
    p_ -= 8 * d;
    return *this;
  }
  friend PairColumn operator+(PairColumn a, difference_type d) { return a += d; }
  friend PairColumn operator+(difference_type d, PairColumn a) { return a += d; }
  friend PairColumn operator-(PairColumn a, difference_type d) { return a -= d; }
  friend difference_type operator-(const PairColumn& a, const PairColumn& b) { return (a.p_ - b.p_) / 8; }
  friend auto operator<=>(const PairColumn& a, const PairColumn& b) = default;

 private:
  const uint8_t* p_;
};

// k pairs from p appended to the arrays; with room reserved beforehand this
// neither zeroes nor allocates.
void AppendPairs(std::vector<float>& x, std::vector<float>& y, const uint8_t* p, std::size_t k) {
  x.insert(x.end(), PairColumn(p), PairColumn(p + k * 8));
  y.insert(y.end(), PairColumn(p + 4), PairColumn(p + 4 + k * 8));
}

constexpr std::size_t kVideoEntryMin = video::VideoState::kSize + kDesktopGeometrySize + 4;

class In {
 public:
  In(std::FILE* f, uint64_t size) : f_(f), left_(size) {}
  uint64_t left() const { return left_; }
  bool read(void* p, std::size_t n) {
    if (n > left_) return false;
    if (n && std::fread(p, 1, n, f_) != n) {
      left_ = 0;
      return false;
    }
    left_ -= n;
    return true;
  }
  bool i32(int32_t& v) {
    uint8_t b[4];
    if (!read(b, 4)) return false;
    v = static_cast<int32_t>(load_le32(b));
    return true;
  }
  bool f32(float& v) {
    uint8_t b[4];
    if (!read(b, 4)) return false;
    v = std::bit_cast<float>(load_le32(b));
    return true;
  }
  bool geometry(WindowGeometry& g) {
    return i32(g.left) && i32(g.top) && i32(g.width) && i32(g.height);
  }
  // n pairs X[i], Y[i] appended to the two arrays, a block at a time; each
  // block goes straight from the read buffer into the arrays' reserved room.
  // A mapping of the file would spare the copy into the buffer, but every
  // page it maps costs more to fault in than its copy does.
  bool pairs(std::vector<float>& x, std::vector<float>& y, std::size_t n) {
    x.reserve(x.size() + n);
    y.reserve(y.size() + n);
    PreferHugePages(x);
    PreferHugePages(y);
    buf_.resize(std::min(n, kPairBlock) * 8);
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min(kPairBlock, n - done);
      if (!read(buf_.data(), k * 8)) return false;
      AppendPairs(x, y, buf_.data(), k);
      done += k;
    }
    return true;
  }
  std::vector<uint8_t>& scratch() { return scratch_; }

 private:
  std::FILE* f_;
  uint64_t left_;
  std::vector<uint8_t> buf_;
  std::vector<uint8_t> scratch_;
};

class Out {
 public:
  explicit Out(std::FILE* f) : f_(f) {}
  bool ok() const { return ok_; }
  void write(const void* p, std::size_t n) {
    if (ok_ && n && std::fwrite(p, 1, n, f_) != n) ok_ = false;
  }
  void i32(int32_t v) {
    uint8_t b[4];
    store_le32(b, static_cast<uint32_t>(v));
    write(b, 4);
  }
  void f32(float v) {
    uint8_t b[4];
    store_le32(b, std::bit_cast<uint32_t>(v));
    write(b, 4);
  }
  void geometry(const WindowGeometry& g) {
    uint8_t b[16];
    store_le32(b, static_cast<uint32_t>(g.left));
    store_le32(b + 4, static_cast<uint32_t>(g.top));
    store_le32(b + 8, static_cast<uint32_t>(g.width));
    store_le32(b + 12, static_cast<uint32_t>(g.height));
    write(b, 16);
  }
  void pairs(const float* x, const float* y, std::size_t n) {
    buf_.resize(std::min(n, kPairBlock) * 8);
    for (std::size_t done = 0; done < n && ok_;) {
      const std::size_t k = std::min(kPairBlock, n - done);
      uint8_t* p = buf_.data();
      for (std::size_t i = 0; i < k; ++i, p += 8) {
        StoreLeFloat(p, x[done + i]);
        StoreLeFloat(p + 4, y[done + i]);
      }
      write(buf_.data(), k * 8);
      done += k;
      writeBehind();
    }
  }

 private:
  // A save ends by flushing the file to the disk. The sample arrays are
  // most of it: their blocks are handed to the disk while later ones are
  // still converted, so that the flush at the end waits for little. (Only
  // a hint: a stream that is no file ignores it.)
  void writeBehind() {
    written_ += buf_.size();
    if (!ok_ || written_ - started_ < kWriteBehind) return;
    if (std::fflush(f_) != 0) {
      ok_ = false;
      return;
    }
    const long end = std::ftell(f_);
    if (end > handed_) ::sync_file_range(::fileno(f_), handed_, end - handed_, SYNC_FILE_RANGE_WRITE);
    handed_ = std::max(handed_, end);
    started_ = written_;
  }
  static constexpr std::size_t kWriteBehind = std::size_t{4} << 20;

  std::FILE* f_;
  bool ok_ = true;
  std::vector<uint8_t> buf_;
  std::size_t written_ = 0, started_ = 0;
  long handed_ = 0;  // the bytes before this offset were handed to the disk
};

// A count read from the file: not negative, and `count` entries of at least
// `each` bytes fit in what is left.
bool CountFits(int32_t count, uint64_t each, uint64_t left) {
  return count >= 0 && static_cast<uint64_t>(count) * each <= left;
}

std::string CountFault(const char* what, int32_t count, uint64_t left) {
  return std::string(what) + " " + std::to_string(count) + (count < 0 ? " is negative" : " does not fit the ") +
         (count < 0 ? std::string() : std::to_string(left) + " bytes left");
}

// Entry `index` (from 0) of the entries a count gives, named with that count:
// "video window 2 (video window count 2)".
std::string Entry(const std::string& kind, int32_t index, const std::string& countName, int32_t count) {
  return kind + " " + std::to_string(index + 1) + " (" + countName + " " + std::to_string(count) + ")";
}

std::string GeometryText(const WindowGeometry& g) {
  return std::to_string(g.left) + "," + std::to_string(g.top) + "," + std::to_string(g.width) + "," +
         std::to_string(g.height);
}

// Any place is a window's place, but no window is narrower than nothing or
// wider than the largest size a widget takes.
constexpr int32_t kLargestWindowSide = (1 << 24) - 1;
std::string GeometryFault(const WindowGeometry& g) {
  if (g.width >= 0 && g.height >= 0 && g.width <= kLargestWindowSide && g.height <= kLargestWindowSide) return {};
  return "its place " + GeometryText(g) + " is no window's (width and height run from 0 to " +
         std::to_string(kLargestWindowSide) + ")";
}

// A text that names a file: no NUL byte, which no path holds.
std::string PathTextFault(const std::string& field, const std::string& text) {
  if (text.find('\0') == std::string::npos) return {};
  return "its " + field + " holds a NUL byte";
}

// What makes a video entry no video window: every window shows a medium, so
// its state names a file, and it has a window's size.
std::string VideoEntryFault(const DesktopVideo& e) {
  if (e.state.fileName.empty()) return "it names no medium (its file name is empty)";
  if (std::string f = PathTextFault("file name", e.state.fileName); !f.empty()) return f;
  return GeometryFault(e.geometry);
}

std::string ReadVideos(In& in, Desktop& d) {
  int32_t nv = 0;
  if (!in.i32(nv)) return "the file ends before the video window count";
  if (!CountFits(nv, kVideoEntryMin, in.left())) return CountFault("video window count", nv, in.left());
  d.videoCount = nv;
  auto& rec = in.scratch();
  for (int32_t v = 0; v < nv; ++v) {
    const std::string which = Entry("video window", v, "video window count", nv);
    DesktopVideo e;
    rec.resize(video::VideoState::kSize);
    if (!in.read(rec.data(), rec.size()) || !e.state.decode(rec) || !in.geometry(e.geometry))
      return "the file ends inside " + which;
    if (const std::string fault = VideoEntryFault(e); !fault.empty()) return which + " is no video window: " + fault;
    int32_t na = 0;
    if (!in.i32(na)) return "the file ends inside " + which;
    const std::string adjustments = "adjustment count of video window " + std::to_string(v + 1);
    if (!CountFits(na, kAdjustmentRecSize, in.left())) return CountFault(adjustments.c_str(), na, in.left());
    rec.resize(kAdjustmentRecSize);
    e.adjustments.reserve(static_cast<std::size_t>(na));
    // A step is not checked beyond its size: the window's list keeps every
    // step as it was stored.
    for (int32_t a = 0; a < na; ++a) {
      if (!in.read(rec.data(), rec.size())) return "the file ends inside " + Entry("adjustment", a, adjustments, na);
      e.adjustments.push_back(ReadAdjustmentRec(rec));
    }
    d.videos.push_back(std::move(e));
  }
  return {};
}

std::string ReadGraphs(In& in, Desktop& d) {
  const bool ranges = d.version >= kDesktopXRanges;
  const uint64_t tail = kDesktopGeometrySize + (ranges ? 8 : 0);
  int32_t ng = 0;
  if (!in.i32(ng)) return "the file ends before the graph window count";
  if (!CountFits(ng, 4 + tail, in.left())) return CountFault("graph window count", ng, in.left());
  d.graphCount = ng;
  auto& rec = in.scratch();
  rec.resize(TISOChannelHeader::kSize);
  for (int32_t g = 0; g < ng; ++g) {
    const std::string which = Entry("graph window", g, "graph window count", ng);
    DesktopGraph e;
    int32_t nc = 0;
    if (!in.i32(nc)) return "the file ends inside " + which;
    const std::string channels = "channel count of graph window " + std::to_string(g + 1);
    if (!CountFits(nc, TISOChannelHeader::kSize, in.left())) return CountFault(channels.c_str(), nc, in.left());
    for (int32_t c = 0; c < nc; ++c) {
      const std::string chan = "channel " + std::to_string(c + 1) + " of graph window " + std::to_string(g + 1);
      auto ch = std::make_unique<TABChannel>();
      if (!in.read(rec.data(), rec.size())) return "the file ends inside " + Entry("channel", c, channels, nc);
      ch->Header.assign(rec);
      const int32_t n = ch->Header.sampleCount();
      if (!CountFits(n, 8, in.left())) return CountFault(("sample count of " + chan).c_str(), n, in.left());
      if (!in.pairs(ch->XValues, ch->YValues, static_cast<std::size_t>(n)))
        return "the file ends inside " + Entry("channel", c, channels, nc);
      e.channels.push_back(std::move(ch));
    }
    if (!in.geometry(e.geometry)) return "the file ends inside " + which;
    if (const std::string fault = GeometryFault(e.geometry); !fault.empty())
      return which + " is no graph window: " + fault;
    if (ranges) {
      if (!in.f32(e.xMin) || !in.f32(e.xMax)) return "the file ends inside " + which;
      e.hasXRange = true;
    }
    d.graphs.push_back(std::move(e));
  }
  return {};
}

std::string ReadDataSets(In& in, Desktop& d) {
  int32_t nr = 0;
  if (!in.i32(nr)) return "the file ends before the data set count";
  if (!CountFits(nr, kDesktopDataSetSize, in.left())) return CountFault("data set count", nr, in.left());
  d.dataSetCount = nr;
  std::array<uint8_t, kDesktopDataSetSize> rec{};
  const CodePage cp = SystemCodePage();
  for (int32_t r = 0; r < nr; ++r) {
    const std::string which = Entry("data set", r, "data set count", nr);
    if (!in.read(rec.data(), rec.size())) return "the file ends inside " + which;
    // A length byte above 254 is cut to what the field holds.
    RecordReader rd(rec);
    DesktopDataSet e{rd.shortText(0, kDesktopDataSetText, cp), rd.shortText(kDesktopDataSetText, kDesktopDataSetText, cp)};
    // Both texts name a folder or a file.
    std::string fault = PathTextFault("folder", e.folder);
    if (fault.empty()) fault = PathTextFault("file name", e.fileName);
    if (!fault.empty()) return which + " is no data set: " + fault;
    d.dataSets.push_back(std::move(e));
  }
  return {};
}

}  // namespace

Desktop ReadDesktop(std::FILE* f, uint64_t size) {
  Desktop d;
  In in(f, size);
  if (!in.f32(d.version)) {
    d.error = "the file ends before the version";
    return d;
  }
  d.versionRead = true;
  // NaN and anything below the oldest readable version are refused.
  if (!(d.version >= kDesktopOldest)) {
    d.refused = true;
    return d;
  }
  d.error = ReadVideos(in, d);
  if (d.error.empty()) d.error = ReadGraphs(in, d);
  if (d.error.empty() && d.version >= kDesktopDataSets) {
    d.hasDataSets = true;
    d.error = ReadDataSets(in, d);
  }
  // Bytes after the last entry the counts give: stored desktops may carry
  // some, so they are only reported.
  if (d.error.empty() && in.left() > 0) {
    d.notice = std::to_string(in.left()) + " bytes after the last entry are not read (video window count " +
               std::to_string(d.videoCount) + ", graph window count " + std::to_string(d.graphCount) +
               (d.hasDataSets ? ", data set count " + std::to_string(d.dataSetCount) : std::string()) + ")";
  }
  return d;
}

Desktop ReadDesktop(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  const bool regular = !ExistsButIsNotRegularFile(path);
  std::FILE* f = ec || !regular ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) {
    Desktop d;
    d.error = DamagedDesktopText(path.string(), regular ? "the file cannot be read" : "not a regular file");
    return d;
  }
  Desktop d = ReadDesktop(f, size);
  std::fclose(f);
  if (!d.error.empty()) d.error = DamagedDesktopText(path.string(), d.error);
  if (!d.notice.empty()) d.notice = path.string() + ": " + d.notice;
  return d;
}

bool WriteDesktop(std::FILE* f, const DesktopOut& d) {
  Out out(f);
  out.f32(kDesktopVersion);
  out.i32(static_cast<int32_t>(d.videos.size()));
  std::vector<uint8_t> rec(kAdjustmentRecSize);
  for (const DesktopVideoOut& v : d.videos) {
    const std::vector<uint8_t> state = v.state ? v.state->encode() : video::VideoState().encode();
    out.write(state.data(), state.size());
    out.geometry(v.geometry);
    const std::size_t na = v.adjustments ? v.adjustments->size() : 0;
    out.i32(static_cast<int32_t>(na));
    for (std::size_t a = 0; a < na; ++a) {
      WriteAdjustmentRec((*v.adjustments)[a], rec);
      out.write(rec.data(), rec.size());
    }
  }
  out.i32(static_cast<int32_t>(d.graphs.size()));
  for (const DesktopGraphOut& g : d.graphs) {
    out.i32(static_cast<int32_t>(g.channels.size()));
    for (const TABChannel* c : g.channels) {
      // The stored count must be the number of pairs that follow, whatever
      // the header said.
      const std::size_t n = c->size();
      if (static_cast<std::size_t>(c->Header.sampleCount()) == n) {
        out.write(c->Header.bytes().data(), TISOChannelHeader::kSize);
      } else {
        TISOChannelHeader h = c->Header;
        h.setSampleCount(static_cast<int32_t>(n));
        out.write(h.bytes().data(), TISOChannelHeader::kSize);
      }
      out.pairs(c->XValues.data(), c->YValues.data(), n);
    }
    out.geometry(g.geometry);
    out.f32(g.xMin);
    out.f32(g.xMax);
  }
  out.i32(static_cast<int32_t>(d.dataSets.size()));
  std::array<uint8_t, kDesktopDataSetSize> ds{};
  const CodePage cp = SystemCodePage();
  for (const DesktopDataSet& s : d.dataSets) {
    // Bytes after each text are zero, not left-over memory.
    ds.fill(0);
    RecordWriter w(ds);
    w.shortText(0, kDesktopDataSetText, s.folder, cp);
    w.shortText(kDesktopDataSetText, kDesktopDataSetText, s.fileName, cp);
    out.write(ds.data(), ds.size());
  }
  return out.ok();
}

std::string WriteDesktop(const fs::path& path, const DesktopOut& d) {
  zen::ReplaceFile file(path);
  if (!file.ok()) return "Cannot create " + path.string() + ": " + file.Error();
  // The stream writes through its own descriptor of the temporary.
  const int fd = ::dup(file.Fd());
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f) {
    if (fd >= 0) ::close(fd);
    return "Cannot create " + path.string() + ": " + std::strerror(errno);
  }
  const bool ok = WriteDesktop(f, d);
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) return "Cannot write " + path.string();
  if (!file.Commit()) return "Cannot write " + path.string() + ": " + file.Error();
  return {};
}

std::string DesktopFileName(const std::string& chosen) {
  std::string ext = fs::path(chosen).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".ZDT" ? chosen : chosen + ".zdt";
}

std::string DamagedDesktopText(const std::string& file, const std::string& fault) {
  return "Damaged Desktop File : " + file + "\n\r" + fault;
}

}  // namespace zen::app
