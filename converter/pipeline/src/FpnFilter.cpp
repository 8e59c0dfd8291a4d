/*
 * Corrects the fixed pattern of a sensor in raw 16-bit frames, with one filter class per
 * correction type. CreateFpnFilter picks the class, Setup takes over geometry, temperature and bit
 * depth and has Prepare turn the section's planes into tables, and ApplyRows combines each sample
 * with its table entry. A section that cannot be used leaves its reason in the shared fault
 * string, which the table-based filters report through Covers. ApplyRows does not check table
 * bounds itself, so Covers must have accepted the frame size first. Its row range indexes into
 * whole-frame pointers, so a frame can be processed in separate bands.
 */
#include "pipeline/FpnFilter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "FastKernels.h"
#include "kzvLib/InterpolateFpn.h"
#include "sections/Fpn.h"
#include "sections/Play.h"

namespace {
// Built byte by byte, so the result depends neither on alignment nor on the host's byte order: the
// bytes 12 34 (hex) give 0x1234 here and 0x3412 from LE16.
uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The section's geometry in words, for the reasons below.
std::string Geometry(const BaseFpn* fpn) {
  return "FPN width " + std::to_string(fpn->GetFpnWidth()) + ", height " + std::to_string(fpn->GetFpnHeight()) +
         " and plane count " + std::to_string(fpn->GetFpnPlanes());
}

// Plane i of the section when it starts at an even offset and holds at least
// `bytes` bytes, else null with the reason in `fault`. Callers ask before
// they size anything from `bytes`: what the section really holds bounds
// every table built from it.
const uint8_t* PlaneOf(const BaseFpn* fpn, int i, size_t bytes, std::string& fault) {
  // On success fault is left untouched. The null test comes first because the later messages and
  // checks describe a plane that exists, and the size test comes last because only there does the
  // caller's need matter.
  const uint8_t* p = fpn->GetPlane(i);
  if (!p) {
    if (fpn->GetHeldDataBytes() == 0)
      fault = "the FPN section holds no plane data";
    else
      fault = "the FPN plane " + std::to_string(i) + " offset " +
              std::to_string(uint32_t(fpn->GetPlaneOffset(i)) + uint32_t(fpn->GetDataOffset())) +
              " lies outside the " + std::to_string(fpn->GetHeldDataBytes()) + " bytes of FPN data";
    return nullptr;
  }
  // The planes of these filters hold 16-bit values: a plane that starts at an
  // odd offset would be read across the bytes of its values.
  if (fpn->GetPlaneOffset(i) % 2 != 0) {
    fault = "the FPN plane " + std::to_string(i) + " offset " +
            std::to_string(uint32_t(fpn->GetPlaneOffset(i)) + uint32_t(fpn->GetDataOffset())) +
            " is odd: the plane's 16-bit values would be read across their bytes";
    return nullptr;
  }
  if (fpn->GetPlaneBytes(i) < bytes) {
    fault = "FPN plane " + std::to_string(i) + " holds " + std::to_string(fpn->GetPlaneBytes(i)) + " bytes where the " +
            Geometry(fpn) + " need " + std::to_string(bytes);
    return nullptr;
  }
  return p;
}
}  // namespace

// True does not mean that the filter is usable: a bad section also gives true, with the reason in
// fault, and shows up only when Covers is asked. False comes from a Prepare that does not support
// the type. Without a section the geometry fields keep their former values, and without play data
// so does the temperature.
bool FpnFilter::Setup(const BaseFpn* fpn, const BasePlay* play, int depth_) {
  if (fpn) {
    fpnType = fpn->GetFpnType();
    fpnWidth = fpn->GetFpnWidth();
    fpnHeight = fpn->GetFpnHeight();
  }
  if (play) sensorTemp = play->GetSensorTemp();
  depth = depth_;
  // Cleared before Prepare runs, since the Prepare methods only ever set a fault and a reason from
  // an earlier section would otherwise stick.
  fault.clear();
  // A section whose geometry its own bytes contradict backs no table: the
  // filter is refused before anything is sized from that geometry.
  if (fpn) fault = fpn->GeometryFault();
  if (!fault.empty()) {
    tables.clear();
    return true;
  }
  return Prepare(fpn);
}

// The base class has no tables to build; its false is what Setup passes on for a type that has no
// filter of its own.
bool FpnFilter::Prepare(const BaseFpn*) { return false; }

bool FpnFilter::Covers(int, int, std::string&) const { return true; }

// The fault is tested before the sizes, so a refused section is reported by its real cause and
// leftover tables are never consulted. A table larger than the frame is accepted, as the callers
// read a centred window of it.
bool FpnFilter::CoversCentred(int rows, int cols, std::string& why) const {
  if (!fault.empty()) {
    why = fault;
    return false;
  }
  if (fpnWidth < cols || fpnHeight < rows) {
    why = "the FPN width " + std::to_string(fpnWidth) + " and height " + std::to_string(fpnHeight) +
          " do not cover the " + std::to_string(cols) + " x " + std::to_string(rows) + " frame";
    return false;
  }
  return true;
}

// Without a table each sample is shaded with a table value of 0, so only the offset plays a part.
// The two loops over rows and columns are folded into one running index.
void FpnFilter::ApplyRows(uint16_t* dst, const uint16_t* src, int, int cols, int offset, int ra, int rb) const {
  const size_t n = size_t(rb) * cols;
  for (size_t i = size_t(ra) * cols; i < n; ++i) dst[i] = Shade(src[i], 0, uint32_t(offset));
}

// ---- type 1 -----------------------------------------------------------------

bool FpnOffsetGainFilter::Prepare(const BaseFpn* fpn) {
  tables.clear();
  // Reset with the tables, because it is also the distance from the dark to the bright half; the
  // two must describe the same section.
  planeValues_ = 0;
  if (!fpn) return true;
  // The dark and bright tables each hold planes x width x height values and
  // are read width x height deep: without a plane there is nothing to read.
  if (fpn->GetFpnPlanes() < 1) {
    fault = "the FPN plane count is 0 (type 1 needs at least one plane)";
    return true;
  }
  const size_t n = size_t(fpn->GetFpnPlanes()) * fpnHeight * fpnWidth;
  for (int i = 0; i < 4; ++i) {
    // The four values are indexed by 2 x (row parity) + (column parity), which is how ApplyRows
    // picks them.
    low[i] = fpn->GetPhaseValue(i);
    high[i] = fpn->GetPhaseValue2(i);
  }
  // Each plane gets 2n bytes of room, n bytes of which come from the section;
  // the samples are little-endian, as the cameras wrote them. Both planes are
  // checked before the room is taken.
  const uint8_t* p0 = PlaneOf(fpn, 0, n, fault);
  const uint8_t* p1 = p0 ? PlaneOf(fpn, 1, n, fault) : nullptr;
  if (!p0 || !p1) return true;
  planeValues_ = n;
  std::vector<uint16_t> both(2 * n, 0);
  // With n = 5 the steps b = 0 and 2 read whole words and b = 4 takes the last byte alone as a low
  // byte, so nothing past the n checked bytes is read. The dark values go to the start of the
  // vector, the bright ones from index n on; entries that get no bytes stay 0.
  for (size_t b = 0; b + 1 < n + 1 && b / 2 < n; b += 2) {
    if (b + 1 < n) {
      both[b / 2] = LE16(p0 + b);
      both[n + b / 2] = LE16(p1 + b);
    } else if (b < n) {
      both[b / 2] = p0[b];
      both[n + b / 2] = p1[b];
    }
  }
  tables.push_back(std::move(both));
  return true;
}

bool FpnOffsetGainFilter::Covers(int rows, int cols, std::string& why) const {
  if (!CoversCentred(rows, cols, why)) return false;
  if (tables.empty() || planeValues_ < size_t(fpnWidth) * fpnHeight) {
    why = "the FPN tables hold " + std::to_string(planeValues_) + " values where the FPN width " +
          std::to_string(fpnWidth) + " and height " + std::to_string(fpnHeight) + " need " +
          std::to_string(size_t(fpnWidth) * fpnHeight);
    return false;
  }
  return true;
}

const uint16_t* FpnOffsetGainFilter::GetTable0() const {
  return tables.empty() ? nullptr : tables[0].data();
}
const uint16_t* FpnOffsetGainFilter::GetTable1() const {
  return tables.empty() ? nullptr : tables[0].data() + planeValues_;
}

void FpnOffsetGainFilter::ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int, int ra,
                                    int rb) const {
  const uint16_t* dark = GetTable0();
  const uint16_t* bright = GetTable1();
  const int r0 = CentreRow(rows), c0 = CentreCol(cols);
  for (int r = ra; r < rb; ++r) {
    // Index of the table entry under the row's first sample. The table's row length is fpnWidth,
    // not cols, so a narrower frame skips the rest of each table row.
    const size_t t = size_t(r0 + r) * fpnWidth + c0;
    // The parity is that of the frame row, not of the centred table row, so the phase values do
    // not shift with the centring.
    const int lo[2] = {low[2 * (r % 2)], low[2 * (r % 2) + 1]}, hi[2] = {high[2 * (r % 2)], high[2 * (r % 2) + 1]};
    if (fastk::FpnDarkBrightRow(dst + size_t(r) * cols, src + size_t(r) * cols, dark + t, bright + t, cols, lo, hi))
      continue;
    for (int c = 0; c < cols; ++c)
      dst[size_t(r) * cols + c] =
          pixel::FpnDarkBright(src[size_t(r) * cols + c], dark[t + c], bright[t + c], lo[c % 2], hi[c % 2]);
  }
}

// ---- type 2 -----------------------------------------------------------------

bool FpnLUTFilter::Prepare(const BaseFpn* fpn) {
  tables.clear();
  if (!fpn) return true;
  points = fpn->GetFpnPlanes();
  // Every position has `points` consecutive values in a plane, so n counts values, not positions,
  // and each plane needs 2n bytes.
  const size_t n = size_t(points) * fpnHeight * fpnWidth;
  if (points < 1) {
    fault = "the FPN plane count is 0 (type 2 needs at least one LUT point)";
    return true;
  }
  // The interpolation takes its count as int32_t; a larger n would not survive the cast below.
  if (n > size_t(INT32_MAX)) {
    fault = "the " + Geometry(fpn) + " give more LUT entries than a table holds";
    return true;
  }
  std::vector<uint16_t> planes[4];
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = PlaneOf(fpn, i, 2 * n, fault);
    if (!p) return true;
    planes[i].resize(n);
    for (size_t j = 0; j < n; ++j) planes[i][j] = BE16(p + 2 * j);
  }
  std::vector<uint16_t> tmp(n);
  const int T = sensorTemp;
  // Both the temperature and the plane parameters are brought to a scale that starts 128 lower:
  // with T = 20 and parameters 130 and 170 the last three arguments are 148, 18 and 40.
  InterpolateFpn12(tmp.data(), planes[0].data(), planes[1].data(), planes[2].data(),
                   planes[3].data(), int32_t(n), T + 128, T + 128 - fpn->GetPlaneParam(1),
                   fpn->GetPlaneParam(3) - fpn->GetPlaneParam(1));
  const size_t positions = size_t(fpnHeight) * fpnWidth;
  tables.reserve(positions);
  for (size_t pos = 0; pos < positions; ++pos) {
    const uint16_t* p = tmp.data() + pos * points;
    std::vector<uint16_t> lut(4 * size_t(points));
    // Each gap between two points is spread over four entries. With the points 100 and 139, d is
    // 40 and the entries are 100, 110, 120 and 130; the next point then begins its own group.
    for (int j = 0; j + 1 < points; ++j) {
      const uint16_t d = uint16_t(p[j + 1] - p[j] + 1);
      lut[4 * j] = p[j];
      lut[4 * j + 1] = uint16_t(p[j] + d / 4);
      lut[4 * j + 2] = uint16_t(p[j] + 2 * d / 4);
      lut[4 * j + 3] = uint16_t(p[j] + 3 * d / 4);
    }
    // The last point has no successor to step towards, so its value fills all four entries and the
    // table ends flat.
    for (int e = 0; e < 4; ++e) lut[4 * (points - 1) + e] = p[points - 1];
    tables.push_back(std::move(lut));
  }
  return true;
}

bool FpnLUTFilter::Covers(int, int cols, std::string& why) const {
  if (!fault.empty()) {
    why = fault;
    return false;
  }
  // Only the first four table rows are read, one for each row class, so the frame's height does
  // not matter here, unlike in the centred filters.
  if (fpnWidth < cols || fpnHeight < 4 || tables.size() < size_t(fpnWidth) * 4) {
    why = "the FPN width " + std::to_string(fpnWidth) + " and height " + std::to_string(fpnHeight) +
          " do not cover " + std::to_string(cols) + " columns and 4 row classes";
    return false;
  }
  return true;
}

void FpnLUTFilter::ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                             int rb) const {
  // A frame of one row would give 0 and a division by zero in the class below.
  const int half = rows / 2 > 0 ? rows / 2 : 1;
  for (int i = ra; i < rb; ++i) {
    // Bit 0 is the row's parity, bit 1 the half of the frame. With 6 rows, half is 3 and row 4
    // gets class 2; with 5 rows, half is 2 and row 4 would get class 4, which the next line brings
    // back to 2.
    int cls = (i % 2) + 2 * (i / half);
    if (cls > 3) cls = 2 + (i % 2);  // the odd last row stays in the bottom classes
    for (int j = 0; j < cols; ++j) {
      const std::vector<uint16_t>& lut = tables[size_t(j) + size_t(cls) * fpnWidth];
      size_t idx = Shade(src[size_t(i) * cols + j], 0, uint32_t(offset));
      // Samples beyond the table take its last entry. The table has at least four entries, since
      // Prepare refuses a section without points, so the subtraction cannot wrap.
      if (idx >= lut.size()) idx = lut.size() - 1;
      dst[size_t(i) * cols + j] = lut[idx];
    }
  }
}

// ---- types 3, 4 and 7 -------------------------------------------------------

bool FpnShadingFilter::Prepare(const BaseFpn* fpn) {
  tables.clear();
  zeroTable_ = false;
  const size_t n = fpn ? size_t(fpn->GetFpnPlanes()) * fpnHeight * fpnWidth : 0;
  // The plane is fetched directly and not through PlaneOf: the values are single bytes, so an odd
  // offset does no harm, and absent data is no fault for these types.
  const uint8_t* p = fpn ? fpn->GetPlane(0) : nullptr;
  if (fpn && n > 0 && !p) {
    // No data behind the planes: every table value is 0.
    zeroTable_ = true;
    return true;
  }
  if (p && fpn->GetPlaneBytes(0) < n) {
    fault = "FPN plane 0 holds " + std::to_string(fpn->GetPlaneBytes(0)) + " bytes where the " + Geometry(fpn) +
            " need " + std::to_string(n);
    return true;
  }
  std::vector<uint16_t> off(n, 0);
  if (p)
    for (size_t i = 0; i < n; ++i) off[i] = Unpack(int8_t(p[i]));
  tables.push_back(std::move(off));
  // A constant second table for callers of GetTable1; ApplyRows here does not read it. In the
  // type-6 formula, which shifts the product right by 9, 512 is a gain of one.
  tables.emplace_back(n, uint16_t(512));
  return true;
}

// Tells of rows that Covers lets through although the table does not reach them. A height of 1080
// and 1082 rows give "rows 1080 to 1081 pass unchanged"; a frame that fits gives an empty string.
std::string FpnShadingFilter::CoverageNote(int rows, int) const {
  if (fpnHeight < 1 || rows <= fpnHeight) return {};
  const std::string rest = rows - fpnHeight == 1 ? "row " + std::to_string(fpnHeight) + " passes unchanged"
                                                  : "rows " + std::to_string(fpnHeight) + " to " +
                                                        std::to_string(rows - 1) + " pass unchanged";
  return "FPN correction covers " + std::to_string(fpnHeight) + " of " + std::to_string(rows) +
         " rows: the FPN height is " + std::to_string(fpnHeight) + "; " + rest;
}

const uint16_t* FpnShadingFilter::GetTable0() const {
  return tables.empty() ? nullptr : tables[0].data();
}
const uint16_t* FpnShadingFilter::GetTable1() const {
  return tables.size() < 2 ? nullptr : tables[1].data();
}

bool FpnShadingFilter::Covers(int rows, int cols, std::string& why) const {
  if (!fault.empty()) {
    why = fault;
    return false;
  }
  // Type 4 leaves the first four columns without a table value, so they do not count against the
  // table's width: 1924 columns fit a width of 1920 when colOffset is 0.
  const int skip = fpnType == 4 ? 4 : 0;
  const int used = std::min(rows, fpnHeight);
  // A frame taller than the table is accepted and corrected only as far as the table goes. The row
  // offset then plays no part in the lookup, so its sum is checked only for frames that fit; the
  // sums use 64 bits so that large offsets cannot overflow.
  const int corrected = cols > skip ? cols - skip : 0;
  // A table without rows corrects nothing: every row would pass unchanged.
  if ((rows > 0 && fpnHeight < 1) ||
      (used > 0 && (rowOffset < 0 || colOffset < 0 || (rows <= fpnHeight && int64_t(rowOffset) + rows > fpnHeight) ||
                    int64_t(colOffset) + corrected > fpnWidth))) {
    why = "the FPN width " + std::to_string(fpnWidth) + " and height " + std::to_string(fpnHeight) +
          " with offsets " + std::to_string(colOffset) + "," + std::to_string(rowOffset) +
          " do not cover the " + std::to_string(cols) + " x " + std::to_string(rows) + " frame";
    return false;
  }
  // An empty table is acceptable only when Prepare found no data at all; ApplyRows then takes its
  // path without a table.
  if (!zeroTable_ && (tables.empty() || tables[0].size() < size_t(fpnWidth) * fpnHeight)) {
    why = "the FPN shading table holds " + std::to_string(tables.empty() ? 0 : tables[0].size()) +
          " values where the FPN width " + std::to_string(fpnWidth) + " and height " + std::to_string(fpnHeight) +
          " need " + std::to_string(size_t(fpnWidth) * fpnHeight);
    return false;
  }
  return true;
}

void FpnShadingFilter::ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                                 int rb) const {
  // The sum is cut to 16 bits before it is widened, so a negative one wraps: -1 becomes 65535.
  const uint32_t f = uint16_t(offset + fpnLevel);
  const int skip = fpnType == 4 ? 4 : 0;
  const uint16_t* t = GetTable0();
  for (int k = ra; k < rb; ++k) {
    const uint16_t* s = src + size_t(k) * cols;
    uint16_t* d = dst + size_t(k) * cols;
    // Rows below the table get neither a table value nor the offset. The copy is skipped when the
    // filter works in place, where memcpy would be given overlapping buffers.
    if (rows > fpnHeight && k >= fpnHeight) {
      if (d != s) std::memcpy(d, s, size_t(cols) * 2);
      continue;
    }
    int c = 0;
    for (; c < std::min(skip, cols); ++c) d[c] = Shade(s[c], 0, f);
    if (!t) {
      for (; c < cols; ++c) d[c] = Shade(s[c], 0, f);
      continue;
    }
    // Must follow the same case split as Covers: adding rowOffset for a taller frame would run
    // past the rows that were checked.
    const int tr = rows <= fpnHeight ? rowOffset + k : k;
    const uint16_t* row = t + size_t(tr) * fpnWidth + colOffset;
    // m counts table columns from 0 while c carries on after the skipped samples, so for type 4
    // frame column 4 meets table column colOffset.
    for (int m = 0; c < cols; ++c, ++m) d[c] = Shade(s[c], row[m], f);
  }
}

// ---- type 6 -----------------------------------------------------------------

bool FpnOffsetGainFilter2::Prepare(const BaseFpn* fpn) {
  tables.clear();
  if (!fpn) return true;
  const int t0 = fpn->GetPlaneParam(0), t2 = fpn->GetPlaneParam(2), t3 = fpn->GetPlaneParam(3),
            t4 = fpn->GetPlaneParam(4);
  // Kept as a byte, 0 to 255, before the plane parameters are subtracted from it; a temperature of
  // -10 becomes 246.
  const int T = sensorTemp & 0xFF;
  const size_t N = size_t(fpnWidth) * fpnHeight;
  if (N > size_t(INT32_MAX)) {
    fault = "the FPN width " + std::to_string(fpnWidth) + " and height " + std::to_string(fpnHeight) +
            " give more values than a table holds";
    return true;
  }
  // Every plane is checked against what the section holds before the tables
  // are sized from the geometry.
  const uint8_t* p[4] = {};
  // With all three of these parameters 0 there is nothing to interpolate between and plane 0 is
  // used alone. t3 serves only this decision.
  const int planes = (t2 || t3 || t4) ? 4 : 1;
  for (int i = 0; i < planes; ++i)
    if (!(p[i] = PlaneOf(fpn, i, 4 * N, fault))) return true;
  std::vector<uint16_t> both(2 * N, 0);
  if (planes == 4) {
    std::vector<uint16_t> values[4];
    for (int i = 0; i < 4; ++i) {
      values[i].resize(2 * N);
      for (size_t j = 0; j < 2 * N; ++j) values[i][j] = BE16(p[i] + 2 * j);
    }
    // Each plane holds N offsets followed by N gains, hence 2N values read per plane but N as the
    // count here.
    InterpolateFpnTables(both.data(), values[0].data(), values[1].data(), values[2].data(),
                         values[3].data(), int32_t(N), T - t0, T - t2, t4 - t2);
  } else {
    for (size_t j = 0; j < N; ++j) {
      // The offset is an 11-bit two's complement number, extended to 16 bits: 0x3FF stays 1023,
      // 0x400 becomes -1024 and 0x7FF becomes -1. The gain in the second half is taken as it
      // stands.
      uint16_t v = BE16(p[0] + 2 * j) & 0x7FF;
      if (v & 0x400) v |= 0xF800;
      both[j] = v;
      both[N + j] = BE16(p[0] + 2 * (N + j));
    }
  }
  tables.push_back(std::move(both));
  return true;
}

bool FpnOffsetGainFilter2::Covers(int rows, int cols, std::string& why) const {
  if (!CoversCentred(rows, cols, why)) return false;
  if (tables.empty() || tables[0].size() < 2 * size_t(fpnWidth) * fpnHeight) {
    why = "the FPN offset and gain tables do not hold the FPN width " + std::to_string(fpnWidth) + " x height " +
          std::to_string(fpnHeight);
    return false;
  }
  return true;
}

const uint16_t* FpnOffsetGainFilter2::GetTable0() const {
  return tables.empty() ? nullptr : tables[0].data();
}
const uint16_t* FpnOffsetGainFilter2::GetTable1() const {
  return tables.empty() ? nullptr : tables[0].data() + size_t(fpnWidth) * fpnHeight;
}

void FpnOffsetGainFilter2::ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                                     int rb) const {
  const uint16_t* off = GetTable0();
  const uint16_t* gain = GetTable1();
  const int r0 = CentreRow(rows), c0 = CentreCol(cols);
  // Kept as a signed int, not cut to 16 bits as in the shading filter. With base 64, a sample of
  // 500, an offset of -10 and a gain of 512 the result is 490 + 64 = 554.
  const int base = offset + fpnLevel;
  for (int r = ra; r < rb; ++r) {
    const size_t t = size_t(r0 + r) * fpnWidth + c0;
    const uint16_t* s = src + size_t(r) * cols;
    uint16_t* d = dst + size_t(r) * cols;
    if (fastk::FpnOffsetGainRow(d, s, off + t, gain + t, cols, base)) continue;
    for (int c = 0; c < cols; ++c) d[c] = pixel::FpnOffsetGain(s[c], off[t + c], gain[t + c], base);
  }
}

// ---- type 9 -----------------------------------------------------------------

bool FpnOffsetGainFilterGx::Prepare(const BaseFpn* fpn) {
  tables.clear();
  // Covers judges by the sizes of these two vectors, so they are emptied along with the tables;
  // values from an earlier section could otherwise pass for current ones.
  gain.clear();
  offsetPlane.clear();
  if (!fpn) return true;
  const size_t N = size_t(fpnWidth) * fpnHeight;
  const size_t bytes = 2 * size_t(fpn->GetFpnPlanes()) * N;
  // The plane is checked against what the section holds before anything is
  // sized from the geometry.
  const uint8_t* p = PlaneOf(fpn, 0, bytes, fault);
  if (!p) return true;
  // Gain and offset alternate word by word in plane 0, so every pixel needs 4 bytes, which a plane
  // count below 2 does not provide.
  if (bytes < 4 * N) {
    fault = "the FPN plane count " + std::to_string(fpn->GetFpnPlanes()) +
            " gives no gain and offset per pixel (type 9 needs 2)";
    return true;
  }
  gain.assign(N, 0);
  offsetPlane.assign(N, 0);
  std::vector<uint16_t> copy(bytes / 2);
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = BE16(p + 2 * i);
  const int D = fpn->GetFpnParamD();
  // Scales the stored offsets to the working depth. At a depth other than 12, D = 12 or D = 0
  // shifts by 2, so -8 becomes -2; a D below 10 gives a negative shift, and the offset is then
  // kept as stored.
  const int shift = depth == 12 ? 0 : (D != 0 ? D - 10 : 2);
  for (size_t i = 0; i < N; ++i) {
    // The top bit is dropped, so the gain lies between 0 and 32767 and is not negative even when
    // read as a signed 16-bit number.
    gain[i] = copy[2 * i] & 0x7FFF;
    const int16_t o = int16_t(copy[2 * i + 1]);
    offsetPlane[i] = int16_t(shift >= 0 ? (o >> std::min(shift, 15)) : o);
  }
  // GetTable0 hands out the raw interleaved words, while ApplyRows reads the separated and scaled
  // vectors. The move comes last because the loop above still reads from copy.
  tables.push_back(std::move(copy));
  return true;
}

bool FpnOffsetGainFilterGx::Covers(int rows, int cols, std::string& why) const {
  if (!CoversCentred(rows, cols, why)) return false;
  if (gain.size() < size_t(fpnWidth) * fpnHeight || offsetPlane.size() < gain.size()) {
    why = "the FPN gain and offset tables do not hold the FPN width " + std::to_string(fpnWidth) + " x height " +
          std::to_string(fpnHeight);
    return false;
  }
  return true;
}

const uint16_t* FpnOffsetGainFilterGx::GetTable0() const {
  return tables.empty() ? nullptr : tables[0].data();
}

void FpnOffsetGainFilterGx::ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                                      int rb) const {
  const int r0 = CentreRow(rows), c0 = CentreCol(cols);
  for (int r = ra; r < rb; ++r) {
    const size_t t = size_t(r0 + r) * fpnWidth + c0;
    // When the kernel declines, the plain loop below gives the same values. A gain of 1024, a
    // sample of 100, a pixel offset of -20 and an offset of 64 give 80 x 1024 / 512 + 64 = 224.
    if (fastk::FpnGxRow(dst + size_t(r) * cols, src + size_t(r) * cols, gain.data() + t, offsetPlane.data() + t,
                        cols, offset, clampOutput))
      continue;
    for (int c = 0; c < cols; ++c)
      dst[size_t(r) * cols + c] =
          Word(pixel::FpnGainOffset(src[size_t(r) * cols + c], gain[t + c], offsetPlane[t + c], offset), clampOutput);
  }
}

// The argument only selects the class; the fpnType member that the shading filter tests for its
// column skip is set later, by Setup, from the section. An unknown type gets the base filter, so
// the result is never null.
std::unique_ptr<FpnFilter> CreateFpnFilter(int fpnType) {
  switch (fpnType) {
    case 1: return std::make_unique<FpnOffsetGainFilter>();
    case 2: return std::make_unique<FpnLUTFilter>();
    case 3:
    case 4: return std::make_unique<FpnShadingFilter>();
    case 6: return std::make_unique<FpnOffsetGainFilter2>();
    case 7: return std::make_unique<FpnShadingFilter2>();
    case 9: return std::make_unique<FpnOffsetGainFilterGx>();
    default: return std::make_unique<FpnFilter>();
  }
}
