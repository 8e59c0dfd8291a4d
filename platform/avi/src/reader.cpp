// AVI reading through libavformat, libavcodec and libswscale, one decoding
// thread, frame-exact: a jump seeks to the key frame at or before the frame
// and decodes forward; play order decodes on without seeking.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "zen/avi/avi.h"
#include "zen/imagefile/imagefile.h"
#include "zen/base/byteorder.h"
#include "zen/base/trace.h"

namespace zen::avi {

namespace {
void LogToTrace(void*, int level, const char* fmt, va_list ap) {
  if (level > AV_LOG_WARNING) return;
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  zen::Trace(std::string("ffmpeg: ") + buf);
}

void InstallLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(LogToTrace); });
}

std::string AvError(int e) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(e, buf, sizeof buf);
  return buf;
}

struct MemIo {
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* m = static_cast<MemIo*>(opaque);
    int64_t left = static_cast<int64_t>(m->bytes.size()) - m->pos;
    if (left <= 0) return AVERROR_EOF;
    int n = static_cast<int>(std::min<int64_t>(size, left));
    std::memcpy(buf, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MemIo*>(opaque);
    int64_t size = static_cast<int64_t>(m->bytes.size());
    if (whence == AVSEEK_SIZE) return size;
    int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_SET ? 0 : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? m->pos : size;
    int64_t p = base + offset;
    if (p < 0) return AVERROR(EINVAL);
    m->pos = p;
    return p;
  }
};
}  // namespace

struct AviReader::Impl {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  AVIOContext* avio = nullptr;
  std::unique_ptr<MemIo> mem;
  int stream = -1;
  int64_t next = -1;  // frame the decoder delivers next without a seek
  // The stream's own palette (B, G, R, 0 entries after the bitmap header):
  // it holds for every frame, also after a seek.
  std::vector<uint8_t> palette;
  // Uncompressed 24-bit frames are read straight from the file at the
  // index's position (FFmpeg still parses the headers and the index): a
  // packet, a decoder frame and a conversion would each copy 4 MB.
  bool direct = false;
  bool bottomUp = true;
  size_t stride = 0;
  int fd = -1;
  bool mjpeg = false;               // Motion JPEG frames decoded by libjpeg-turbo
  bool cutReported = false;         // the trace has told of a cut last frame
  std::vector<uint8_t> packet;      // one compressed frame, kept between frames
  cv::Mat spare;  // a frame buffer for the next read, held by nobody else
  // The spare when the caller has let go of it, else an empty picture.
  cv::Mat takeSpare() {
    cv::Mat img;
    if (!spare.empty() && spare.u && spare.u->refcount == 1) img = spare;
    spare.release();
    return img;
  }
  // Gives the caller `img`; the caller's previous picture becomes the spare
  // when it has the frame's size and nobody else holds it.
  void handOut(const cv::Mat& img, cv::Mat& out, int width, int height) {
    cv::Mat previous = out;
    out = img;
    if (previous.type() == CV_8UC3 && previous.rows == height && previous.cols == width && previous.u &&
        previous.u->refcount == 1 && previous.isContinuous() && previous.data == previous.datastart)
      spare = previous;
  }
  ~Impl() {
    if (fd >= 0) ::close(fd);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    if (avio) {
      av_freep(&avio->buffer);
      avio_context_free(&avio);
    }
  }
};

AviReader::AviReader() = default;
AviReader::~AviReader() = default;

uint32_t AviReader::open(const std::string& path) {
  InstallLog();
  impl_ = std::make_unique<Impl>();
  int e = avformat_open_input(&impl_->fmt, path.c_str(), nullptr, nullptr);
  if (e < 0) {
    error_ = path + ": " + AvError(e);
    impl_.reset();
    return AVIERR_FILEOPEN;
  }
  impl_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // -1: FFmpeg reads every frame
  return finishOpen();
}

uint32_t AviReader::openMemory(std::span<const uint8_t> bytes) {
  InstallLog();
  impl_ = std::make_unique<Impl>();
  impl_->mem = std::make_unique<MemIo>();
  impl_->mem->bytes.assign(bytes.begin(), bytes.end());
  auto* buf = static_cast<uint8_t*>(av_malloc(65536));
  impl_->avio = avio_alloc_context(buf, 65536, 0, impl_->mem.get(), &MemIo::Read, nullptr, &MemIo::Seek);
  impl_->fmt = avformat_alloc_context();
  impl_->fmt->pb = impl_->avio;
  const AVInputFormat* avi = av_find_input_format("avi");
  int e = avformat_open_input(&impl_->fmt, nullptr, avi, nullptr);
  if (e < 0) {
    error_ = AvError(e);
    impl_.reset();
    return AVIERR_FILEREAD;
  }
  return finishOpen();
}

uint32_t AviReader::finishOpen() {
  Impl& m = *impl_;
  info_ = {};
  auto fail = [&](uint32_t code, std::string why) {
    error_ = std::move(why);
    impl_.reset();
    return code;
  };
  if (std::strcmp(m.fmt->iformat->name, "avi") != 0) return fail(AVIERR_BADFORMAT, "not an AVI file");
  int e = avformat_find_stream_info(m.fmt, nullptr);
  if (e < 0) return fail(AVIERR_FILEREAD, AvError(e));
  m.stream = av_find_best_stream(m.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (m.stream < 0) return fail(AVIERR_NODATA, "no video stream");
  AVStream* st = m.fmt->streams[m.stream];
  for (unsigned i = 0; i < m.fmt->nb_streams; ++i)
    if (static_cast<int>(i) != m.stream) m.fmt->streams[i]->discard = AVDISCARD_ALL;
  const AVCodecParameters* par = st->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > 65535 || par->height > 65535 ||
      int64_t(par->width) * par->height > 100'000'000)
    return fail(AVIERR_BADFORMAT, "bad frame size");
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return fail(AVIERR_NOCOMPRESSOR, "no decoder for " + FourCCText(par->codec_tag));
  m.dec = avcodec_alloc_context3(codec);
  if (!m.dec || avcodec_parameters_to_context(m.dec, par) < 0) return fail(AVIERR_MEMORY, "decoder setup failed");
  m.dec->thread_count = 1;
  if ((e = avcodec_open2(m.dec, codec, nullptr)) < 0) return fail(AVIERR_COMPRESSOR, AvError(e));
  m.pkt = av_packet_alloc();
  m.frame = av_frame_alloc();
  if (!m.pkt || !m.frame) return fail(AVIERR_MEMORY, "decoder setup failed");
  int64_t count = st->nb_frames;
  int entries = avformat_index_get_entries_count(st);
  if (entries <= 0 || count <= 0 || entries < count) {
    // The index is missing or ends before the stream does: libavformat
    // indexes frames as it reads them, so reading the stream once finds
    // every frame in the file.
    count = countFrames();
    info_.indexRebuilt = true;
    zen::Trace("avi: index rebuilt, " + std::to_string(count) + " whole frames (the file's headers say " +
               std::to_string(st->nb_frames) + ", its index held " + std::to_string(entries) + ")");
  } else if (count > entries) {
    count = entries;
  }
  if (count <= 0) return fail(AVIERR_NODATA, "the video stream has no frames");
  if (par->format == AV_PIX_FMT_PAL8 && par->extradata && par->extradata_size >= 4) {
    size_t entries = std::min<size_t>(256, static_cast<size_t>(par->extradata_size) / 4);
    m.palette.assign(par->extradata, par->extradata + entries * 4);
  }
  info_.width = par->width;
  info_.height = par->height;
  info_.frameCount = static_cast<int>(std::min<int64_t>(count, INT32_MAX));
  // Uncompressed frames (BI_RGB) are the "DIB " handler.
  info_.fourcc = par->codec_tag != 0 ? par->codec_tag : FourCC("DIB ");
  info_.bitCount = par->bits_per_coded_sample;
  info_.rate = static_cast<uint32_t>(st->time_base.den);
  info_.scale = static_cast<uint32_t>(st->time_base.num);
  m.next = info_.indexRebuilt ? -1 : 0;
  // BI_RGB at 24 bits. The demuxer marks bottom-up bitmaps (a positive
  // height) with "BottomUp" at the end of the extradata.
  if (par->codec_id == AV_CODEC_ID_RAWVIDEO && par->codec_tag == 0 && par->bits_per_coded_sample == 24 &&
      par->format == AV_PIX_FMT_BGR24 && m.stream < 100 && (m.fd >= 0 || m.mem)) {
    m.direct = true;
    m.stride = (static_cast<size_t>(info_.width) * 3 + 3) & ~size_t(3);
    m.bottomUp = par->extradata && par->extradata_size >= 9 &&
                 std::memcmp(par->extradata + par->extradata_size - 9, "BottomUp", 9) == 0;
  }
  if (par->codec_id == AV_CODEC_ID_MJPEG && m.stream < 100 && (m.fd >= 0 || m.mem)) m.direct = m.mjpeg = true;
  return 0;
}

// Reads every packet of the stream, so the demuxer indexes each, and counts
// the frames: every whole packet, and a last one cut short by the end of the
// file when it still decodes (a JPEG missing its tail does; raw samples do
// not). The demuxer is left at the start.
int64_t AviReader::countFrames() {
  Impl& m = *impl_;
  int64_t whole = 0;
  bool cutDecodes = false;
  while (av_read_frame(m.fmt, m.pkt) >= 0) {
    if (m.pkt->stream_index == m.stream) {
      if (!(m.pkt->flags & AV_PKT_FLAG_CORRUPT)) {
        ++whole;
      } else {
        // Only the file's last packet can be cut short.
        cutDecodes = avcodec_send_packet(m.dec, m.pkt) >= 0 && avcodec_send_packet(m.dec, nullptr) >= 0 &&
                     avcodec_receive_frame(m.dec, m.frame) >= 0;
        av_frame_unref(m.frame);
        avcodec_flush_buffers(m.dec);
      }
    }
    av_packet_unref(m.pkt);
  }
  av_seek_frame(m.fmt, m.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  m.next = -1;
  info_.lastFrameCut = cutDecodes;
  return whole + (cutDecodes ? 1 : 0);
}

// 1 when frame n was read straight from the file, 0 when it must go through
// the decoder (no usable index entry, or a frame our JPEG decoder refuses),
// -1 when the read failed.
int AviReader::readDirect(int n, cv::Mat& out) {
  Impl& m = *impl_;
  AVStream* st = m.fmt->streams[m.stream];
  const int idx = av_index_search_timestamp(st, n, AVSEEK_FLAG_ANY);
  const AVIndexEntry* e = idx >= 0 ? avformat_index_get_entry(st, idx) : nullptr;
  if (!e || e->timestamp != n || e->pos < 0) return 0;
  const size_t bytes = m.mjpeg ? static_cast<size_t>(e->size) : m.stride * static_cast<size_t>(info_.height);
  if (m.mjpeg && (e->size <= 0 || e->size > (64 << 20))) return 0;
  auto readAt = [&](int64_t at, uint8_t* buf, size_t len) -> bool {
    if (at < 0) return false;
    if (m.mem) {
      const auto size = static_cast<uint64_t>(m.mem->bytes.size());
      if (static_cast<uint64_t>(at) > size || len > size - static_cast<uint64_t>(at)) return false;
      std::memcpy(buf, m.mem->bytes.data() + at, len);
      return true;
    }
    size_t done = 0;
    while (done < len) {
      const ssize_t r = ::pread(m.fd, buf + done, len - done, static_cast<off_t>(at) + static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  };
  // The entry points at the chunk header ("00db", size) or, in some
  // indexes, at the data behind it; the header must name this stream and
  // the entry's size either way.
  int64_t data = -1;
  for (int64_t at : {e->pos, e->pos - 8}) {
    uint8_t hdr[8];
    if (!readAt(at, hdr, 8)) continue;
    const bool frameChunk = hdr[0] == '0' + m.stream / 10 % 10 && hdr[1] == '0' + m.stream % 10 && hdr[2] == 'd' &&
                            (hdr[3] == 'b' || hdr[3] == 'c');
    if (frameChunk && zen::load_le32(hdr + 4) == bytes) {
      data = at + 8;
      break;
    }
  }
  if (data < 0) return 0;
  if (m.mjpeg) {
    // libjpeg-turbo straight to BGR into a buffer nobody else holds; a
    // frame it cannot read (an empty chunk, missing tables) goes to FFmpeg.
    m.packet.resize(bytes);
    if (!readAt(data, m.packet.data(), bytes)) {
      // The file ends inside this frame (a copy cut short; only the last
      // frame can be). FFmpeg's decoder would leave every row below the
      // cut as its freshly allocated frame holds it: zero luma and chroma,
      // green. The rows the data holds are decoded here instead.
      const int64_t end = fileSize();
      if (n != info_.frameCount - 1 || end <= data || end - data >= static_cast<int64_t>(bytes)) return 0;
      m.packet.resize(static_cast<size_t>(end - data));
      if (!readAt(data, m.packet.data(), m.packet.size())) return 0;
      return readCutFrame(n, out);
    }
    cv::Mat img = m.takeSpare();
    if (!imagefile::decodeJpegInto(m.packet, img, true) || img.rows != info_.height || img.cols != info_.width) {
      m.spare = img;
      return 0;
    }
    m.handOut(img, out, info_.width, info_.height);
    return 1;
  }
  // Rows go from the file straight into place, flipped on the way (one
  // preadv per up to IOV_MAX pieces; the row padding goes to a dummy).
  // The target is a picture nobody else holds: the one the previous call
  // handed back if the caller has let go of it, else a new one. So a failed
  // read leaves the caller's picture as it was.
  cv::Mat img = m.takeSpare();
  if (img.empty()) img.create(info_.height, info_.width, CV_8UC3);
  const size_t row = static_cast<size_t>(info_.width) * 3, pad = m.stride - row;
  auto rowAt = [&](int fileRow) { return img.ptr<uint8_t>(m.bottomUp ? info_.height - 1 - fileRow : fileRow); };
  bool ok = true;
  if (m.mem) {
    ok = static_cast<uint64_t>(data) + bytes <= m.mem->bytes.size();
    for (int y = 0; ok && y < info_.height; ++y)
      std::memcpy(rowAt(y), m.mem->bytes.data() + data + static_cast<int64_t>(m.stride) * y, row);
  } else {
    uint8_t dummy[4];
    std::vector<iovec> iov;
    iov.reserve(IOV_MAX);
    int y = 0;
    int64_t at = data;
    while (ok && y < info_.height) {
      iov.clear();
      size_t want = 0;
      for (; y < info_.height && iov.size() + 2 <= IOV_MAX; ++y) {
        iov.push_back({rowAt(y), row});
        if (pad) iov.push_back({dummy, pad});
        want += m.stride;
      }
      // A short read of a file that ends early is a failure, not a retry.
      ssize_t r;
      do r = ::preadv(m.fd, iov.data(), static_cast<int>(iov.size()), static_cast<off_t>(at));
      while (r < 0 && errno == EINTR);
      ok = r == static_cast<ssize_t>(want);
      at += static_cast<int64_t>(want);
    }
  }
  if (!ok) {
    m.spare = img;
    return -1;
  }
  m.handOut(img, out, info_.width, info_.height);
  return 1;
}

int64_t AviReader::fileSize() const {
  const Impl& m = *impl_;
  if (m.mem) return static_cast<int64_t>(m.mem->bytes.size());
  struct stat st{};
  return m.fd >= 0 && ::fstat(m.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The last frame of a file cut inside it, its bytes in the packet: the rows
// its data holds, and below them what a player going through the file in
// order shows there (FFmpeg decodes into the frame buffer it used before, so
// the rows it cannot reach keep the frame before's), black for a file whose
// only frame is cut. 1 when read, 0 when the data holds no picture at all.
int AviReader::readCutFrame(int n, cv::Mat& out) {
  Impl& m = *impl_;
  cv::Mat img;
  int whole = 0;
  if (!imagefile::decodeJpegCut(m.packet, img, whole, cv::Size(info_.width, info_.height), true) ||
      img.rows != info_.height || img.cols != info_.width)
    return 0;
  if (whole < img.rows) {
    const cv::Range below(whole, img.rows);
    cv::Mat before;
    if (n > 0 && readFrame(n - 1, before) && before.size() == img.size() && before.type() == img.type())
      before.rowRange(below).copyTo(img.rowRange(below));
    else
      img.rowRange(below).setTo(cv::Scalar::all(0));
  }
  if (!m.cutReported) {
    m.cutReported = true;
    zen::Trace("avi: the last frame is cut short; " + std::to_string(whole) + " of its " +
               std::to_string(img.rows) + " rows are in the file");
  }
  m.next = -1;
  out = img;
  return 1;
}

bool AviReader::readFrame(int n, cv::Mat& out) {
  if (!impl_ || n < 0 || n >= info_.frameCount) return false;
  Impl& m = *impl_;
  if (m.direct) {
    const int r = readDirect(n, out);
    if (r != 0) {
      m.next = -1;  // the demuxer has not moved; a decoder read seeks first
      return r > 0;
    }
  }
  if (n != m.next) {
    if (av_seek_frame(m.fmt, m.stream, n, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m.fmt, m.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return false;
    avcodec_flush_buffers(m.dec);
    m.next = -1;
  }
  // Decode until the frame whose timestamp is n comes out.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    int r = avcodec_receive_frame(m.dec, m.frame);
    if (r == 0) {
      int64_t ts = m.frame->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE) ts = m.next;
      m.next = ts + 1;
      if (ts < n) {
        av_frame_unref(m.frame);
        continue;
      }
      bool ok = ts == n && m.frame->width == info_.width && m.frame->height == info_.height;
      if (ok && m.frame->format == AV_PIX_FMT_PAL8) {
        // Indices through the stream's palette; an index past it is black.
        uint8_t pal[256][3] = {};
        if (!m.palette.empty()) {
          for (size_t i = 0; i < m.palette.size() / 4; ++i)
            for (int c = 0; c < 3; ++c) pal[i][c] = m.palette[i * 4 + static_cast<size_t>(c)];
        } else if (m.frame->data[1]) {
          for (int i = 0; i < 256; ++i) {
            uint32_t v;
            std::memcpy(&v, m.frame->data[1] + 4 * i, 4);
            pal[i][0] = uint8_t(v);
            pal[i][1] = uint8_t(v >> 8);
            pal[i][2] = uint8_t(v >> 16);
          }
        }
        cv::Mat img(info_.height, info_.width, CV_8UC3);
        for (int y = 0; y < info_.height; ++y) {
          const uint8_t* s = m.frame->data[0] + static_cast<ptrdiff_t>(y) * m.frame->linesize[0];
          uint8_t* d = img.ptr<uint8_t>(y);
          for (int x = 0; x < info_.width; ++x, d += 3) {
            const uint8_t* c = pal[s[x]];
            d[0] = c[0];
            d[1] = c[1];
            d[2] = c[2];
          }
        }
        out = img;
        av_frame_unref(m.frame);
        return true;
      }
      if (ok) {
        m.sws = sws_getCachedContext(m.sws, m.frame->width, m.frame->height,
                                     static_cast<AVPixelFormat>(m.frame->format), info_.width, info_.height,
                                     AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
        ok = m.sws != nullptr;
        if (ok) {
          cv::Mat img(info_.height, info_.width, CV_8UC3);
          uint8_t* dst[4] = {img.data, nullptr, nullptr, nullptr};
          int dstStride[4] = {static_cast<int>(img.step[0]), 0, 0, 0};
          ok = sws_scale(m.sws, m.frame->data, m.frame->linesize, 0, m.frame->height, dst, dstStride) ==
               info_.height;
          if (ok) out = img;
        }
      }
      av_frame_unref(m.frame);
      if (!ok) m.next = -1;
      return ok;
    }
    if (r != AVERROR(EAGAIN)) {
      m.next = -1;
      return false;
    }
    // Needs input.
    for (;;) {
      int e = av_read_frame(m.fmt, m.pkt);
      if (e < 0) {
        avcodec_send_packet(m.dec, nullptr);  // drain
        break;
      }
      if (m.pkt->stream_index == m.stream) {
        int64_t pts = m.pkt->pts;
        int s = avcodec_send_packet(m.dec, m.pkt);
        av_packet_unref(m.pkt);
        if (s < 0 && s != AVERROR(EAGAIN)) {
          // A packet that does not decode (an empty MJPEG frame, say):
          // frames before n are passed over, n itself fails.
          if (pts == AV_NOPTS_VALUE || pts >= n) {
            m.next = -1;
            return false;
          }
          continue;
        }
        break;
      }
      av_packet_unref(m.pkt);
    }
  }
  return false;
}

cv::Mat frameBitmap(const std::string& path, int n) {
  AviReader r;
  cv::Mat out;
  if (r.open(path) != 0 || !r.readFrame(n, out)) return {};
  return out;
}

cv::Mat firstFrameBitmap(const std::string& path) { return frameBitmap(path, 0); }

}  // namespace zen::avi
