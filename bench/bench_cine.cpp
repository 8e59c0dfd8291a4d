// Sequential 1280 x 1024 cine frames (16-bit samples, 12 significant)
// through the cine source into 24-bit pictures, beside FFmpeg decoding the
// same frames of the same file to bgr24 in this process (cine demuxer,
// rawvideo, libswscale, one thread) and beside pread + OpenCV's bilinear
// Bayer conversion + a vertical flip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "ratio_table.h"

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "CineGen.h"
#include "zen/video/cine_source.h"

namespace {

// The frame size and count shape the generated files and also the byte offsets in PreadCvtColor,
// so changing them here keeps both in step.
constexpr int kW = 1280, kH = 1024, kFrames = 8;

// Writes the test file for a kind on first request and returns the remembered path afterwards.
// Callers ask for it before their timed loop. Map nodes do not move when another kind is added, so
// references returned earlier stay valid.
const std::string& File(zen::cinegen::Kind kind) {
  static std::map<int, std::string> files;
  auto& f = files[int(kind)];
  if (f.empty()) {
    zen::cinegen::Options o;
    o.bits = 16;
    o.realBpp = 12;
    o.kind = kind;
    o.width = kW;
    o.height = kH;
    o.frames = kFrames;
    o.pattern = zen::cinegen::Pattern::Ramp;
    f = (std::filesystem::temp_directory_path() /
         ("zen_bench_cine_" + std::to_string(::getpid()) + "_" + std::to_string(int(kind)) + ".cine"))
            .string();
    zen::cinegen::WriteCine(f, o);
  }
  return f;
}

void Ours(benchmark::State& s, zen::cinegen::Kind kind) {
  zen::video::VideoState st = zen::video::VideoState::NewWindow();
  st.fileName = File(kind);
  zen::video::CineSource src;
  if (!src.open(st).ok) {
    s.SkipWithError("cannot open");
    return;
  }
  // Lives outside the loop, so the picture buffer can be reused from one frame to the next.
  cv::Mat out;
  int n = 0;
  for (auto _ : s) {
    if (!src.readFrame(n, out, nullptr)) s.SkipWithError("read");
    // Steps through 0 to 7 and then back to 0, so reading stays sequential except for one jump in
    // eight frames.
    n = (n + 1) % kFrames;
    benchmark::DoNotOptimize(out.data);
  }
}

// Each iteration takes one frame through demuxer, decoder and colour conversion. Setup and
// teardown lie outside the loop.
void Ffmpeg(benchmark::State& s, zen::cinegen::Kind kind) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, File(kind).c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    s.SkipWithError("ffmpeg cannot open");
    return;
  }
  AVStream* st = fmt->streams[0];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, st->codecpar);
  // Must be set before avcodec_open2, which is where the decoder sets up its threading.
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  cv::Mat out(kH, kW, CV_8UC3);
  for (auto _ : s) {
    bool got = false;
    while (!got) {
      // A failed read is taken as the end of the file: the demuxer seeks back to the start and the
      // loop tries again, so any number of iterations can be served from eight frames.
      if (av_read_frame(fmt, pkt) < 0) {
        av_seek_frame(fmt, 0, 0, AVSEEK_FLAG_BACKWARD);
        continue;
      }
      avcodec_send_packet(ctx, pkt);
      // The decoder keeps its own reference to the data it needs, so the packet can be released
      // and reused straight after sending.
      av_packet_unref(pkt);
      got = avcodec_receive_frame(ctx, frame) == 0;
    }
    // Returns the same context while size and format stay unchanged, so the conversion tables are
    // built for the first frame only.
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kW, kH,
                               AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {out.data, nullptr, nullptr, nullptr};
    // A row takes 1280 * 3 = 3840 bytes here; taking the step from the matrix keeps this right if
    // the layout changes.
    int lines[4] = {int(out.step[0]), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines);
    av_frame_unref(frame);
    benchmark::DoNotOptimize(out.data);
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
}

// The stored image read with pread, interpolated and turned top row first.
void PreadCvtColor(benchmark::State& s) {
  const std::string& f = File(zen::cinegen::Kind::Gbrg);
  const int fd = ::open(f.c_str(), O_RDONLY);
  const size_t bytes = size_t(kW) * kH * 2;
  // Comes to 5852 for eight frames. The sum depends on kFrames and has to match the layout that
  // WriteCine produces.
  const off_t first = off_t(44 + 40 + 5692 + kFrames * 8 + 12);
  cv::Mat raw(kH, kW, CV_16U), bgr, flipped;
  int n = 0;
  for (auto _ : s) {
    // Frames lie bytes + 12 apart: 2 621 440 + 12 = 2 621 452, so frame 1 starts at 2 627 304.
    // pread takes an absolute offset, so wrapping to frame 0 needs no seek.
    if (::pread(fd, raw.data, bytes, first + off_t(n) * off_t(bytes + 12)) != ssize_t(bytes)) s.SkipWithError("pread");
    // The conversion keeps the 16-bit depth, so this anchor does not include a reduction to 8 bits
    // per channel.
    cv::cvtColor(raw, bgr, cv::COLOR_BayerGR2BGR);
    cv::flip(bgr, flipped, 0);
    n = (n + 1) % kFrames;
    benchmark::DoNotOptimize(flipped.data);
  }
  ::close(fd);
}

// BENCHMARK registers functions that take only the state, so these wrappers fix the kind. Their
// names are also the keys used in main's ratio list and must be changed together with it.
void CineSource_Grey(benchmark::State& s) { Ours(s, zen::cinegen::Kind::Grey); }
void CineSource_Gbrg(benchmark::State& s) { Ours(s, zen::cinegen::Kind::Gbrg); }
void Anchor_Ffmpeg_Grey(benchmark::State& s) { Ffmpeg(s, zen::cinegen::Kind::Grey); }
void Anchor_Ffmpeg_Gbrg(benchmark::State& s) { Ffmpeg(s, zen::cinegen::Kind::Gbrg); }
void Anchor_Pread_CvtColor_Flip(benchmark::State& s) { PreadCvtColor(s); }

}  // namespace

BENCHMARK(Anchor_Ffmpeg_Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(CineSource_Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(Anchor_Ffmpeg_Gbrg)->Unit(benchmark::kMillisecond);
BENCHMARK(Anchor_Pread_CvtColor_Flip)->Unit(benchmark::kMillisecond);
BENCHMARK(CineSource_Gbrg)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Holds OpenCV to one thread, to match the single decoder thread of the FFmpeg anchor.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {{"CineSource_Grey", "Anchor_Ffmpeg_Grey", 1.0},
                             {"CineSource_Gbrg", "Anchor_Ffmpeg_Gbrg", 1.5},
                             {"CineSource_Gbrg", "Anchor_Pread_CvtColor_Flip", 1.5}});
  benchmark::Shutdown();
  // File returns the remembered path; for a kind that a filter left unused it writes the file
  // first, so there is something to remove either way.
  for (auto k : {zen::cinegen::Kind::Grey, zen::cinegen::Kind::Gbrg}) std::filesystem::remove(File(k));
  return 0;
}
