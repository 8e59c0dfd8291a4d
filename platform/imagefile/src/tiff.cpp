// TIFF through libtiff, read from memory: the first page, 8-bit and 16-bit
// grey and RGB read row by row (16-bit keeps the high byte), every other
// layout through libtiff's RGBA decoder.
#include <tiffio.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>

#include "zen/base/replace_file.h"
#include "zen/base/trace.h"
#include "zen/imagefile/imagefile.h"

namespace zen::imagefile {

namespace {
struct MemFile {
  std::span<const uint8_t> bytes;
  toff_t pos = 0;
  std::vector<uint8_t>* out = nullptr;  // for writing
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<MemFile*>(h);
  if (size <= 0 || m->pos >= m->bytes.size()) return 0;
  size_t n = std::min<size_t>(static_cast<size_t>(size), m->bytes.size() - m->pos);
  std::memcpy(buf, m->bytes.data() + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<MemFile*>(h);
  if (!m->out || size < 0) return 0;
  size_t end = m->pos + static_cast<size_t>(size);
  if (end > m->out->size()) m->out->resize(end);
  std::memcpy(m->out->data() + m->pos, buf, static_cast<size_t>(size));
  m->pos = end;
  m->bytes = *m->out;
  return size;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  size_t size = m->out ? m->out->size() : m->bytes.size();
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->pos) : static_cast<int64_t>(size);
  int64_t p = base + static_cast<int64_t>(off);
  if (p < 0) return static_cast<toff_t>(-1);
  m->pos = static_cast<toff_t>(p);
  return m->pos;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
  auto* m = static_cast<MemFile*>(h);
  return m->out ? m->out->size() : m->bytes.size();
}
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through these; they go to the debug trace, never stderr.
thread_local std::string g_lastError;
int ErrorHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  g_lastError = std::string(module ? module : "") + ": " + buf;
  return 1;
}
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

TIFF* OpenMem(MemFile& m, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, 512 * 1024 * 1024);
  TIFF* t = TIFFClientOpenExt("memory", mode, &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  return t;
}
}  // namespace

LoadResult decodeTiff(std::span<const uint8_t> bytes) {
  auto fail = [](std::string why) { return LoadResult{cv::Mat(), "TIFF: " + std::move(why)}; };
  g_lastError.clear();
  MemFile m{bytes};
  std::unique_ptr<TIFF, TiffCloser> tif(OpenMem(m, "rm"));
  if (!tif) return fail(g_lastError.empty() ? "cannot open" : g_lastError);
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = 0, planar = PLANARCONFIG_CONTIG, fmt = SAMPLEFORMAT_UINT;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &fmt);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photo)) photo = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || int64_t(w) * h > kMaxPixels)
    return fail("bad size " + std::to_string(w) + "x" + std::to_string(h));

  cv::Mat img(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  bool simple = !TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_CONTIG && fmt == SAMPLEFORMAT_UINT &&
                (bps == 8 || bps == 16) &&
                (((photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE) && spp >= 1) ||
                 (photo == PHOTOMETRIC_RGB && spp >= 3));
  if (simple) {
    tmsize_t lineSize = TIFFScanlineSize(tif.get());
    size_t need = static_cast<size_t>(w) * spp * (bps / 8);
    if (lineSize <= 0 || static_cast<size_t>(lineSize) < need) return fail("bad scanline size");
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    // Index of the most significant byte of a 16-bit sample in the buffer
    // (libtiff gives samples in host order).
    const size_t hi = std::endian::native == std::endian::little ? 1 : 0;
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
        return fail(g_lastError.empty() ? "read error at row " + std::to_string(y) : g_lastError);
      uint8_t* d = img.ptr<uint8_t>(static_cast<int>(y));
      const uint8_t* s = line.data();
      size_t step = static_cast<size_t>(spp) * (bps / 8);
      size_t bo = bps == 16 ? hi : 0;
      size_t cs = bps / 8;
      if (photo == PHOTOMETRIC_RGB) {
        for (uint32_t x = 0; x < w; ++x, s += step, d += 3) {
          d[2] = s[bo];
          d[1] = s[cs + bo];
          d[0] = s[2 * cs + bo];
        }
      } else {
        bool invert = photo == PHOTOMETRIC_MINISWHITE;
        for (uint32_t x = 0; x < w; ++x, s += step, d += 3) {
          uint8_t v = invert ? static_cast<uint8_t>(255 - s[bo]) : s[bo];
          d[0] = d[1] = d[2] = v;
        }
      }
    }
    return {img, {}};
  }

  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), emsg)) return fail(emsg);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    return fail(g_lastError.empty() ? "decode error" : g_lastError);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = img.ptr<uint8_t>(static_cast<int>(y));
    const uint32_t* s = raster.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x, d += 3) {
      d[2] = static_cast<uint8_t>(TIFFGetR(s[x]));
      d[1] = static_cast<uint8_t>(TIFFGetG(s[x]));
      d[0] = static_cast<uint8_t>(TIFFGetB(s[x]));
    }
  }
  return {img, {}};
}

namespace {
bool WriteRgbPage(TIFF* tif, const cv::Mat& image, std::string* error) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.cols));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.rows));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // One strip per page. The strip is not encoded (no compression), so its
  // bytes go out as raw data: rows turned to RGB a band at a time into a
  // buffer that stays in cache, each band appended to the strip, instead of
  // a whole RGB copy of the page that libtiff would copy once more.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.rows));
  const size_t rowBytes = static_cast<size_t>(image.cols) * 3;
  const int band = std::max(1, static_cast<int>((256 * 1024) / rowBytes));
  thread_local cv::Mat rgb;
  for (int y = 0; y < image.rows; y += band) {
    const int n = std::min(band, image.rows - y);
    rgb.create(n, image.cols, CV_8UC3);
    cv::cvtColor(image.rowRange(y, y + n), rgb, cv::COLOR_BGR2RGB);
    if (TIFFWriteRawStrip(tif, 0, rgb.data, static_cast<tmsize_t>(rowBytes * static_cast<size_t>(n))) < 0) {
      if (error) *error = "TIFF: " + g_lastError;
      return false;
    }
  }
  return true;
}
}  // namespace

bool saveTiff24(const std::string& path, const cv::Mat& image, std::string* error) {
  if (image.empty() || image.type() != CV_8UC3) {
    if (error) *error = "saveTiff24: needs a CV_8UC3 image";
    return false;
  }
  // A one-page file written straight to its temporary name.
  MultiPageTiffWriter w;
  if (!w.open(path, error)) return false;
  if (!w.addPage(image, error)) {
    w.discard();
    return false;
  }
  return w.close(error);
}

MultiPageTiffWriter::~MultiPageTiffWriter() { close(); }

bool MultiPageTiffWriter::open(const std::string& path, std::string* error) {
  close();
  path_ = path;
  auto replace = std::make_shared<zen::ReplaceFile>(path);
  if (!replace->ok()) {
    if (error) *error = "Cannot create " + path + ": " + replace->Error();
    return false;
  }
  const std::string tmp = replace->TempPath().string();
  g_lastError.clear();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, nullptr);
  TIFF* t = TIFFOpenExt(tmp.c_str(), "w", opts);
  TIFFOpenOptionsFree(opts);
  if (!t) {
    if (error) *error = "Cannot create " + tmp + (g_lastError.empty() ? "" : ": " + g_lastError);
    return false;
  }
  tif_ = t;
  replace_ = std::move(replace);
  pages_ = 0;
  return true;
}

bool MultiPageTiffWriter::addPage(const cv::Mat& image, std::string* error) {
  if (!tif_) {
    if (error) *error = "TIFF: not open";
    return false;
  }
  if (image.empty() || image.type() != CV_8UC3) {
    if (error) *error = "TIFF: a page needs a CV_8UC3 image";
    return false;
  }
  TIFF* t = static_cast<TIFF*>(tif_);
  if (!WriteRgbPage(t, image, error)) return false;
  if (!TIFFWriteDirectory(t)) {
    if (error) *error = "TIFF: " + g_lastError;
    return false;
  }
  ++pages_;
  return true;
}

void MultiPageTiffWriter::discard() {
  if (!tif_) return;
  TIFFClose(static_cast<TIFF*>(tif_));
  tif_ = nullptr;
  replace_.reset();  // removes the temporary
}

bool MultiPageTiffWriter::close(std::string* error) {
  if (!tif_) return true;
  TIFFClose(static_cast<TIFF*>(tif_));
  tif_ = nullptr;
  const std::shared_ptr<zen::ReplaceFile> replace = std::move(replace_);
  if (!replace->Commit()) {
    if (error) *error = "Cannot write " + path_ + ": " + replace->Error();
    return false;
  }
  return true;
}

}  // namespace zen::imagefile
