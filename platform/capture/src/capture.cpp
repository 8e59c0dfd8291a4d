/*
 * Turns a libavdevice input into BGR images that callers poll, and can copy the same images into
 * an AVI. open() sets up the demuxer and decoder and starts the reader thread, which reads,
 * decodes, waits for each frame's time and hands it to deliver(). That publishes the image under
 * the mutex m, where next(), latest() and the sequence calls pick it up. While the reader runs,
 * the libav contexts are its own, so close() joins it before anything is freed. open() begins with
 * close(), so a session can be opened again.
 */
#include "zen/capture/capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "zen/avi/writer.h"

namespace zen::capture {

// In "lavfi:testsrc=size=320x240:rate=25" the first colon is at 5, and the one before "rate" stays
// in the device. "lavfi:" has size 6 and colon + 1 = 6, so it is refused.
std::optional<InputSpec> ParseInputSpec(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
  return InputSpec{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::optional<InputSpec> DriverInput(int n) {
  if (n < 0 || n > 9) return std::nullopt;
  // An empty variable counts as unset. One that is set but malformed makes driver 0 have no input;
  // it does not fall back to /dev/video0.
  if (n == 0)
    if (const char* env = std::getenv("ZENTARO_CAPTURE_INPUT"); env && *env) return ParseInputSpec(env);
  return InputSpec{"v4l2", "/dev/video" + std::to_string(n)};
}

std::vector<DeviceInfo> ListDevices() {
  std::vector<DeviceInfo> out;
  for (int n = 0; n <= 9; ++n) {
    auto in = DriverInput(n);
    if (!in) continue;
    std::error_code ec;
    if (in->format == "v4l2") {
      // The error_code overload keeps a failed lookup from throwing; the driver is then skipped
      // like an absent one.
      if (!std::filesystem::exists(in->device, ec)) continue;
      std::string name;
      std::ifstream f("/sys/class/video4linux/video" + std::to_string(n) + "/name");
      std::getline(f, name);
      out.push_back({n, name.empty() ? in->device : name, *in});
    } else {
      // Other inputs are listed without being probed, so an entry here may still fail in open().
      out.push_back({n, in->format + ":" + in->device, *in});
    }
  }
  return out;
}

namespace {
std::string AvError(int rc) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, buf, sizeof buf);
  return buf;
}
}  // namespace

struct CaptureSession::Impl {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwsContext* sws = nullptr;
  int stream = -1;
  int width = 0, height = 0;
  double fps = 0;
  std::string error;
  std::thread reader;
  std::atomic<bool> stop{false};

  // Guards latest, seq, taken, ended and seqWriter, which the reader and the callers share.
  mutable std::mutex m;
  std::condition_variable cv;
  cv::Mat latest;
  int64_t seq = 0;       // frames decoded
  int64_t taken = 0;     // seq of the frame next() returned last
  bool ended = false;
  std::unique_ptr<avi::AviWriter> seqWriter;

  // Leaves every pointer null, so a second call does nothing and isOpen() turns false. The reader
  // must not be running.
  void release() {
    if (sws) sws_freeContext(sws);
    sws = nullptr;
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    stream = -1;
  }

  void deliver(const AVFrame* f) {
    // The scaler is built on the first frame and again when the decoded size changes, since a
    // context is tied to its dimensions.
    if (!sws || f->width != width || f->height != height) {
      if (sws) sws_freeContext(sws);
      width = f->width;
      height = f->height;
      sws = sws_getContext(width, height, static_cast<AVPixelFormat>(f->format), width, height, AV_PIX_FMT_BGR24,
                           SWS_POINT, nullptr, nullptr, nullptr);
      if (!sws) return;
    }
    // A new buffer per frame lets the conversion run without the lock; publishing it below only
    // shares the reference.
    cv::Mat bgr(height, width, CV_8UC3);
    uint8_t* dst[4] = {bgr.data, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(bgr.step[0]), 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, height, dst, dstStride);
    std::lock_guard<std::mutex> lock(m);
    latest = bgr;
    ++seq;
    // The writer's own count is the next index, so the AVI has no gaps wherever the capture began.
    // A failed write ends the sequence but not the session; stopSequence() then returns 0.
    if (seqWriter && seqWriter->writeFrame(seqWriter->framesWritten(), bgr) != 0) {
      seqWriter->close();
      seqWriter.reset();
    }
    cv.notify_all();
  }

  void run() {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVRational tb = fmt->streams[stream]->time_base;
    const auto start = std::chrono::steady_clock::now();
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t count = 0;
    while (!stop && pkt && frame) {
      const int rc = av_read_frame(fmt, pkt);
      // The input has no packet yet, which is not its end: pause briefly and ask again.
      if (rc == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (rc < 0) break;
      if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) {
        while (!stop && avcodec_receive_frame(dec, frame) >= 0) {
          // Inputs that are not live (lavfi graphs, files) would run as fast
          // as they decode: hold each frame until its time has come.
          double at = fps > 0 ? static_cast<double>(count) / fps : 0;
          if (frame->pts != AV_NOPTS_VALUE) {
            // Times count from the first timestamp, so an input that starts at a large value is
            // not held back. With a time base of 1/25, a frame 3 ticks after the first is due 0.12
            // s after the start.
            if (firstPts == AV_NOPTS_VALUE) firstPts = frame->pts;
            at = static_cast<double>(frame->pts - firstPts) * av_q2d(tb);
          }
          const auto due = start + std::chrono::microseconds(static_cast<int64_t>(at * 1e6));
          // Sleeps in slices of at most 20 ms so that close() need not wait out a long frame
          // interval.
          while (!stop && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
          if (stop) break;
          deliver(frame);
          ++count;
        }
      }
      av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // Set under the lock so that a caller waiting in next() cannot miss it between its check and
    // its sleep.
    std::lock_guard<std::mutex> lock(m);
    ended = true;
    cv.notify_all();
  }
};

CaptureSession::CaptureSession() : d_(std::make_unique<Impl>()) {}
CaptureSession::~CaptureSession() { close(); }

bool CaptureSession::openDriver(int n, const FormatRequest& format) {
  auto in = DriverInput(n);
  if (!in) {
    // Closes first, so a bad driver number ends a running session just as a failed open() does.
    close();
    d_->error = "No capture driver " + std::to_string(n);
    return false;
  }
  return open(*in, format);
}

bool CaptureSession::open(const InputSpec& input, const FormatRequest& format) {
  close();
  static std::once_flag once;
  std::call_once(once, [] { avdevice_register_all(); });
  Impl& d = *d_;
  const AVInputFormat* ifmt = av_find_input_format(input.format.c_str());
  if (!ifmt) {
    d.error = "Unknown capture format " + input.format;
    return false;
  }
  AVDictionary* opts = nullptr;
  // The size is passed on only when both sides are given; 640 x 0 leaves it to the input.
  if (format.width > 0 && format.height > 0)
    av_dict_set(&opts, "video_size", (std::to_string(format.width) + "x" + std::to_string(format.height)).c_str(), 0);
  if (format.fps > 0) av_dict_set(&opts, "framerate", std::to_string(format.fps).c_str(), 0);
  int rc = avformat_open_input(&d.fmt, input.device.c_str(), ifmt, &opts);
  // After the call the dictionary holds the options the input did not use, so it is freed on
  // success and failure alike.
  av_dict_free(&opts);
  if (rc < 0) {
    d.error = "Cannot open " + input.format + ":" + input.device + ": " + AvError(rc);
    d.fmt = nullptr;
    return false;
  }
  rc = avformat_find_stream_info(d.fmt, nullptr);
  const AVCodec* codec = nullptr;
  if (rc >= 0) rc = av_find_best_stream(d.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (rc < 0 || !codec) {
    d.error = "No video in " + input.format + ":" + input.device;
    d.release();
    return false;
  }
  d.stream = rc;
  AVStream* st = d.fmt->streams[d.stream];
  d.dec = avcodec_alloc_context3(codec);
  if (!d.dec || avcodec_parameters_to_context(d.dec, st->codecpar) < 0 || avcodec_open2(d.dec, codec, nullptr) < 0) {
    d.error = "Cannot decode " + input.format + ":" + input.device;
    d.release();
    return false;
  }
  d.width = st->codecpar->width;
  d.height = st->codecpar->height;
  const AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  // 25 is assumed when the stream states no rate. The reader paces by this value only for frames
  // without a timestamp.
  d.fps = r.num > 0 && r.den > 0 ? av_q2d(r) : 25.0;
  // close() left stop set; it must be cleared before the thread starts, or run() would leave at
  // once.
  d.stop = false;
  d.ended = false;
  d.seq = d.taken = 0;
  d.latest.release();
  d.error.clear();
  d.reader = std::thread([&d] { d.run(); });
  return true;
}

// The order matters: the reader uses the contexts and the writer until it is joined. Also works on
// a session that was never opened.
void CaptureSession::close() {
  Impl& d = *d_;
  d.stop = true;
  if (d.reader.joinable()) d.reader.join();
  stopSequence();
  d.release();
}

bool CaptureSession::isOpen() const { return d_->fmt != nullptr; }
std::string CaptureSession::errorText() const { return d_->error; }
int CaptureSession::width() const { return d_->width; }
int CaptureSession::height() const { return d_->height; }
double CaptureSession::fps() const { return d_->fps; }

cv::Mat CaptureSession::latest() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->latest.clone();
}

bool CaptureSession::next(cv::Mat& out, int timeoutMs) {
  Impl& d = *d_;
  std::unique_lock<std::mutex> lock(d.m);
  if (!d.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&d] { return d.seq > d.taken || d.ended; }))
    return false;
  // A frame not yet taken is still returned after the input ended. Slow callers skip: with taken 3
  // and seq 7 they get frame 7 and never see 4 to 6.
  if (d.seq <= d.taken) return false;
  d.taken = d.seq;
  out = d.latest.clone();
  return true;
}

int64_t CaptureSession::framesRead() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->seq;
}

uint32_t CaptureSession::startSequence(const std::string& path, uint32_t usPerFrame) {
  Impl& d = *d_;
  if (!isOpen() || usPerFrame == 0) return avi::AVIERR_BADHANDLE;  // no input to capture from
  avi::WriterOptions o;
  o.handler = avi::FourCC("DIB ");
  o.rate = 1000000;
  // Rate over scale is the frame rate: 1000000 / 40000 = 25 a second.
  o.scale = usPerFrame;
  o.width = d.width;
  o.height = d.height;
  auto w = std::make_unique<avi::AviWriter>();
  // The file is created before the lock is taken, so the reader is not held up; on failure a
  // running sequence stays in place.
  if (uint32_t rc = w->create(path, o)) return rc;
  std::lock_guard<std::mutex> lock(d.m);
  if (d.seqWriter) d.seqWriter->close();
  d.seqWriter = std::move(w);
  return 0;
}

int CaptureSession::stopSequence() {
  std::unique_ptr<avi::AviWriter> w;
  {
    std::lock_guard<std::mutex> lock(d_->m);
    // Once moved out, the writer is out of the reader's reach, and the file can be completed
    // without holding the lock.
    w = std::move(d_->seqWriter);
  }
  if (!w) return 0;
  const int n = w->framesWritten();
  w->close();
  return n;
}

bool CaptureSession::sequenceRunning() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->seqWriter != nullptr;
}

}  // namespace zen::capture
