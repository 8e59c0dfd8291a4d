// TIFF through libtiff, read from memory: the first page, 8-bit and 16-bit
// grey and RGB read row by row (16-bit keeps the high byte), every other
// layout through libtiff's RGBA decoder.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "zen/base/replace_file.h"
#include "zen/base/trace.h"
#include "zen/imagefile/imagefile.h"

namespace zen::imagefile {

namespace {
// Decodes the first page of a TIFF in memory to 8-bit BGR, and writes BGR images as uncompressed
// pages of a TIFF file. Reading goes from decodeTiff through OpenMem, whose callbacks serve
// libtiff from a MemFile. Writing goes through MultiPageTiffWriter: open() sets up a temporary
// file behind a TiffSink, addPage() appends pages, and close() moves the file into place only if
// the sink recorded no failure, while discard() drops it. Both directions share g_lastError, a
// per-thread message that is cleared before an operation so that old text is not reported.
struct MemFile {
  std::span<const uint8_t> bytes;
  toff_t pos = 0;
  std::vector<uint8_t>* out = nullptr;  // for writing
};

// Copies at most what is left, so a read across the end comes back short and one at or past the
// end returns 0.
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
  // Without an `out` vector, as in decodeTiff, nothing is written and 0 is returned.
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
  // toff_t is unsigned, so a backward seek arrives as a huge value; the cast makes it negative
  // again. A position past the end is accepted, and ReadProc then returns 0 there.
  int64_t p = base + static_cast<int64_t>(off);
  if (p < 0) return static_cast<toff_t>(-1);
  m->pos = static_cast<toff_t>(p);
  return m->pos;
}
// The bytes belong to the caller, so there is nothing to release.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
  auto* m = static_cast<MemFile*>(h);
  return m->out ? m->out->size() : m->bytes.size();
}
// Returning 0 says that mapping is not available, which makes libtiff use the read callback.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through these; they go to the debug trace, never stderr.
thread_local std::string g_lastError;
// Keeps only the latest message, cut to fit the buffer. Returning 1 marks it as handled, so
// libtiff does not pass it on to its global handler, which would print it.
int ErrorHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  g_lastError = std::string(module ? module : "") + ": " + buf;
  return 1;
}
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// The file a TIFF is written to, through our own calls: libtiff's own say
// only "Write error at scanline 0" when the disk is full, and the system's
// reason is kept here.
struct TiffSink {
  // -1 means not open, or already closed by SinkClose; the destructor closes only what is still
  // open.
  int fd = -1;
  int err = 0;  // the first failed call's errno
  ~TiffSink() {
    if (fd >= 0) ::close(fd);
  }
  void Failed(int e) {
    // Later failures are often results of the first, so the first one is kept. An errno of 0
    // becomes EIO, since err == 0 means that nothing failed.
    if (err == 0) err = e ? e : EIO;
  }
  // The system's reason comes before libtiff's message, which is usually less exact.
  std::string Reason() const {
    if (err) return std::strerror(err);
    return g_lastError.empty() ? "unknown failure" : g_lastError;
  }
};

namespace {
// Repeats until the request is filled, because read(2) may return less than asked. At the end of
// the file the count so far is returned, and that is not recorded as a failure.
tmsize_t SinkRead(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSink*>(h);
  auto* p = static_cast<char*>(buf);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(s->fd, p + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s->Failed(errno);
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}
tmsize_t SinkWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSink*>(h);
  const auto* p = static_cast<const char*>(buf);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(s->fd, p + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno and would repeat forever, so it is treated as a full
      // disk.
      s->Failed(n < 0 ? errno : ENOSPC);
      return -1;
    }
    done += n;
  }
  return done;
}
toff_t SinkSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSink*>(h);
  const off_t p = ::lseek(s->fd, static_cast<off_t>(off), whence);
  if (p < 0) {
    s->Failed(errno);
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(p);
}
int SinkClose(thandle_t h) {
  auto* s = static_cast<TiffSink*>(h);
  // The descriptor is taken out before closing, so the destructor cannot close the same number
  // again. The result of close matters, as some file systems report a failed write only then.
  const int fd = std::exchange(s->fd, -1);
  if (fd >= 0 && ::close(fd) != 0) {
    s->Failed(errno);
    return -1;
  }
  return 0;
}
toff_t SinkSize(thandle_t h) {
  auto* s = static_cast<TiffSink*>(h);
  struct stat st {};
  if (::fstat(s->fd, &st) != 0) {
    s->Failed(errno);
    // The 0 returned here looks like an empty file to libtiff; the recorded errno is what makes
    // MultiPageTiffWriter::close refuse the result.
    return 0;
  }
  return static_cast<toff_t>(st.st_size);
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff keeps the address of `m`, so the MemFile must stay in place until the TIFF is closed.
// Returns null when the data cannot be opened.
TIFF* OpenMem(MemFile& m, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, nullptr);
  // Limits a single allocation inside libtiff to 512 MiB, so a damaged header cannot ask for more.
  // Buffers allocated by decodeTiff itself are not covered.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, 512 * 1024 * 1024);
  TIFF* t = TIFFClientOpenExt("memory", mode, &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc, opts);
  // libtiff has copied the settings by now, so they can go whether or not the open succeeded.
  TIFFOpenOptionsFree(opts);
  return t;
}
}  // namespace

LoadResult decodeTiff(std::span<const uint8_t> bytes) {
  auto fail = [](std::string why) { return LoadResult{cv::Mat(), "TIFF: " + std::move(why)}; };
  g_lastError.clear();
  // Declared before `tif` so that it is destroyed after it: TIFFClose may still call back into
  // `m`.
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
  // With no photometric tag, the meaning is taken from the sample count: three or more samples are
  // read as RGB, fewer as grey with 0 as black.
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photo)) photo = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || int64_t(w) * h > kMaxPixels)
    return fail("bad size " + std::to_string(w) + "x" + std::to_string(h));

  cv::Mat img(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  // Layouts that can be read a scanline at a time with samples at fixed offsets. Tiles, separate
  // planes, palettes and other sample sizes take the RGBA path below.
  bool simple = !TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_CONTIG && fmt == SAMPLEFORMAT_UINT &&
                (bps == 8 || bps == 16) &&
                (((photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE) && spp >= 1) ||
                 (photo == PHOTOMETRIC_RGB && spp >= 3));
  if (simple) {
    tmsize_t lineSize = TIFFScanlineSize(tif.get());
    size_t need = static_cast<size_t>(w) * spp * (bps / 8);
    // The pixel loop reads `need` bytes from each line, for example 100 * 3 * 2 = 600 for 100
    // pixels of 16-bit RGB. A shorter line would be read past its end.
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
      // Steps over all samples of a pixel, so extra ones such as alpha are skipped: four 16-bit
      // samples make a step of 8.
      size_t step = static_cast<size_t>(spp) * (bps / 8);
      size_t bo = bps == 16 ? hi : 0;
      size_t cs = bps / 8;
      if (photo == PHOTOMETRIC_RGB) {
        for (uint32_t x = 0; x < w; ++x, s += step, d += 3) {
          // Red comes first in the file and last in the image. For 16-bit samples on a
          // little-endian machine the bytes used are 1, 3 and 5, so 0x1234 becomes 0x12.
          d[2] = s[bo];
          d[1] = s[cs + bo];
          d[0] = s[2 * cs + bo];
        }
      } else {
        bool invert = photo == PHOTOMETRIC_MINISWHITE;
        for (uint32_t x = 0; x < w; ++x, s += step, d += 3) {
          // In this layout 0 is white, so the value is turned round: 0 becomes 255.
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
  // Asks for the top row first, to match the row order of `img`; the plain call would put the
  // bottom row first.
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
// The caller must pass a non-empty CV_8UC3 image: zero columns would divide by zero below. The
// tags are set before any pixel data, and TIFFWriteDirectory, called by addPage, completes the
// page.
bool WriteRgbPage(TIFF* tif, const cv::Mat& image) {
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
  // As many rows as fit in 256 KiB, but at least one for very wide images. At 1920 columns a row
  // is 5760 bytes, so a band is 45 rows and a page of 1080 rows takes 24 bands.
  const int band = std::max(1, static_cast<int>((256 * 1024) / rowBytes));
  thread_local cv::Mat rgb;
  for (int y = 0; y < image.rows; y += band) {
    const int n = std::min(band, image.rows - y);
    // Storage is reused while the size stays the same. A matrix made by create() has no gaps
    // between rows, which the single write of rowBytes * n bytes below needs.
    rgb.create(n, image.cols, CV_8UC3);
    cv::cvtColor(image.rowRange(y, y + n), rgb, cv::COLOR_BGR2RGB);
    if (TIFFWriteRawStrip(tif, 0, rgb.data, static_cast<tmsize_t>(rowBytes * static_cast<size_t>(n))) < 0)
      return false;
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
    // Without this, the destructor would call close(), which could put an incomplete file in place
    // of the old one.
    w.discard();
    return false;
  }
  return w.close(error);
}

MultiPageTiffWriter::MultiPageTiffWriter() = default;
// Finishes and commits a file that is still open, but a failure goes unreported here. Call close()
// with an error string to learn of it.
MultiPageTiffWriter::~MultiPageTiffWriter() { close(); }

bool MultiPageTiffWriter::open(const std::string& path, std::string* error) {
  // A file still open from an earlier call is finished first, and its result is ignored.
  close();
  path_ = path;
  auto replace = std::make_shared<zen::ReplaceFile>(path);
  if (!replace->ok()) {
    if (error) *error = "Cannot create " + path + ": " + replace->Error();
    return false;
  }
  // libtiff reads back what it wrote (the directory chain), so the temporary
  // is opened once more for reading and writing; the lock stays with
  // `replace`.
  auto sink = std::make_unique<TiffSink>();
  sink->fd = ::open(replace->TempPath().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (sink->fd < 0) {
    if (error) *error = "Cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  g_lastError.clear();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, nullptr);
  // "m": no memory mapping, every byte goes through the sink.
  TIFF* t = TIFFClientOpenExt(replace->TempPath().c_str(), "wm", sink.get(), SinkRead, SinkWrite, SinkSeek, SinkClose,
                              SinkSize, MapProc, UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  if (!t) {
    if (error) *error = "Cannot create " + path + ": " + sink->Reason();
    return false;
  }
  // The members are set only once everything has succeeded, so a non-null tif_ means that sink_
  // and replace_ are set too.
  tif_ = t;
  sink_ = std::move(sink);
  replace_ = std::move(replace);
  pages_ = 0;
  return true;
}

// Always returns false, so a caller can report and return in one statement. It reads sink_, so it
// may be called only while a file is open.
bool MultiPageTiffWriter::failed(std::string* error) const {
  if (error) *error = "Cannot write " + path_ + ": " + sink_->Reason();
  return false;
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
  g_lastError.clear();
  // Writing the directory ends this page; the next addPage then starts a new one.
  if (!WriteRgbPage(t, image) || !TIFFWriteDirectory(t)) return failed(error);
  ++pages_;
  return true;
}

void MultiPageTiffWriter::discard() {
  if (!tif_) return;
  // Closing still writes through the sink, so it has to come before the sink is destroyed. Any
  // failure is ignored, as the file is being dropped.
  TIFFClose(static_cast<TIFF*>(tif_));
  tif_ = nullptr;
  sink_.reset();
  replace_.reset();  // removes the temporary
}

bool MultiPageTiffWriter::close(std::string* error) {
  if (!tif_) return true;
  // TIFFClose writes what is pending and says nothing of a failure: the
  // sink keeps it.
  g_lastError.clear();
  TIFFClose(static_cast<TIFF*>(tif_));
  tif_ = nullptr;
  // Moving both members into locals leaves the writer empty and ready for open() on every return
  // below.
  const std::unique_ptr<TiffSink> sink = std::move(sink_);
  const std::shared_ptr<zen::ReplaceFile> replace = std::move(replace_);
  // Any failure recorded since open(), not only one from TIFFClose, prevents the commit.
  if (sink->err != 0) {
    if (error) *error = "Cannot write " + path_ + ": " + sink->Reason();
    return false;  // `replace` removes the temporary; the old file stays
  }
  // Done last, when SinkClose has already closed the descriptor and the temporary file is
  // complete.
  if (!replace->Commit()) {
    if (error) *error = "Cannot write " + path_ + ": " + replace->Error();
    return false;
  }
  return true;
}

}  // namespace zen::imagefile
