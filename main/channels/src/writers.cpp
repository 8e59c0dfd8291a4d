/*
 * Exports measured channels in two forms: a text file of header lines followed by one "x y" line
 * per kept sample, and a spreadsheet with a pair of columns per channel. The text lines are built
 * in memory first, then written to a temporary file that is renamed over the target. Both forms
 * thin the samples, the text by the header's sample step and the sheet by a step worked out from
 * the sample interval. Failures come back as message strings.
 */
#include "zen/channels/writers.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "zen/base/codepage.h"
#include "zen/base/numerics.h"
#include "zen/xlsx/xlsx.h"

namespace zen {

std::string FormatExportValue(double v) { return formatFixed(v, 7, 5); }

namespace {

long long SampleRate(double interval) {
  // The negated comparison also catches NaN, which a plain "interval <= 0" would let through.
  if (!(interval > 0) || !std::isfinite(interval)) return 0;
  const double r = roundHalfEven(1.0 / interval);
  // Keeps the cast within long long; a tiny interval can make the reciprocal infinite.
  if (!std::isfinite(r) || r > 9.0e18) return 0;
  return static_cast<long long>(r);
}

// The same folder keeps the later rename within one file system. In process 42, "out/a.txt" gives
// "out/.a.txt.tmp42"; two writes of one path within a process share that name.
std::filesystem::path TempBeside(const std::filesystem::path& path) {
  // Appended in turn: a literal in front of a temporary string makes GCC 12
  // warn falsely (-Wrestrict) about the insert it inlines.
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp";
  name += std::to_string(static_cast<long>(::getpid()));
  return path.parent_path() / name;
}

}  // namespace

std::vector<std::string> THISExportLines(const TABChannel& c) {
  const CodePage cp = SystemCodePage();
  auto enc = [&](const std::string& s) { return EncodeFromUtf8(s, cp); };
  const TISOChannelHeader& h = c.Header;
  const std::string name = enc(h.name());
  const std::string unit = enc(h.unit());
  const std::size_t n = c.size();
  const std::size_t step = h.sampleStep() > 0 ? static_cast<std::size_t>(h.sampleStep()) : 1;
  // Rounds down, so k * step stays below n: 10 values with step 3 give 3 lines, from indexes 0, 3
  // and 6.
  const std::size_t m = n / step;
  std::vector<std::string> out;
  out.reserve(19 + m);
  out.push_back("ZENTARO Export");
  out.push_back(enc(h.xUnit()));
  out.push_back(unit);
  out.push_back(name);
  out.push_back("$MULTIMEDIA_DATA");
  out.push_back("$GRP_ZET Data");
  out.push_back("$LOC_" + name);
  for (const char* k : {"$DIR_", "$TYP_", "$QAN_", "$CAC_", "$CFC_"}) out.push_back(k);
  out.push_back("$MUN_" + unit);
  out.push_back("$DHS_");
  out.push_back("$NOS_" + std::to_string(m));
  out.push_back("$SPS_" + std::to_string(SampleRate(h.sampleInterval())));
  out.push_back("$TOF_" + formatGeneral(h.timeOfFirst(), 4, 0));
  out.push_back("$ISO_");
  out.push_back("$T/HIS_DATA");
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t j = k * step;
    const float y = c.YValues[j];
    std::string line = FormatExportValue(c.XValues[j]);
    line += ' ';
    // Tested on the stored value, before any inversion, so the marker itself is never negated or
    // printed.
    if (y == TABChannel::kMissing)
      line += '0';
    else
      line += FormatExportValue(c.Inverted ? 0.0 - double(y) : double(y));  // never "-0"
    out.push_back(std::move(line));
  }
  return out;
}

std::string WriteTHISFile(const std::filesystem::path& path, const TABChannel& c) {
  const auto temp = TempBeside(path);
  std::error_code ec;
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return "Cannot write " + path.string();
    for (const std::string& line : THISExportLines(c)) {
      f << line << "\r\n";
    }
    // Forces buffered data out so that a full disk shows in the check below; an error in the
    // destructor would go unseen.
    f.flush();
    if (!f) {
      f.close();
      std::filesystem::remove(temp, ec);
      return "Write error on " + path.string();
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // A second code, so that the cleanup does not overwrite the rename's reason in ec.
    std::error_code ec2;
    std::filesystem::remove(temp, ec2);
    return "Cannot replace " + path.string() + ": " + ec.message();
  }
  return {};
}

// Samples per millisecond, at least 1: an interval of 0.0001 gives 10, and 0.01 gives 0.1, which
// rounds to 0 and becomes 1. The cap of 1.0e9 keeps the result within int.
int SpreadsheetStep(double interval) {
  const long long per_ms = (interval > 0 && std::isfinite(interval))
                               ? static_cast<long long>(roundHalfEven(std::min(1.0 / interval / 1000.0, 1.0e9)))
                               : 1;
  return per_ms < 1 ? 1 : static_cast<int>(per_ms);
}

std::string WriteChannelsSpreadsheet(const std::filesystem::path& path, const std::vector<const TABChannel*>& channels,
                                     const std::string& title) {
  XlsxWriter x;
  if (!x.create(path)) return x.error();
  bool ok = x.addSheet("Zentaro Data");
  ok = ok && x.writeString(0, 0, "Zentarro Export");
  ok = ok && x.writeString(1, 0, "Title");
  ok = ok && x.writeString(1, 1, title);
  for (std::size_t k = 0; ok && k < channels.size(); ++k) {
    const TABChannel& c = *channels[k];
    const int col = static_cast<int>(2 * k);
    ok = ok && x.writeString(7, col, c.Header.name());
    ok = ok && x.writeString(8, col, c.Header.xUnit());
    ok = ok && x.writeString(8, col + 1, c.Header.unit());
    const std::size_t s = static_cast<std::size_t>(SpreadsheetStep(c.Header.sampleInterval()));
    int row = 9;
    for (std::size_t i = 0; ok && i < c.size(); i += s, ++row) {
      // Rows count from 0, so 1048575 is the last one used; further samples of this channel are
      // dropped without an error.
      if (row >= 1048576) break;  // the format's last row
      ok = x.writeString(row, col, FormatExportValue(c.XValues[i])) &&
           x.writeString(row, col + 1, FormatExportValue(c.YValues[i]));
    }
  }
  if (!ok) {
    std::string e = x.error();
    return e.empty() ? "Cannot write " + path.string() : e;
  }
  return x.close();
}

}  // namespace zen
