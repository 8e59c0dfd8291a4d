/*
 * Reads channel files in the ISO and T/HIS text formats, passes measured-data files on to a
 * reader, and loads them into channels. LoadChannelFile decides the format by looking for the
 * T/HIS marker line, then TZETMMEChan::LoadData runs the matching loader. Both ISO entry points
 * share ParseIsoFile and differ in the header type they fill. A T/HIS file is read in two steps,
 * because its header supplies the sample count and time unit that the data step needs. Problems
 * are collected as diagnostics in the LoadResult, and a code of -1 marks a failure.
 */
#include "zen/channels/readers.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <utility>

#include "zen/base/codepage.h"
#include "zen/base/numerics.h"
#include "zen/base/wholefile.h"
#include "zen/channels/iso_keys.h"

namespace zen {

namespace {

// The whole file, or nullopt with the reason when it is no regular file or
// cannot be read.
std::optional<std::string> Slurp(const std::filesystem::path& file, std::string* why = nullptr) {
  return ReadWholeFile(file, why);
}

// Line cursor over a file's text: LF or CR LF endings.
class Lines {
 public:
  // Keeps a reference and hands out views into the text, so the text must outlive both the cursor
  // and its lines.
  explicit Lines(const std::string& text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t e = text_.find('\n', pos_);
    // The last line may lack its line end. A line end at the very end of the text does not produce
    // one more empty line: "a\n\nb\n" gives "a", "" and "b".
    if (e == std::string::npos) e = text_.size();
    line = std::string_view(text_).substr(pos_, e - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = e + 1;
    ++number_;
    return true;
  }
  long number() const { return number_; }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
  long number_ = 0;
};

// A count from a file is believed only when the file could hold that many
// sample lines (each needs at least a digit and a line end).
bool PlausibleCount(long long count, std::size_t fileSize) {
  // Stops a damaged count from causing a huge allocation. The extra one allows for a last sample
  // without a line end: "1\n2" has 3 bytes and may hold 3 / 2 + 1 = 2 samples.
  return count >= 0 && static_cast<unsigned long long>(count) <= fileSize / 2 + 1 && count <= INT32_MAX;
}

std::string Native(const std::filesystem::path& p) { return p.string(); }

// Filled by the caller from its header before parsing, so a field whose line is absent from the
// file keeps the caller's value.
struct IsoFields {
  double interval = 0;
  double first = 0;
  int32_t count = 0;
};

// Shared by both ISO readers. `storeText` receives the header texts; `maxText`
// is the last code stored (326 for channels, 327 for plug-in headers).
LoadResult ParseIsoFile(const std::string& text, const std::string& fileName, int maxText,
                        const std::function<void(int, const std::string&)>& storeText, IsoFields& f,
                        std::vector<float>& x, std::vector<float>& y) {
  LoadResult r;
  Lines lines(text);
  std::string_view line;
  std::string key, value;
  bool haveData = false;
  long dataLineNo = 0;
  while (lines.next(line)) {
    SplitKeyValue(line, value, key);
    const int code = ISOKeywordCode(key, 'D');
    if (code == kIsoKeyNumber) {
      // The key still holds the text of the first sample when the loop ends. It is stored after
      // the arrays have been sized.
      haveData = true;
      dataLineNo = lines.number();
      break;
    }
    if (code == kIsoKeyUnknown) continue;  // keys outside the list do not end the header
    // Sampling interval and time of first sample. The text is stored even when it is no number;
    // then a warning is given and the number set earlier stays in force.
    if (code == 316 || code == 319) {
      FixDecimalSeparator(value);
      storeText(code, value);
      if (auto v = ParseIsoNumber(value)) {
        (code == 316 ? f.interval : f.first) = *v;
      } else {
        r.warn((code == 316 ? "Invalid Sampling Interval : " : "Invalid Time of First : ") + value, fileName,
               lines.number());
      }
      continue;
    }
    if (code == 320) {
      storeText(code, value);
      auto n = ParseIsoInteger(value);
      // A bad count is fatal, unlike a bad interval, because the arrays are sized by it. They are
      // emptied so that the caller sees no samples.
      if (!n || !PlausibleCount(*n, text.size())) {
        r.error("Invalid Number of samples : " + value, fileName, lines.number());
        r.code = -1;
        x.clear();
        y.clear();
        return r;
      }
      f.count = static_cast<int32_t>(*n);
      continue;
    }
    // Leaves out 318, the comments.
    if ((code >= 301 && code <= 317) || (code >= 319 && code <= maxText)) storeText(code, value);
  }

  const std::size_t count = static_cast<std::size_t>(f.count);
  // The count fixes the array length, not the number of data lines. With fewer lines than
  // announced, the remaining elements stay 0 in both arrays.
  x.assign(count, 0.0f);
  y.assign(count, 0.0f);
  if (!haveData) {
    r.warn("no data lines", fileName, 0);
    return r;
  }
  // Double arithmetic: the header's decimal texts are already rounded to
  // doubles, and extended precision turns their rounding errors into
  // visible values where a sample falls on zero (-0.02 + 200 x 0.0001 gave
  // 5.4e-19 instead of 0).
  const double t0 = f.first, dt = f.interval;
  std::size_t i = 0;
  std::size_t extra = 0;
  long firstExtraLine = 0;
  auto store = [&](double v, long lineNo) {
    if (i < count) {
      // Each time is computed from its index instead of by adding dt repeatedly, so rounding
      // errors do not build up along the channel.
      x[i] = static_cast<float>(t0 + static_cast<double>(i) * dt);
      // Samples beyond the count are counted, not stored, and the line of the first one is kept
      // for the warning.
      y[i] = static_cast<float>(v);
    } else if (extra++ == 0) {
      firstExtraLine = lineNo;
    }
    ++i;
  };
  // The first data line: its number is read from its first 28 characters.
  FixDecimalSeparator(key);
  // The dereference cannot meet an empty optional: ISOKeywordCode returned kIsoKeyNumber because
  // this same conversion and parse had succeeded.
  store(*ParseIsoNumber(key), dataLineNo);
  std::string item;
  while (lines.next(line)) {
    item = TrimBlanks(line);
    // Blank lines take no sample position, so they do not shift the times of the samples after
    // them.
    if (item.empty()) continue;
    FixDecimalSeparator(item);
    auto v = ParseIsoNumber(item);
    if (!v) {
      r.error("Invalid data value : " + item, fileName, lines.number());
      // Reading stops at the bad line, but the samples before it stay in the arrays.
      r.code = -1;
      break;
    }
    store(*v, lines.number());
  }
  if (extra > 0)
    r.warn(std::to_string(extra) + " data lines beyond NUMBER OF SAMPLES (" + std::to_string(count) + ") ignored",
           fileName, firstExtraLine);
  return r;
}

}  // namespace

LoadResult LoadISOChannelFile(const std::filesystem::path& file, TISOChannelHeader& header, std::vector<float>& x,
                              std::vector<float>& y) {
  LoadResult r;
  std::error_code ec;
  // A file that does not exist gives a default result here and leaves header and arrays untouched,
  // while ReadISOChannelToPlugHeader reports it as an error. If the existence check itself fails,
  // Slurp goes on to supply the reason.
  if (!std::filesystem::exists(file, ec) && !ec) return r;
  const std::string fileName = Native(file);
  std::string why;
  auto text = Slurp(file, &why);
  if (!text) {
    r.error(why, fileName, 0);
    r.code = -1;
    return r;
  }
  IsoFields f{header.sampleInterval(), header.timeOfFirst(), header.sampleCount()};
  auto storeText = [&](int code, const std::string& v) {
    // Header texts are converted from the system code page to UTF-8 before they are stored.
    header.setTextAt(TISOChannelHeader::codeOffset(code), DecodeToUtf8(v, SystemCodePage()));
  };
  r = ParseIsoFile(*text, fileName, 326, storeText, f, x, y);
  // Written back after a failed parse too, so the sample count agrees with the array length, 0
  // after a bad count.
  header.setSampleInterval(f.interval);
  header.setTimeOfFirst(f.first);
  header.setSampleCount(static_cast<int32_t>(x.size()));
  header.setSourcePath(fileName);
  header.setDataSource("ISOMME");
  header.setXUnit("s");
  header.setSampleStep(1);
  header.setXIsTime(-1);
  header.setTimeGrid(1);
  return r;
}

LoadResult ReadISOChannelToPlugHeader(const std::filesystem::path& file, TPlugChannelHeader& header,
                                      std::vector<float>& x, std::vector<float>& y) {
  LoadResult r;
  x.clear();
  y.clear();
  std::error_code ec;
  const std::string fileName = Native(file);
  if (!std::filesystem::exists(file, ec) && !ec) {
    r.code = -1;
    r.error("file does not exist", fileName, 0);
    return r;
  }
  std::string why;
  auto text = Slurp(file, &why);
  if (!text) {
    r.error(why, fileName, 0);
    r.code = -1;
    return r;
  }
  IsoFields f{header.samplingInterval(), header.timeOfFirst(), header.numberOfSamples()};
  auto storeText = [&](int code, const std::string& v) {
    // Channel strings are numbered from 0, so code 301 is string 0. This holds for the bare
    // numbers in ReadTHISHeader as well: string 19 is code 320.
    header.setChannelString(code - 301, DecodeToUtf8(v, SystemCodePage()));
  };
  r = ParseIsoFile(*text, fileName, 327, storeText, f, x, y);
  header.setSamplingInterval(f.interval);
  header.setTimeOfFirst(f.first);
  header.setNumberOfSamples(static_cast<int32_t>(x.size()));
  header.setTextAt(TPlugChannelHeader::kFileName, fileName);
  header.setTextAt(TPlugChannelHeader::kXUnit, "s");
  return r;
}

// ---------------------------------------------------------------- T/HIS

namespace {

constexpr const char* kTHISMarker = "$T/HIS_DATA";

// A decimal number read from the start of the text, "." as the point; text
// that is not a number gives what was read up to the first character that
// does not belong to it, 0 when nothing was.
double PrefixNumber(std::string_view s) {
  std::size_t b = 0;
  if (!s.empty() && s[0] == '+') b = 1;
  // from_chars would accept "inf" and "nan", so texts starting that way are turned into 0. The
  // next line does the same behind a minus sign, yet lets "-.5" through.
  if (b < s.size() && (s[b] == 'i' || s[b] == 'I' || s[b] == 'n' || s[b] == 'N')) return 0;
  if (b + 1 < s.size() && s[b] == '-' && !(s[b + 1] >= '0' && s[b + 1] <= '9') && s[b + 1] != '.') return 0;
  double v = 0;
  // The end pointer is not compared with the end of the text, so "12.5abc" gives 12.5.
  auto [ptr, ec] = std::from_chars(s.data() + b, s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

bool HasMarkerLine(const std::string& text) {
  Lines lines(text);
  std::string_view line;
  while (lines.next(line))
    if (line == kTHISMarker) return true;
  return false;
}

std::string Interval(double v) { return formatGeneral(v, 15, 0); }

}  // namespace

// Reads the whole file to search for the marker. A file that cannot be read counts as not being
// T/HIS.
bool IsTHISFile(const std::filesystem::path& file) {
  auto text = Slurp(file);
  return text && HasMarkerLine(*text);
}

LoadResult ReadTHISHeader(const std::filesystem::path& file, TPlugChannelHeader& h, bool& milliseconds) {
  LoadResult r;
  const std::string fileName = Native(file);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) {
    r.code = -1;
    r.error("file does not exist", fileName, 0);
    return r;
  }
  std::string why;
  auto text = Slurp(file, &why);
  if (!text) {
    r.code = -1;
    r.error(why, fileName, 0);
    return r;
  }
  Lines lines(*text);
  std::string_view line;
  std::string xUnit;
  // The first three lines are found by position: title, X label, Y label. Tagged lines follow
  // until the marker.
  lines.next(line);  // title
  if (lines.next(line)) {
    const std::string up = UpperAscii(line);
    // An X label that mentions time gives the unit "s" even for milliseconds. That fits because
    // ReadTHISData divides by 1000 when the flag is set. Any other label becomes the unit text
    // itself.
    xUnit = up.find("TIME") != std::string::npos ? "s" : DecodeToUtf8(line, SystemCodePage());
    milliseconds = up.find("MSEC") != std::string::npos;
  }
  lines.next(line);  // Y label
  // The code tag is optional, so a code left in a reused header is cleared first.
  h.setChannelString(5, "");
  std::string group;
  bool marker = false;
  while (lines.next(line)) {
    if (line == kTHISMarker) {
      marker = true;
      break;
    }
    const std::string utf8 = DecodeToUtf8(line, SystemCodePage());
    // The value starts after the four-character tag and one separator: "$GRP Head" gives "Head".
    const std::string value = utf8.size() > 5 ? TrimBlanks(std::string_view(utf8).substr(5)) : std::string();
    auto has = [&](const char* k) { return line.find(k) != std::string_view::npos; };
    if (has("$GRP")) group = value;
    if (has("$LOC")) h.setChannelString(6, value);
    if (has("$DIR")) h.setChannelString(7, value);
    if (has("$TYP")) h.setChannelString(11, value);
    if (has("$QAN")) h.setChannelString(28, value);
    if (has("$CAC")) h.setChannelString(14, value);
    if (has("$CFC")) h.setChannelString(9, value);
    if (has("$MUN")) h.setChannelString(10, value);
    if (has("$DHS")) h.setChannelString(27, value);
    if (has("$ISO")) h.setChannelString(5, value);
    if (has("$NOS")) {
      h.setChannelString(19, value);
      auto n = ParseIsoInteger(value);
      // An unusable count becomes 0 with a warning, and the header is still read to its end.
      if (n && value.find_first_of(".,") == std::string::npos && PlausibleCount(*n, text->size())) {
        h.setNumberOfSamples(static_cast<int32_t>(*n));
      } else {
        h.setNumberOfSamples(0);
        r.warn("T/HIS File has invalid number of samples", fileName, lines.number());
      }
    }
    if (has("$SPS")) {
      // The file gives samples per second, the header wants the interval: 10000 becomes 0.0001,
      // stored both as a number and as text. Zero and negative rates are refused before the
      // division.
      auto n = ParseIsoInteger(value);
      if (n && *n > 0) {
        const double dt = 1.0 / static_cast<double>(*n);
        h.setSamplingInterval(dt);
        h.setChannelString(15, Interval(dt));
      } else {
        h.setSamplingInterval(0);
        h.setChannelString(15, "0");
        r.warn("T/HIS File has invalid number of samples", fileName, lines.number());
      }
    }
    if (has("$TOF")) {
      h.setChannelString(18, value);
      std::string t = value;
      // A comma is refused here although ParseIsoNumber would take it as a decimal separator; the
      // time then becomes 0.
      auto v = (t.find(',') == std::string::npos) ? ParseIsoNumber(t) : std::nullopt;
      h.setTimeOfFirst(v ? *v : 0.0);
    }
  }
  if (!marker) {
    r.code = -1;
    r.error("no $T/HIS_DATA line", fileName, 0);
    return r;
  }
  h.setChannelString(0, "1");
  // The name is put together after the loop because the tags may come in any order.
  const std::string name =
      group + " : " + h.channelString(6) + " : " + h.channelString(7) + ":" + h.channelString(11);
  h.setChannelString(2, name);
  h.bytes()[TPlugChannelHeader::kFlag1] = 0;
  h.setTextAt(TPlugChannelHeader::kTestName, Native(file.filename()) + ":" + name);
  h.setTextAt(TPlugChannelHeader::kXUnit, xUnit);
  return r;
}

LoadResult ReadTHISData(const std::filesystem::path& file, std::vector<float>& x, std::vector<float>& y,
                        bool milliseconds) {
  LoadResult r;
  const std::string fileName = Native(file);
  std::string why;
  auto text = Slurp(file, &why);
  if (!text) {
    r.code = -1;
    r.error(why, fileName, 0);
    return r;
  }
  Lines lines(*text);
  std::string_view line;
  bool marker = false;
  while (lines.next(line))
    if (lines.number() > 2 && line == kTHISMarker) {
      marker = true;
      break;
    }
  if (!marker) return r;
  // The caller sizes the arrays beforehand. Reading ends when the shorter one is full or the text
  // runs out, and elements not reached keep their values.
  const std::size_t cap = std::min(x.size(), y.size());
  std::size_t i = 0;
  while (i < cap && lines.next(line)) {
    const std::string t = TrimBlanks(line);
    if (t.empty()) continue;
    // The first blank separates time from value, and a tab is considered if there is no blank. A
    // line with a single column is a value whose time becomes 0.
    std::size_t sep = t.find(' ');
    if (sep == std::string::npos) sep = t.find('\t');
    std::string timeText, valueText;
    if (sep == std::string::npos) {
      valueText = t;
    } else {
      timeText = TrimBlanks(std::string_view(t).substr(0, sep));
      valueText = TrimBlanks(std::string_view(t).substr(sep + 1));
    }
    float tv = static_cast<float>(PrefixNumber(timeText));
    // 250 ms is stored as 0.25.
    if (milliseconds) tv = static_cast<float>(static_cast<double>(tv) / 1000.0);
    x[i] = tv;
    y[i] = static_cast<float>(PrefixNumber(valueText));
    ++i;
  }
  return r;
}

LoadResult ReadTHISChannel(const std::filesystem::path& file, TPlugChannelHeader& header, std::vector<float>& x,
                           std::vector<float>& y) {
  bool ms = false;
  LoadResult r = ReadTHISHeader(file, header, ms);
  std::error_code ec;
  // With no file at all, the caller's arrays stay as they were. After other header failures they
  // are resized to the header's count and zeroed, and the data step is skipped.
  if (r.code != 0 && !std::filesystem::exists(file, ec)) return r;
  const int32_t n = header.numberOfSamples();
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  x.assign(count, 0.0f);
  y.assign(count, 0.0f);
  if (r.code != 0) return r;
  LoadResult d = ReadTHISData(file, x, y, ms);
  // Appended, so the header's messages come before those of the data step.
  for (auto& diag : d.diagnostics) r.diagnostics.push_back(diag);
  if (d.code != 0) r.code = d.code;
  return r;
}

// ---------------------------------------------------------------- report channel

LoadResult TZETMMEChan::LoadData(DiaChannelReader* dia) {
  // Kind 0 needs a reader; without one nothing is loaded and a default result is returned, as for
  // an unknown kind.
  switch (Info.Kind) {
    case 0:
      if (dia) return LoadDiaChannel(*dia);
      return {};
    case 1: return LoadISOChannel();
    case 2: return LoadTHISChannel();
    default: return {};
  }
}

LoadResult TZETMMEChan::LoadISOChannel() {
  // Existing arrays are kept, not replaced by empty ones, so a missing file does not discard
  // samples loaded earlier.
  if (!X) X.emplace();
  if (!Y) Y.emplace();
  return LoadISOChannelFile(Info.FileName(), Header, *X, *Y);
}

LoadResult TZETMMEChan::LoadTHISChannel() {
  TPlugChannelHeader p;
  if (!X) X.emplace();
  if (!Y) Y.emplace();
  const std::string file = Info.FileName();
  LoadResult r = ReadTHISChannel(file, p, *X, *Y);
  std::error_code ec;
  if (r.code != 0 && !std::filesystem::exists(file, ec)) return r;
  Header.setXUnit(p.textAt(TPlugChannelHeader::kXUnit));
  Header.setSampleInterval(p.samplingInterval());
  Header.setTimeOfFirst(p.timeOfFirst());
  Header.setSampleCount(p.numberOfSamples());
  // Name, channel code and unit, which ReadTHISHeader stored as strings 2, 5 and 10.
  for (int code : {303, 306, 311}) Header.setText(code, p.channelString(code - 301));
  Header.setSourcePath(file);
  Header.setDataSource("MTHIS");
  Header.setSampleStep(1);
  Header.setXIsTime(-1);
  Header.setTimeGrid(1);
  return r;
}

LoadResult DatChannelReader::ReadDiaGlobalHeader(const std::filesystem::path& headerFile, DiaGlobalHeader& out) {
  return zen::ReadDiaGlobalHeader(headerFile, out);
}
LoadResult DatChannelReader::ReadDiaChannelHeaders(const std::filesystem::path& headerFile,
                                                   std::vector<TDiaChannelHeader>& out) {
  return zen::ReadDiaChannelHeaders(headerFile, out);
}
LoadResult DatChannelReader::ReadDiaChannelData(const std::filesystem::path& headerFile,
                                                const TDiaChannelHeader& timeHeader,
                                                const TDiaChannelHeader& valueHeader, std::vector<float>& x,
                                                std::vector<float>& y, int32_t timeUnit, bool generateTime) {
  return zen::ReadDiaChannelData(headerFile, timeHeader, valueHeader, x, y, timeUnit, generateTime);
}

const TDiaChannelHeader& TDiaHeaderSlot::empty() {
  // One shared header made on the first call, so the returned reference stays valid afterwards.
  static const TDiaChannelHeader h{};
  return h;
}

LoadResult TZETMMEChan::LoadDiaChannel(DiaChannelReader& dia) {
  std::vector<float> x, y;
  // Access goes through a const reference, so the const members of the slot are used and reading
  // cannot alter it.
  const TDiaHeaderSlot& self = DiaHeader;
  const TDiaChannelHeader& timeHeader = GroupHead ? *std::as_const(GroupHead->DiaHeader) : *self;
  const std::string file = Info.FileName();
  LoadResult r = dia.ReadDiaChannelData(file, timeHeader, *self, x, y, self->TimeUnit, self->GenerateTime);
  // A channel that was not read completely is never shown as if it were.
  if (r.code != 0 || r.hasError() || x.size() != y.size()) {
    if (r.code == 0) r.error("channel arrays of different lengths", file, 0);
    r.code = -1;
    return r;
  }
  const auto n = static_cast<int32_t>(y.size());
  // The channel takes the new arrays after the checks above, so a failed read leaves its earlier
  // samples in place.
  X = std::move(x);
  Y = std::move(y);
  Header.setSampleCount(n);
  Header.setName(Info.Name);
  Header.setUnit(self->Unit);
  return r;
}

LoadResult LoadChannelFile(const std::filesystem::path& file, TABChannel& out) {
  TZETMMEChan c;
  c.Info.SetFileName(file.string());
  std::error_code ec;
  // Checked first because IsTHISFile answers false for an unreadable file, which would then be
  // treated as ISO.
  if (const std::string why = RegularFileProblem(file); !why.empty()) {
    LoadResult r;
    r.code = -1;
    r.error(why, file.string(), 0);
    return r;
  }
  c.Info.Kind = IsTHISFile(file) ? 2 : 1;
  LoadResult r = c.LoadData();
  // Runs even if loading failed, so the output then holds whatever was read, possibly nothing.
  out = TABChannel::CreateFromSingle(c.X ? *c.X : std::vector<float>{}, c.Y ? *c.Y : std::vector<float>{});
  // The step set by CreateFromSingle is saved before the header is overwritten, and put back if
  // the loaded header has no positive step.
  const int32_t step = out.Header.sampleStep();
  out.Header = c.Header;
  if (out.Header.sampleStep() <= 0) out.Header.setSampleStep(step);
  return r;
}

}  // namespace zen
