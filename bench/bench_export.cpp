// The frame export engine over a producer handing out 100 ready 1280x1024
// frames, each format beside a plain write loop of the same bytes into the
// same files (one file for AVI; each written to a temporary, flushed and
// renamed, as an export writes it), and the JPEG formats beside FFmpeg's mjpeg
// encoder writing the same frames, in one process (an export writes each
// frame on a second thread while the next one is produced). Printed
// beside them: FFmpeg writing the same frames as rawvideo AVI and as bmp, dpx
// and tiff image files, and an export through a window whose adjustment list
// has three steps (the frames then come from an AVI, as in the program).
// Long_DPX and Long_AVI_DIB: 2,000 frames developed while they are exported,
// written one after another and pipelined (the pipelined run at most the
// sequential one's time).
#include <benchmark/benchmark.h>

#include "flushed_file.h"
#include "ratio_table.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/app/export_jobs.h"
#include "zen/avi/avi.h"
#include "zen/avi/writer.h"
#include "zen/imagefile/imagefile.h"
#include "zen/video/export.h"

namespace {

namespace fs = std::filesystem;
using namespace zen;
using namespace zen::video;

constexpr int kW = 1280, kH = 1024, kFrames = 100;

cv::Mat Picture(int seed) {
  cv::Mat m(kH, kW, CV_8UC3);
  cv::RNG rng(static_cast<uint64_t>(seed) + 1);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  for (int y = 0; y < kH; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (int x = 0; x < 3 * kW; ++x) p[x] = static_cast<uint8_t>(p[x] / 2 + ((x / 3 + y + 7 * seed) & 127));
  }
  return m;
}

class NoUi : public shell::UiServices {
 public:
  void Error(const std::string&) override {}
  void Information(const std::string&) override {}
  bool Question(const std::string&) override { return false; }
  void Message(const std::string&) override {}
  std::optional<std::string> OpenFile(const shell::FileDialog&) override { return {}; }
  std::vector<std::string> OpenFiles(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> SaveFile(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> Folder(const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::optional<shell::PrintTarget> PrintDialog() override { return {}; }
};

struct Host : ExportHost {
  NoUi none;
  shell::UiServices& ui() override { return none; }
};

struct Producer : FrameProducer {
  const std::vector<cv::Mat>* frames = nullptr;
  VideoState state = VideoState::NewWindow();
  const cv::Mat& produceFrame(int n) override { return (*frames)[static_cast<size_t>(n % kFrames)]; }
  VideoState& exportState() override { return state; }
};

struct Fixtures {
  fs::path dir;
  std::vector<cv::Mat> frames;
  // Per format: the files one export wrote and their bytes.
  std::map<int, std::vector<std::pair<std::string, std::vector<uint8_t>>>> written;
  Fixtures() {
    dir = fs::temp_directory_path() / ("zen_bench_export_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < kFrames; ++i) frames.push_back(Picture(i));
  }
  ~Fixtures() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
Fixtures& F() {
  static Fixtures f;
  return f;
}

// A batch export of frames [0, frames) in `format` into the fixture's
// folder, files named from `name`; the state takes the output settings.
ExportRequest BatchOf(int frames, VideoState& state, int format, const std::string& name,
                      uint32_t codec = avi::FourCC("DIB "), int quality = 10000) {
  state.batchFormat = format;
  state.batchCodec = static_cast<int32_t>(codec);
  state.batchQuality = quality;
  state.camera[kBatchOutputFile] = (F().dir / (name + std::to_string(format) + ".x")).string();
  ExportRequest rq;
  rq.batch = true;
  rq.first = 0;
  rq.last = frames - 1;
  rq.loadedFirst = 0;
  rq.loadedLast = frames - 1;
  return rq;
}

ExportResult RunExport(int format, uint32_t codec = avi::FourCC("DIB "), int quality = 10000) {
  Producer p;
  p.frames = &F().frames;
  const ExportRequest rq = BatchOf(kFrames, p.state, format, "out", codec, quality);
  Host h;
  shell::Settings s;
  return SaveFrames(rq, p, h, s);
}

// Keeps the files an export wrote and their bytes: the plain loop of the
// format writes the same bytes into the same files.
void Keep(int format, const ExportResult& r) {
  auto& w = F().written[format];
  w.clear();
  for (const auto& f : r.written) {
    std::vector<uint8_t> b;
    imagefile::readFile(f, b, nullptr);
    w.emplace_back(f, std::move(b));
  }
}

void Export(benchmark::State& s, int format, uint32_t codec = avi::FourCC("DIB "), int quality = 10000) {
  for (auto _ : s) {
    ExportResult r = RunExport(format, codec, quality);
    if (r.code != 0) {
      s.SkipWithError(r.reason.c_str());
      break;
    }
    s.PauseTiming();
    Keep(format, r);
    s.ResumeTiming();
  }
  s.SetItemsProcessed(s.iterations() * kFrames);
}

void Plain(benchmark::State& s, int format) {
  // With interleaved repetitions the plain loop may come first: it then
  // makes its bytes with one untimed export of its own.
  if (F().written[format].empty()) {
    const ExportResult r = RunExport(format);
    if (r.code != 0) {
      s.SkipWithError(r.reason.c_str());
      return;
    }
    Keep(format, r);
  }
  const auto& files = F().written[format];
  if (files.empty()) {
    s.SkipWithError("the export of this format wrote no file");
    return;
  }
  // Each file is written as an export must write it to survive a crash:
  // under a temporary name, flushed to the disk, renamed into place and its
  // folder flushed. Without the flushes the loop would measure copies into
  // the page cache, and the export's time its disk.
  for (auto _ : s) {
    for (const auto& [name, bytes] : files) {
      zenbench::FlushedFile f(name);
      if (!f.write(bytes.data(), bytes.size()) || !f.commit()) {
        s.SkipWithError("write");
        break;
      }
    }
  }
  s.SetItemsProcessed(s.iterations() * kFrames);
}

// FFmpeg's mjpeg encoder at quality 3 on one thread, the same frames into
// one file.
void FfmpegMjpeg(benchmark::State& s) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = kW;
  c->height = kH;
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  c->time_base = {1, 25};
  c->thread_count = 1;
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = 3 * FF_QP2LAMBDA;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    s.SkipWithError("avcodec_open2");
    return;
  }
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  AVFrame* fr = av_frame_alloc();
  fr->format = c->pix_fmt;
  fr->width = kW;
  fr->height = kH;
  av_frame_get_buffer(fr, 0);
  AVPacket* pkt = av_packet_alloc();
  const std::string path = (F().dir / "ffmpeg.mjpeg").string();
  for (auto _ : s) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < kFrames; ++i) {
      const cv::Mat& m = F().frames[static_cast<size_t>(i)];
      const uint8_t* src[1] = {m.data};
      const int stride[1] = {static_cast<int>(m.step[0])};
      av_frame_make_writable(fr);
      sws_scale(sws, src, stride, 0, kH, fr->data, fr->linesize);
      static int64_t pts = 0;
      fr->pts = pts++;
      fr->quality = c->global_quality;
      avcodec_send_frame(c, fr);
      while (avcodec_receive_packet(c, pkt) == 0) {
        if (::write(fd, pkt->data, static_cast<size_t>(pkt->size)) != pkt->size) s.SkipWithError("write");
        av_packet_unref(pkt);
      }
    }
    ::close(fd);
  }
  s.SetItemsProcessed(s.iterations() * kFrames);
  av_packet_free(&pkt);
  av_frame_free(&fr);
  sws_freeContext(sws);
  avcodec_free_context(&c);
}

// One encoder over the frames, converted from BGR by libswscale.
struct FfEncoder {
  AVCodecContext* c = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* fr = nullptr;
  AVPacket* pkt = av_packet_alloc();
  FfEncoder(AVCodecID id, AVPixelFormat fmt) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return;
    c = avcodec_alloc_context3(codec);
    c->width = kW;
    c->height = kH;
    c->pix_fmt = fmt;
    c->time_base = {1, 25};
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      return;
    }
    sws = sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH, fmt, SWS_POINT, nullptr, nullptr, nullptr);
    fr = av_frame_alloc();
    fr->format = fmt;
    fr->width = kW;
    fr->height = kH;
    av_frame_get_buffer(fr, 0);
  }
  ~FfEncoder() {
    av_packet_free(&pkt);
    av_frame_free(&fr);
    sws_freeContext(sws);
    avcodec_free_context(&c);
  }
  bool ok() const { return c && sws && fr; }
  // Encodes frame i; `out` gets every packet.
  template <class Out>
  void encode(int i, Out&& out) {
    const cv::Mat& m = F().frames[static_cast<size_t>(i)];
    const uint8_t* src[1] = {m.data};
    const int stride[1] = {static_cast<int>(m.step[0])};
    av_frame_make_writable(fr);
    sws_scale(sws, src, stride, 0, kH, fr->data, fr->linesize);
    fr->pts = i;
    avcodec_send_frame(c, fr);
    while (avcodec_receive_packet(c, pkt) == 0) {
      out(pkt);
      av_packet_unref(pkt);
    }
  }
};

// What FFmpeg's image2 muxer does: one file per frame, each its encoder's
// packet.
void FfmpegImages(benchmark::State& s, AVCodecID id, AVPixelFormat fmt, const char* ext) {
  FfEncoder e(id, fmt);
  if (!e.ok()) {
    s.SkipWithError("encoder");
    return;
  }
  for (auto _ : s) {
    for (int i = 0; i < kFrames; ++i) {
      const std::string path = (F().dir / ("ff" + std::to_string(i) + "." + ext)).string();
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      e.encode(i, [&](AVPacket* p) {
        if (::write(fd, p->data, static_cast<size_t>(p->size)) != p->size) s.SkipWithError("write");
      });
      ::close(fd);
    }
  }
  s.SetItemsProcessed(s.iterations() * kFrames);
}

// The frames as uncompressed BGR in an AVI written by FFmpeg's muxer.
void FfmpegRawAvi(benchmark::State& s) {
  FfEncoder e(AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24);
  if (!e.ok()) {
    s.SkipWithError("encoder");
    return;
  }
  const std::string path = (F().dir / "ffmpeg_raw.avi").string();
  for (auto _ : s) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) {
      s.SkipWithError("avi muxer");
      break;
    }
    AVStream* st = avformat_new_stream(fmt, nullptr);
    avcodec_parameters_from_context(st->codecpar, e.c);
    st->time_base = {1, 25};
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(fmt, nullptr) < 0) {
      s.SkipWithError("avi header");
      avformat_free_context(fmt);
      break;
    }
    for (int i = 0; i < kFrames; ++i)
      e.encode(i, [&](AVPacket* p) {
        p->stream_index = st->index;
        av_packet_rescale_ts(p, e.c->time_base, st->time_base);
        av_write_frame(fmt, p);
      });
    av_write_trailer(fmt);
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
  }
  s.SetItemsProcessed(s.iterations() * kFrames);
}

void FfmpegBmp(benchmark::State& s) { FfmpegImages(s, AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, "bmp"); }
void FfmpegDpx(benchmark::State& s) { FfmpegImages(s, AV_CODEC_ID_DPX, AV_PIX_FMT_RGB24, "dpx"); }
void FfmpegTiff(benchmark::State& s) { FfmpegImages(s, AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24, "tif"); }

// A program window without widgets over an uncompressed AVI of the frames,
// its list brightness, contrast and a weighted sharpener, exported as BMP.
struct WindowLoopFixture {
  shell::Settings settings;
  NoUi ui;
  shell::MasterClock clock{[] { return int64_t{0}; }};
  shell::ControlBarModel bar{clock};
  app::Workspace ws;
  app::HeadlessWindowFactory factory{ws};
  app::Dispatcher d{ws, clock, bar, settings, ui, factory};
  app::VideoWindowCore* w = nullptr;
  std::string error;
  WindowLoopFixture() {
    settings.DefVidFPS = 25;
    const fs::path avi = F().dir / "window_source.avi";
    avi::AviWriter wr;
    avi::WriterOptions o;
    o.width = kW;
    o.height = kH;
    o.rate = 25;
    if (wr.create(avi.string(), o) != 0) {
      error = "cannot write the source AVI";
      return;
    }
    for (int i = 0; i < kFrames; ++i) wr.writeFrame(i, F().frames[static_cast<size_t>(i)]);
    if (wr.close() != 0 || d.OpenMedia(avi.string()) != 0 || !(w = ws.newestVideo())) {
      error = "cannot open the source AVI";
      return;
    }
    TAdjustmentRec step;
    step.OpCode = opBrightness;
    step.IParam1 = 20;
    w->addAdjustment(step);
    step.OpCode = opContrast;
    step.IParam1 = 30;
    w->addAdjustment(step);
    step = TAdjustmentRec{};
    step.OpCode = opWeightedSharpener;
    step.FParam1 = 0.5f;
    w->addAdjustment(step);
    w->state.batchFormat = kExportBmp;
    w->state.camera[kBatchOutputFile] = (F().dir / "window.bmp").string();
  }
};

void WindowLoop_BMP(benchmark::State& s) {
  static WindowLoopFixture f;
  if (!f.error.empty()) {
    s.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : s) {
    app::WindowExportHost host(*f.w, f.ui);
    const app::WindowExportResult r =
        app::ExportWindow(*f.w, f.w->state.firstFrame, f.w->state.firstFrame + kFrames - 1, true, host, f.settings, {});
    if (r.code != 0) {
      s.SkipWithError("the window's export failed");
      break;
    }
  }
  s.SetItemsProcessed(s.iterations() * kFrames);
}

// A long export of developed frames: each frame the producer hands out is
// first developed from a 1024 x 1024 Bayer mosaic (OpenCV's edge-aware
// conversion, one thread), as a camera recording's frames are while the
// program exports them. Arg 0 writes each frame before the next is
// developed, arg 1 writes frame n while frame n + 1 is developed.
constexpr int kLongSide = 1024, kLongFrames = 2000;

struct DevelopingProducer : FrameProducer {
  std::vector<cv::Mat> mosaics;
  cv::Mat picture;
  VideoState state = VideoState::NewWindow();
  DevelopingProducer() {
    for (int i = 0; i < 8; ++i) {
      cv::Mat m(kLongSide, kLongSide, CV_8UC1);
      cv::RNG rng(static_cast<uint64_t>(i) + 7);
      rng.fill(m, cv::RNG::UNIFORM, 0, 256);
      cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
      mosaics.push_back(m);
    }
  }
  const cv::Mat& produceFrame(int n) override {
    cv::cvtColor(mosaics[static_cast<size_t>(n % 8)], picture, cv::COLOR_BayerGR2BGR_EA);
    return picture;
  }
  VideoState& exportState() override { return state; }
};

void LongExport(benchmark::State& s, int format) {
  DevelopingProducer p;
  ExportRequest rq = BatchOf(kLongFrames, p.state, format, "long");
  rq.pipelined = s.range(0) != 0;
  Host h;
  shell::Settings settings;
  for (auto _ : s) {
    const ExportResult r = SaveFrames(rq, p, h, settings);
    if (r.code != 0) {
      s.SkipWithError(r.reason.c_str());
      break;
    }
    // The files go before the next run: 2,000 frames are 6 GB.
    s.PauseTiming();
    for (const auto& f : r.written) {
      std::error_code ec;
      fs::remove(f, ec);
    }
    s.ResumeTiming();
  }
  s.SetItemsProcessed(s.iterations() * kLongFrames);
}
void Long_DPX(benchmark::State& s) { LongExport(s, kExportDpx); }
void Long_AVI_DIB(benchmark::State& s) { LongExport(s, kExportAvi); }

void Export_BMP(benchmark::State& s) { Export(s, kExportBmp); }
void Plain_BMP(benchmark::State& s) { Plain(s, kExportBmp); }
void Export_DPX(benchmark::State& s) { Export(s, kExportDpx); }
void Plain_DPX(benchmark::State& s) { Plain(s, kExportDpx); }
void Export_AVI_DIB(benchmark::State& s) { Export(s, kExportAvi); }
void Plain_AVI_DIB(benchmark::State& s) { Plain(s, kExportAvi); }
void Export_AVI_8bit(benchmark::State& s) { Export(s, kExportAvi8); }
void Plain_AVI_8bit(benchmark::State& s) { Plain(s, kExportAvi8); }
void Export_TIFF(benchmark::State& s) { Export(s, kExportTiff); }
void Plain_TIFF(benchmark::State& s) { Plain(s, kExportTiff); }
void Export_MultiTIFF(benchmark::State& s) { Export(s, kExportMultiTiff); }
void Plain_MultiTIFF(benchmark::State& s) { Plain(s, kExportMultiTiff); }
void Export_JPEG(benchmark::State& s) { Export(s, kExportJpeg); }
void Export_AVI_MJPG(benchmark::State& s) { Export(s, kExportAvi, avi::FourCC("MJPG"), 8500); }

}  // namespace

BENCHMARK(Export_BMP)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain_BMP)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_DPX)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain_DPX)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_AVI_DIB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain_AVI_DIB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_AVI_8bit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain_AVI_8bit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_TIFF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain_TIFF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_MultiTIFF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain_MultiTIFF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_JPEG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Export_AVI_MJPG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegMjpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegRawAvi)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegBmp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegDpx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegTiff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WindowLoop_BMP)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Long_DPX)->Arg(0)->Arg(1)->ArgName("pipelined")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Long_AVI_DIB)->Arg(0)->Arg(1)->ArgName("pipelined")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  F();
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
      {"Export_BMP/iterations:3", "Plain_BMP/iterations:3", 1.3},
      {"Export_DPX/iterations:3", "Plain_DPX/iterations:3", 1.3},
      {"Export_AVI_DIB/iterations:3", "Plain_AVI_DIB/iterations:3", 1.5},
      {"Export_AVI_8bit/iterations:3", "Plain_AVI_8bit/iterations:3", 1.5},
      {"Export_TIFF/iterations:3", "Plain_TIFF/iterations:3", 1.5},
      {"Export_MultiTIFF/iterations:3", "Plain_MultiTIFF/iterations:3", 1.5},
      {"Export_JPEG/iterations:3", "FfmpegMjpeg/iterations:3", 1.0},
      {"Export_AVI_MJPG/iterations:3", "FfmpegMjpeg/iterations:3", 1.0},
      {"Long_DPX/pipelined:1/iterations:1", "Long_DPX/pipelined:0/iterations:1", 1.0},
      {"Long_AVI_DIB/pipelined:1/iterations:1", "Long_AVI_DIB/pipelined:0/iterations:1", 1.0},
  });
  benchmark::Shutdown();
  return 0;
}
