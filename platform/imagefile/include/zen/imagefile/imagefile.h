// Still-image files: TIFF (libtiff), JPEG (libjpeg-turbo) and BMP (our own
// codec), decoded to the program's working frame (CV_8UC3, B G R, top-down).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zen::imagefile {

// Larger images are refused before anything is allocated.
constexpr int kMaxSide = 65535;
constexpr int64_t kMaxPixels = 100'000'000;

struct LoadResult {
  cv::Mat image;      // CV_8UC3 on success
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// The decoder is chosen by content: "II*"/"MM*" TIFF, FF D8 JPEG, "BM" BMP.
enum class Format { Unknown, Tiff, Jpeg, Bmp };
Format formatOf(std::span<const uint8_t> bytes);
LoadResult load(const std::string& path);
LoadResult loadMemory(std::span<const uint8_t> bytes);

LoadResult decodeTiff(std::span<const uint8_t> bytes);  // first page
LoadResult decodeJpeg(std::span<const uint8_t> bytes);
// The same into `image`, whose memory is reused when it already has the
// decoded size: a video decodes every frame into a buffer it owns alone.
// replicateChroma repeats each subsampled chroma value instead of
// interpolating, as FFmpeg's Motion JPEG decoding does, so AVI frames look
// the same whichever decoder read them. On failure `image` holds no usable
// picture.
bool decodeJpegInto(std::span<const uint8_t> bytes, cv::Mat& image, bool replicateChroma = false,
                    std::string* error = nullptr);
// A picture whose data stops early (a video's last frame in a file cut
// short): decoded as decodeJpegInto does, and `wholeRows` tells how many
// rows from the top the data held before it ran out (all of them when it
// did not); the rows below are the decoder's grey fill, for the caller to
// replace. False when not even the picture's header can be read, or when
// `expected` is given and the header declares another size (the short data
// cannot vouch for the size, the stream's header can). Still images are
// never read this way: damaged data refuses them.
bool decodeJpegCut(std::span<const uint8_t> bytes, cv::Mat& image, int& wholeRows, cv::Size expected = {},
                   bool replicateChroma = false, std::string* error = nullptr);
LoadResult decodeBmp(std::span<const uint8_t> bytes);

// Writers take CV_8UC3 (or CV_8UC1) frames; they write to a temporary name
// and rename it into place. False with a reason on failure.
bool saveBmp24(const std::string& path, const cv::Mat& image, std::string* error = nullptr);
bool saveTiff24(const std::string& path, const cv::Mat& image, std::string* error = nullptr);
bool saveJpeg(const std::string& path, const cv::Mat& image, int quality, std::string* error = nullptr);

// Reads a whole file; false with a reason.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string* error);
// Writes bytes to path through a temporary name.
bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

}  // namespace zen::imagefile

namespace zen::imagefile {
// JPEG bytes of a CV_8UC3 or CV_8UC1 frame at quality 1..100.
bool encodeJpeg(const cv::Mat& image, int quality, std::vector<uint8_t>& out, std::string* error = nullptr);
}  // namespace zen::imagefile

namespace zen {
class ReplaceFile;
}

namespace zen::imagefile {
struct TiffSink;
// Pages appended to one TIFF file (one directory per 24-bit RGB page). The
// file grows under a temporary name and is renamed into place by close(),
// also when fewer pages came than planned; the destructor closes.
class MultiPageTiffWriter {
 public:
  MultiPageTiffWriter();
  ~MultiPageTiffWriter();
  MultiPageTiffWriter(const MultiPageTiffWriter&) = delete;
  MultiPageTiffWriter& operator=(const MultiPageTiffWriter&) = delete;

  bool open(const std::string& path, std::string* error = nullptr);
  bool addPage(const cv::Mat& image, std::string* error = nullptr);
  bool close(std::string* error = nullptr);
  // Closes and removes the temporary file; nothing is renamed into place.
  void discard();
  bool isOpen() const { return tif_ != nullptr; }
  int pages() const { return pages_; }

 private:
  // False, with the file and the reason of the failure in `error`.
  bool failed(std::string* error) const;

  void* tif_ = nullptr;
  std::unique_ptr<TiffSink> sink_;  // the temporary's descriptor and the system's reason of a failure
  std::string path_;
  std::shared_ptr<zen::ReplaceFile> replace_;  // the temporary the pages grow in
  int pages_ = 0;
};
}  // namespace zen::imagefile
