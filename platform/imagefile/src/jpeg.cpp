// JPEG through libjpeg-turbo. Its errors unwind through longjmp to the
// caller; nothing here ever ends the process.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "zen/imagefile/imagefile.h"

namespace zen::imagefile {

namespace {
struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool strict;  // damaged data ends the decoding
  // The output row libjpeg had reached when it first met damaged or missing
  // data (-1: none). Rows above it came out whole: a sequential decoder
  // decodes one row of MCUs before handing out its rows.
  long firstDamagedRow = -1;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
void OutputMessage(j_common_ptr) {}

// Warnings that mean the compressed data is damaged or cut short: libjpeg
// fills the rest of the picture and goes on.
bool DamagedData(int code) {
  switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  ++e->pub.num_warnings;
  if (!DamagedData(e->pub.msg_code)) return;
  if (e->strict) ErrorExit(cinfo);
  // Where the scan's data ran out or broke (not stray bytes between markers).
  const int code = e->pub.msg_code;
  const bool inScan = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
                      code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC;
  if (inScan && e->firstDamagedRow < 0 && cinfo->is_decompressor)
    e->firstDamagedRow = static_cast<long>(reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline);
}

// Baseline and extended Huffman scans spend at least two bits per 8 x 8
// block (a DC code and an end-of-block code): a header declaring more blocks
// than the data can hold is damaged. Progressive and arithmetic-coded scans
// can code empty blocks in runs and are not held to this.
bool DataCanHoldPicture(const jpeg_decompress_struct& cinfo, std::size_t bytes) {
  if (cinfo.progressive_mode || cinfo.arith_code) return true;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
  return blocks / 4 <= bytes;
}
}  // namespace

namespace {
// Functions that call setjmp hold no C++ objects of their own: the image and
// the message live in the caller's frame, so a longjmp leaves them defined.
// `wholeRows`, when given, marks a picture known to be cut short: it is
// decoded whatever its size says, and receives the rows decoded before the
// data ran out.
bool DecodeInto(std::span<const uint8_t> bytes, cv::Mat& img, char* message, bool fancyUpsampling, bool strict,
                int* wholeRows = nullptr, cv::Size expected = {}) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  err.pub.emit_message = EmitMessage;
  err.message[0] = 0;
  err.strict = strict;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "no image");
    return false;
  }
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
      cinfo.image_height > kMaxSide || int64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "bad size");
    return false;
  }
  if (!expected.empty() && (int64_t(cinfo.image_width) != expected.width || int64_t(cinfo.image_height) != expected.height)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "a %u x %u picture where %d x %d was expected", unsigned(cinfo.image_width),
                  unsigned(cinfo.image_height), expected.width, expected.height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!wholeRows && !DataCanHoldPicture(cinfo, bytes.size())) {
    std::snprintf(message, JMSG_LENGTH_MAX, "a %u x %u picture cannot be in %zu bytes", unsigned(cinfo.image_width),
                  unsigned(cinfo.image_height), bytes.size());
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "CMYK images are not supported");
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.do_fancy_upsampling = fancyUpsampling ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  img.create(static_cast<int>(cinfo.output_height), static_cast<int>(cinfo.output_width), CV_8UC3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.ptr<uint8_t>(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  if (wholeRows) {
    const long damaged = err.firstDamagedRow;
    *wholeRows = damaged < 0 ? img.rows : static_cast<int>(std::min<long>(damaged, img.rows));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The output buffer starts at a size most pictures fit in, so libjpeg does
// not grow it step by step; when it does outgrow it, libjpeg allocates a
// new one and the first is still ours to free. rows holds one pointer per
// image row, filled by the caller, so all rows go to libjpeg in one call.
struct Encoded {
  unsigned char* first = nullptr;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::vector<JSAMPROW> rows;
  explicit Encoded(const cv::Mat& image) {
    size = static_cast<unsigned long>(image.total() * image.channels() / 2 + 65536);
    first = buf = static_cast<unsigned char*>(malloc(size));
    if (!buf) size = 0;
    for (int y = 0; y < image.rows; ++y) rows.push_back(const_cast<uint8_t*>(image.ptr<uint8_t>(y)));
  }
  ~Encoded() {
    if (buf != first) free(buf);
    free(first);
  }
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;
};

bool EncodeInto(const cv::Mat& image, int quality, Encoded& enc, char* message) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &enc.buf, &enc.size);
  cinfo.image_width = static_cast<JDIMENSION>(image.cols);
  cinfo.image_height = static_cast<JDIMENSION>(image.rows);
  cinfo.input_components = image.channels();
  cinfo.in_color_space = image.channels() == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height)
    jpeg_write_scanlines(&cinfo, enc.rows.data() + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}
}  // namespace

LoadResult decodeJpeg(std::span<const uint8_t> bytes) {
  cv::Mat img;
  char message[JMSG_LENGTH_MAX] = "";
  // A still picture with damaged data is refused rather than shown with
  // the damage filled in.
  if (!DecodeInto(bytes, img, message, true, true)) return {cv::Mat(), std::string("JPEG: ") + message};
  return {img, {}};
}

bool decodeJpegInto(std::span<const uint8_t> bytes, cv::Mat& image, bool replicateChroma, std::string* error) {
  if (image.type() != CV_8UC3 || !image.isContinuous()) image.release();
  char message[JMSG_LENGTH_MAX] = "";
  if (!DecodeInto(bytes, image, message, !replicateChroma, false)) {
    if (error) *error = std::string("JPEG: ") + message;
    return false;
  }
  return true;
}

bool decodeJpegCut(std::span<const uint8_t> bytes, cv::Mat& image, int& wholeRows, cv::Size expected,
                   bool replicateChroma, std::string* error) {
  if (image.type() != CV_8UC3 || !image.isContinuous()) image.release();
  char message[JMSG_LENGTH_MAX] = "";
  int rows = 0;
  if (!DecodeInto(bytes, image, message, !replicateChroma, false, &rows, expected)) {
    if (error) *error = std::string("JPEG: ") + message;
    return false;
  }
  wholeRows = rows;
  return true;
}

bool saveJpeg(const std::string& path, const cv::Mat& image, int quality, std::string* error) {
  if (image.empty() || (image.type() != CV_8UC3 && image.type() != CV_8UC1)) {
    if (error) *error = "saveJpeg: needs an 8-bit image";
    return false;
  }
  Encoded enc(image);
  char message[JMSG_LENGTH_MAX] = "";
  if (!EncodeInto(image, quality, enc, message)) {
    if (error) *error = std::string("JPEG: ") + message;
    return false;
  }
  return writeFileAtomic(path, std::span<const uint8_t>(enc.buf, enc.size), error);
}

bool encodeJpeg(const cv::Mat& image, int quality, std::vector<uint8_t>& out, std::string* error) {
  if (image.empty() || (image.type() != CV_8UC3 && image.type() != CV_8UC1)) {
    if (error) *error = "encodeJpeg: needs an 8-bit image";
    return false;
  }
  Encoded enc(image);
  char message[JMSG_LENGTH_MAX] = "";
  if (!EncodeInto(image, quality, enc, message)) {
    if (error) *error = std::string("JPEG: ") + message;
    return false;
  }
  out.assign(enc.buf, enc.buf + enc.size);
  return true;
}

}  // namespace zen::imagefile
