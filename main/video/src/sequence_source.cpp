/*
 * Serves frames from still pictures on disk, either a single one or a numbered series. open loads
 * the first picture for its size, counts the series and fills the caller's VideoState, to which it
 * keeps a pointer; readFrame and readMosaic need that pointer and turn a frame number into a path.
 * Bayer files pass through readBayerBytes as raw bytes, and loadFile develops them where the build
 * includes that; other types go to the imagefile loader.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "zen/imagefile/imagefile.h"
#include "zen/video/frame_source.h"

namespace zen::video {

SequenceSource::SequenceSource(int32_t sourceType, bool singleImageOption, ExistsFn exists)
    : type_(sourceType), singleOption_(singleImageOption), exists_(std::move(exists)) {
  if (!exists_) {
    exists_ = [](const std::string& p) {
      // With an error code the test does not throw: a path that cannot be examined counts as
      // absent.
      std::error_code ec;
      return std::filesystem::is_regular_file(p, ec);
    };
  }
}

// Exceptions from reading or developing end here as an error text, so callers only have to test
// the result.
bool SequenceSource::loadFile(const std::string& path, cv::Mat& out, std::string* error) {
  try {
    if (type_ == kSourceBay) {
#ifndef ZEN_HAVE_BAYER_DEVELOP
      if (error) *error = "Bayer development is not part of this build";
      return false;
#else
      std::vector<uint8_t> bytes;
      if (!readBayerBytes(path, bytes, error, &bayerFileSize_)) return false;
      BayerMeans means = MeasureBayer(bytes.data());
      VideoState& s = *state_;
      // The means of the first frame become the white levels, except during a batch, which keeps
      // those already in the state.
      if (firstBayerFrame_ && !batchRunning_) {
        s.bayerWhiteR = static_cast<int16_t>(means.red);
        s.bayerWhiteG = static_cast<int16_t>(means.green);
        s.bayerWhiteB = static_cast<int16_t>(means.blue);
      }
      firstBayerFrame_ = false;
      int levels[3] = {s.bayerWhiteR, s.bayerWhiteG, s.bayerWhiteB};
      // Outside a batch the white balance mode may replace the levels, and they are stored back
      // for later frames. A batch skips this, so its frames are all developed with the stored
      // levels.
      if (!batchRunning_ && BayerModeLevels(s.bayerWbMode, means, levels)) {
        s.bayerWhiteR = static_cast<int16_t>(levels[0]);
        s.bayerWhiteG = static_cast<int16_t>(levels[1]);
        s.bayerWhiteB = static_cast<int16_t>(levels[2]);
      }
      // A video develops into the picture of the previous frame when
      // nobody else holds it, which spares fresh pages for every frame.
      cv::Mat img;
      if (out.type() == CV_8UC3 && out.rows == kBayerHeight && out.cols == kBayerWidth && out.u &&
          out.u->refcount == 1 && out.isContinuous() && out.data == out.datastart)
        img = out;
      DevelopBayer(bytes.data(), levels, img);
      out = img;
      return true;
#endif
    }
    imagefile::LoadResult r = imagefile::load(path);
    if (!r.ok()) {
      if (error) *error = r.error;
      return false;
    }
    out = r.image;
    return true;
  } catch (const std::exception& e) {
    if (error) *error = path + ": " + e.what();
    return false;
  }
}

OpenResult SequenceSource::open(VideoState& state) {
  // Only the pointer is kept, so the state must outlive its use by this source.
  state_ = &state;
  if (!exists_(state.fileName)) return {false, "file not found: " + state.fileName};
  state.sourceType = type_;
  name_ = ParseSequenceName(state.fileName, singleOption_);
  cv::Mat first;
  std::string err;
  notice_.clear();
  // Reset because loadFile sets it only after a successful Bayer read; the size test below must
  // not see an earlier file's value.
  bayerFileSize_ = 0;
  if (!loadFile(state.fileName, first, &err)) return {false, err};
  if (type_ == kSourceBay && bayerFileSize_ > kBayerBytes) {
    // A series' window shows the notice beside each frame's name: there the
    // file it speaks of is named.
    const std::string which =
        name_.single ? std::string("this one") : std::filesystem::path(state.fileName).filename().string() + " holds";
    notice_ = state.fileName + ": a Bayer file holds " + std::to_string(kBayerBytes) + " bytes, " + which + " " +
              std::to_string(bayerFileSize_) + "; its first " + std::to_string(kBayerBytes) + " are read";
  }
  int count = 0;
  if (!name_.single) count = CountSequence(name_, exists_);
  state.sequenceBase = name_.single ? std::string() : name_.base;
  // Taken after CountSequence, which may have lowered the digit count.
  state.digitCount = name_.digits;
  state.frameCount = count;
  state.width = first.cols;
  state.height = first.rows;
  state.firstFrame = name_.first;
  // Summed in 64 bits: first 2147483647 with a count of 1 would overflow before the 1 is taken
  // off. A single picture has count 0, so its last frame lies one before its first.
  state.lastFrame = static_cast<int32_t>(static_cast<int64_t>(name_.first) + count - 1);
  state.batchFirst = state.markIn = state.firstFrame;
  state.batchLast = state.markOut = state.lastFrame;
  return {true, {}};
}

// Hands back the first kBayerBytes of a file. Shorter files are refused and longer ones accepted,
// with the full size in fileSize. Both outputs are written only on success.
bool SequenceSource::readBayerBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string* error,
                                    uint64_t* fileSize) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  // Without blocking: a FIFO under a frame's name must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Saved at once, since building the message could change errno.
    const int e = errno;
    return fail(e == ENOENT ? "ShowBayer:Cannot find file " + path : path + ": " + std::strerror(e));
  }
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the one that is read even if
  // the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return fail(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(path + ": not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < kBayerBytes)
    return fail(path + ": a Bayer file holds " + std::to_string(kBayerBytes) + " bytes, this one " +
                std::to_string(size));
  // Only the frame's bytes are read, however long the file is.
  std::vector<uint8_t> frame(kBayerBytes);
  size_t got = 0;
  // pread may deliver less than asked, so reading goes on from got until the frame is full; an
  // interrupted call is repeated.
  while (got < kBayerBytes) {
    const ssize_t n = ::pread(fd, frame.data() + got, kBayerBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(path + ": " + std::strerror(errno));
    // The file was cut while it was read.
    if (n == 0)
      return fail(path + ": a Bayer file holds " + std::to_string(kBayerBytes) + " bytes, this one ends after " +
                  std::to_string(got));
    got += static_cast<size_t>(n);
  }
  bytes.swap(frame);
  if (fileSize) *fileSize = size;
  return true;
}

std::string SequenceSource::framePath(int n) const {
  return name_.single ? (state_ ? state_->fileName : std::string()) : SequenceFrameFile(name_, n);
}

// Gives the undeveloped bytes of frame n. It bypasses loadFile, so it works without Bayer
// development in the build and leaves the white levels alone.
bool SequenceSource::readMosaic(int n, std::vector<uint8_t>& bytes, std::string* error) const {
  if (type_ != kSourceBay || !state_) {
    if (error) *error = "not a Bayer recording";
    return false;
  }
  return readBayerBytes(framePath(n), bytes, error);
}

// For a series the frame texts in the state are set before loading, so they name the requested
// frame even if that fails. out changes only on success.
bool SequenceSource::readFrame(int n, cv::Mat& out, std::string* error) {
  if (!state_) return false;
  std::string path;
  if (name_.single) {
    path = state_->fileName;
  } else {
    state_->frameNumberText = std::to_string(n);
    // The extra place for the sign matches SequenceFrameFile, so the text shown equals the number
    // in the file name.
    state_->paddedFrameText = PadFrameNumber(n, n < 0 ? name_.digits + 1 : name_.digits);
    path = SequenceFrameFile(name_, n);
  }
  cv::Mat img;
  if (!loadFile(path, img, error)) return false;
  out = img;
  return true;
}

}  // namespace zen::video
