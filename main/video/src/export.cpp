#include "zen/video/export.h"

#include <algorithm>
#include <filesystem>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "zen/avi/writer.h"
#include "zen/imagefile/imagefile.h"
#include "zen/imaging/routines.h"
#include "zen/shell/helpers.h"
#include "zen/video/dpx.h"

namespace zen::video {

namespace fs = std::filesystem;

const char* const kSaveFilter =
    "Video File|*.AVI|Tagged Image File Format|*.tif|Joint Photographics Experts Group|*.jpg|Windows "
    "Bitmap|*.bmp|Digital Picture Exchange (DPX)|*.dpx|8 Bit Video File|*.AVI|Multi Page Tiff|*.TIFF";

std::string ExportFormatName(int format) {
  switch (format) {
    case kExportAvi:
    case kExportAvi8: return "Windows AVI";
    case kExportTiff: return "TIFF";
    case kExportJpeg: return "JPEG";
    case kExportBmp: return "Windows Bitmap";
    case kExportDpx: return "Digital Picture Exchange";
    case kExportMultiTiff: return "Multipage TIFF";
    default: return {};
  }
}

std::string FrameNumberText(int n, int first, int last) { return shell::FormatPaddedNumber(n, first, last); }

namespace {
std::string BaseName(const std::string& chosen) {
  fs::path p(chosen);
  if (!p.has_extension()) return chosen;
  return (p.parent_path() / p.stem()).string();
}
bool IEqual(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
const char* FrameExtension(int format) {
  switch (format) {
    case kExportTiff: return ".tif";
    case kExportJpeg: return ".JPG";
    case kExportBmp: return ".bmp";
    case kExportDpx: return ".dpx";
    default: return "";
  }
}
}  // namespace

int FormatForName(const std::string& name, int chosen) {
  const std::string ext = fs::path(name).extension().string();
  if (IEqual(ext, ".avi")) return chosen == kExportAvi8 ? kExportAvi8 : kExportAvi;
  if (IEqual(ext, ".tif") || IEqual(ext, ".tiff")) return chosen == kExportMultiTiff ? kExportMultiTiff : kExportTiff;
  if (IEqual(ext, ".jpg") || IEqual(ext, ".jpeg")) return kExportJpeg;
  if (IEqual(ext, ".bmp")) return kExportBmp;
  if (IEqual(ext, ".dpx")) return kExportDpx;
  return chosen;
}

std::string AviOutputName(const std::string& chosen) {
  std::string ext = fs::path(chosen).extension().string();
  return BaseName(chosen) + (IEqual(ext, ".avi") ? ext : std::string(".AVI"));
}

std::string FirstOutputName(const std::string& chosen, int format, int first, int loadedFirst, int loadedLast) {
  if (format == kExportAvi || format == kExportAvi8) return AviOutputName(chosen);
  if (format == kExportMultiTiff) return chosen + ".tif";
  return BaseName(chosen) + FrameNumberText(first, loadedFirst, loadedLast) + FrameExtension(format);
}

namespace {
// One thread kept for a whole export that runs one job at a time. A thread
// woken for each frame is scheduled far sooner on a busy machine than a
// new thread per frame would be.
class WriterThread {
 public:
  WriterThread() : thread_([this] { loop(); }) {}
  ~WriterThread() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  // The previous job must be waited for first.
  void start(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      job_ = std::move(job);
      busy_ = true;
    }
    wake_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return !busy_; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || busy_; });
      // A job handed over is always run, also when the export ends early.
      if (busy_) {
        std::function<void()> job = std::move(job_);
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        done_.notify_all();
        continue;
      }
      if (stop_) return;
    }
  }
  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::function<void()> job_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

// Ends every export the same way: the range's first frame is shown again.
struct ExportRun {
  const ExportRequest& rq;
  FrameProducer& win;
  ExportHost& host;
  ExportResult r;
  bool savingShown = false;

  ExportResult& fail(std::string reason, bool show = true) {
    r.code = -1;
    r.reason = std::move(reason);
    if (show && !rq.batch && !r.reason.empty()) host.ui().Error(r.reason);
    return r;
  }
  void finish() {
    host.busyCursor(false);
    if (savingShown) host.showSaving(false);
    win.produceFrame(rq.first);
  }
};
}  // namespace

ExportResult SaveFrames(const ExportRequest& request, FrameProducer& window, ExportHost& host,
                        shell::Settings& settings) {
  ExportRequest rq = request;
  ExportRun run{rq, window, host, {}};
  ExportResult& r = run.r;
  VideoState& state = window.exportState();

  if (!rq.batch) {
    shell::FileDialog d;
    d.title = "Save As (For Frames " + std::to_string(rq.first) + " To " + std::to_string(rq.last) + ")";
    d.filter = kSaveFilter;
    d.folder = settings.Defdir;
    d.filterIndex = std::clamp(settings.LastSave, 1, 7);
    std::optional<std::string> name = host.ui().SaveFile(d);
    if (!name) {
      r.code = -1;
      r.cancelled = true;
      return r;
    }
    if (!shell::IsValidFileName(*name, false)) {
      host.ui().Message("Filename not valid");
      r.code = -1;
      r.reason = "Filename not valid";
      return r;
    }
    int format = d.filterIndex >= 1 && d.filterIndex <= 7 ? d.filterIndex : std::clamp(settings.LastSave, 1, 7);
    // A typed extension of one of the offered formats names the format.
    format = FormatForName(*name, format);
    settings.LastSave = format;
    settings.Defdir = fs::path(*name).parent_path().string();
    host.saveSettings();
    state.batchFormat = format;
    state.camera[kBatchOutputFile] = *name;
  }

  const int format = state.batchFormat;
  const std::string chosen = state.camera[kBatchOutputFile];
  if (format < kExportAvi || format > kExportMultiTiff) return run.fail("Unknown output format " + std::to_string(format));
  if (chosen.empty()) return run.fail("No output file name");
  {
    fs::path parent = fs::path(chosen).parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::is_directory(parent, ec)) return run.fail("Output folder not found: " + parent.string());
  }

  host.busyCursor(true);
  const cv::Mat& firstPicture = window.produceFrame(rq.first);
  const int width = firstPicture.cols, height = firstPicture.rows;
  const std::string base = BaseName(chosen);
  if (rq.last < rq.first) rq.last = rq.first;
  r.first = rq.first;
  r.last = rq.last;
  state.batchTexts[2] = ExportFormatName(format);

  const bool avi = format == kExportAvi || format == kExportAvi8;
  avi::AviWriter writer;
  imagefile::MultiPageTiffWriter pages;
  std::string aviName;
  if (avi) {
    uint32_t handler = static_cast<uint32_t>(settings.AVIFCC);
    int quality = settings.AVIQ;
    if (format == kExportAvi8) {
      handler = avi::FourCC("DIB ");
      quality = 100;
    } else if (rq.batch) {
      handler = static_cast<uint32_t>(state.batchCodec);
      quality = state.batchQuality;
    } else {
      auto choice = host.ui().ChooseCompressor(handler, quality);
      if (!choice) {
        run.finish();
        r.code = -1;
        r.cancelled = true;
        return r;
      }
      handler = choice->first;
      quality = choice->second;
    }
    if (width <= 0 || height <= 0) {
      run.finish();
      return run.fail("No frame to write: frame " + std::to_string(rq.first) + " could not be produced");
    }
    avi::WriterOptions o;
    o.handler = handler;
    o.rate = static_cast<uint32_t>(std::max(1, rq.fps));
    o.scale = 1;
    o.width = width;
    o.height = height;
    o.suggestedBuffer = 3932160;
    o.name = "ZENTAR0 09 \r";
    o.quality = std::clamp(quality, 0, 10000);
    o.grey8 = format == kExportAvi8;
    aviName = AviOutputName(chosen);
    if (uint32_t code = writer.create(aviName, o)) {
      run.finish();
      return run.fail(avi::aviErrorText("Create MAin Stream", code));
    }
    // The chunk's T-zero counts from the first frame written.
    VideoState chunkState = state;
    chunkState.markIn = rq.first;
    if (writer.writeExtraChunk(avi::FourCC("qlzt"), buildQlzt(chunkState)) != 0 && !rq.batch)
      host.ui().Message("Write tempinfo Data Error");
  } else if (format == kExportMultiTiff) {
    std::string err;
    if (!pages.open(chosen + ".tif", &err)) {
      run.finish();
      return run.fail(err);
    }
  }

  if (!rq.batch) {
    host.showSaving(true);
    run.savingShown = true;
  }
  host.progress(0, rq.last - rq.first);

  // Writes one frame into the open file or its own file; what it wrote, or
  // why not, comes back. Only one write runs at a time, and nothing else
  // touches the writers while it runs.
  struct Written {
    bool ok = true;
    std::string err, file;
  };
  auto writeFrame = [&](int d, const cv::Mat& pic) {
    Written w;
    if (avi) {
      cv::Mat grey;
      if (format == kExportAvi8) {
        grey = pic;  // a header: the grey image is made anew, `pic` only read
        BitmapToGrey8(grey);
      }
      uint32_t code = writer.writeFrame(writer.framesWritten(), format == kExportAvi8 ? grey : pic);
      if (code) {
        w.ok = false;
        w.err = code == avi::AVIERR_BADFORMAT && writer.framesWritten() > 0
                    ? "Windows get Dib  Failed : frame " + std::to_string(writer.framesWritten()) +
                          ": the frame size changed"
                    : avi::aviErrorText("Write Frame", code);
      }
    } else if (format == kExportMultiTiff) {
      w.ok = pages.addPage(pic, &w.err);
    } else {
      std::string file = base + FrameNumberText(d, rq.loadedFirst, rq.loadedLast) + FrameExtension(format);
      switch (format) {
        case kExportTiff: w.ok = imagefile::saveTiff24(file, pic, &w.err); break;
        case kExportJpeg: w.ok = imagefile::saveJpeg(file, pic, 85, &w.err); break;
        case kExportBmp: w.ok = imagefile::saveBmp24(file, pic, &w.err); break;
        default: w.ok = WriteDPX(file, pic, 1000, "Vistrom Qx J8", &w.err); break;
      }
      if (w.ok) w.file = std::move(file);
    }
    return w;
  };

  // The frame being written on the second thread, from its own copy of the
  // picture (the producer reuses its picture for the next frame).
  cv::Mat copies[2];
  int slot = 0;
  Written inFlight;
  std::exception_ptr inFlightError;
  bool pending = false;
  // After the copies and the writers: it finishes its write when left early.
  std::unique_ptr<WriterThread> second;
  auto settle = [&]() -> Written {
    if (!pending) return {};
    second->wait();
    pending = false;
    if (inFlightError) std::rethrow_exception(std::exchange(inFlightError, nullptr));
    Written w = std::move(inFlight);
    if (w.ok && !w.file.empty()) r.written.push_back(w.file);
    return w;
  };
  // Closes what is open after an abort or a failure: the AVI and the
  // multi-page file stay as valid files holding the frames written so far
  // (a multi-page file whose own write failed is not kept: it would end in
  // a torn page).
  auto stop = [&]() {
    std::string closeErr;
    if (avi && writer.close() == 0 && writer.framesWritten() > 0) r.written.push_back(aviName);
    if (pages.isOpen() && pages.close(&closeErr) && pages.pages() > 0) r.written.push_back(chosen + ".tif");
    run.finish();
  };

  bool abort = false;
  for (int d = rq.first; d <= rq.last; ++d) {
    host.pumpEvents();
    if (host.abortRequested()) abort = true;
    const cv::Mat& pic = window.produceFrame(d);
    std::string err;
    // A frame the source did not give must not be written as a copy of the
    // one before it.
    const std::string why = window.produceError();
    bool ok = why.empty() && !pic.empty() && pic.type() == CV_8UC3;
    if (!ok) err = "Frame " + std::to_string(d) + " could not be produced" + (why.empty() ? "" : ": " + why);
    host.progress(d - rq.first, rq.last - rq.first);
    // The frame before this one is complete (or failed) before this one is
    // handed on: files keep their order, and a failed write stops the
    // export at that frame.
    if (Written before = settle(); !before.ok) {
      stop();
      return run.fail(before.err);
    }
    if (ok && rq.pipelined && !abort && d < rq.last) {
      pic.copyTo(copies[slot]);
      if (!second) second = std::make_unique<WriterThread>();
      pending = true;
      second->start([&, d, &src = copies[slot]] {
        try {
          inFlight = writeFrame(d, src);
        } catch (...) {
          inFlightError = std::current_exception();
        }
      });
      slot ^= 1;
      continue;
    }
    if (ok) {
      // The last frame, the frame an abort lets through, or every frame of a
      // sequential export: written before anything else happens.
      Written w = writeFrame(d, pic);
      ok = w.ok;
      if (!ok) err = std::move(w.err);
      else if (!w.file.empty()) r.written.push_back(std::move(w.file));
    }
    if (!ok || abort) {
      stop();
      if (!ok) return run.fail(err);
      r.code = -1;
      r.aborted = true;
      r.reason = "Aborted after frame " + std::to_string(d);
      return r;
    }
  }

  std::string err;
  if (avi) {
    if (uint32_t code = writer.close()) {
      run.finish();
      return run.fail(avi::aviErrorText("Close", code));
    }
    r.written.push_back(aviName);
  } else if (format == kExportMultiTiff) {
    if (!pages.close(&err)) {
      run.finish();
      return run.fail(err);
    }
    r.written.push_back(chosen + ".tif");
  }
  // The bar ends full, and the saving window is gone before the message.
  host.progress(std::max(1, rq.last - rq.first), std::max(1, rq.last - rq.first));
  if (run.savingShown) {
    host.showSaving(false);
    run.savingShown = false;
  }
  if (!rq.batch) host.ui().Message("Save Complete.");
  run.finish();
  r.code = 0;
  return r;
}

}  // namespace zen::video
