// Test data sets, each beside its anchor from the same run (one thread):
//   BM_OpenReport: a 1000-channel MME set with movie set, photo list and
//     documents, plus the tree model, vs a std::getline read of the same text
//     files and one avi::frameBitmap per camera view (goal 3.0x);
//   BM_ParadoxRows: every field of a 10 000-row table as text, vs a bare pxlib
//     loop through the same calls (goal 1.5x);
//   BM_ChannelPreview: 100 000 samples at 240 x 180 through PlotView, vs a bare
//     QCustomPlot toPixmap (goal 1.2x);
//   BM_PhotoThumbnail: a 4000 x 3000 JPEG to a 120 x 120 thumbnail, vs
//     libjpeg-turbo's full tjDecompress2 (goal 0.5x).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>
extern "C" {
#include <paradox.h>
}

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <variant>

#include "qcustomplot.h"
#include "ratio_table.h"
#include "zen/avi/avi.h"
#include "zen/channels/graph_model.h"
#include "zen/channels/ui/plot_view.h"
#include "zen/datasets/report.h"
#include "zen/datasets/thumbnail.h"
#include "zen/datasets/tree_model.h"
#include "zen/imagefile/imagefile.h"
#include "zen/paradox/paradox.h"
#include "zen/paradox/writer.h"

namespace fs = std::filesystem;
using namespace zen;

namespace {

// One scratch directory per process, created on first use. All generated data goes below it, so
// main can clean up with a single remove_all.
const fs::path& Dir() {
  static fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("zen_bench_ds_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return d;
}

// Runs the generator script once. The test name B1 passed to it is the stem of the file names that
// the benchmarks put together.
const fs::path& MmeSet() {
  static fs::path p = [] {
    const fs::path out = Dir() / "mme";
    const std::string cmd = "/usr/bin/python3 " + std::string(ZEN_SOURCE_DIR) + "/tools/mmegen.py '" + out.string() +
                            "' --test B1 --channels 1000 --samples 20 > /dev/null";
    // A failure is only reported; the path is still returned and the benchmarks go on with
    // whatever is there.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "mmegen failed\n");
    return out;
  }();
  return p;
}

// The same set opened with thumbnails off and no tree model, to show how much of BM_OpenReport
// those two parts take. It has no entry in main's ratio list.
void BM_OpenReportOnly(benchmark::State& st) {
  const std::string path = (MmeSet() / "B1.mme").string();
  for (auto _ : st) {
    datasets::TMMEReport r;
    datasets::Diagnostics d;
    datasets::OpenOptions o;
    o.thumbnails = false;
    r.Open(path, o, d, nullptr);
    benchmark::DoNotOptimize(r.Channels.size());
  }
}
BENCHMARK(BM_OpenReportOnly)->Unit(benchmark::kMillisecond);

void BM_OpenReport(benchmark::State& st) {
  const std::string path = (MmeSet() / "B1.mme").string();
  for (auto _ : st) {
    datasets::TMMEReport r;
    datasets::Diagnostics d;
    r.Open(path, {}, d, nullptr);
    // Declared after the report it is filled from, so it is destroyed first.
    datasets::DataSetTreeModel t;
    t.AddReport(r, false, 0);
    benchmark::DoNotOptimize(t.roots().size());
  }
}
BENCHMARK(BM_OpenReport)->Unit(benchmark::kMillisecond);

// The least work that touches the same input: each text file line by line, then one decoded frame
// from each of the two movies. The sum of lengths and pixel counts only keeps the compiler from
// dropping the reads.
void BM_OpenReportAnchor(benchmark::State& st) {
  const fs::path d = MmeSet();
  const fs::path files[] = {d / "B1.mme", d / "Channel" / "B1.chn", d / "Movie" / "B1.mii", d / "Photo" / "B1.pho"};
  for (auto _ : st) {
    std::size_t n = 0;
    for (const auto& f : files) {
      std::ifstream in(f);
      for (std::string line; std::getline(in, line);) n += line.size();
    }
    for (const char* m : {"B1_cam1.avi", "B1_cam2.avi"}) n += avi::frameBitmap((d / "Movie" / m).string(), 100).total();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_OpenReportAnchor)->Unit(benchmark::kMillisecond);

const fs::path& Table() {
  static fs::path p = [] {
    fs::path f = Dir() / "B1g.DB";
    std::vector<std::vector<std::string>> rows;
    // The values follow the order of the field list passed to WriteTable. Row 3 becomes "Location
    // 3", "Description of channel 3", "file3.thi", "P", "3", "0.375000", "True".
    for (int i = 0; i < 10000; ++i)
      rows.push_back({"Location " + std::to_string(i % 97), "Description of channel " + std::to_string(i),
                      "file" + std::to_string(i) + ".thi", i % 3 ? "D" : "P", std::to_string(i),
                      std::to_string(i * 0.125), i % 2 ? "True" : "False"});
    std::string err = paradox::WriteTable(
        f, paradox::ParseFieldSpec("Location:A30,Description:A40,Filename:A40,HOST:A4,N:I,V:N,POST:L", nullptr), rows);
    // WriteTable returns an empty string on success, so any text here is an error message.
    if (!err.empty()) std::fprintf(stderr, "table: %s\n", err.c_str());
    return f;
  }();
  return p;
}

void BM_ParadoxRows(benchmark::State& st) {
  const fs::path table = Table();
  for (auto _ : st) {
    // Opening the table is part of each iteration, as it is in the anchor.
    auto r = paradox::ParadoxTable::open(table);
    // Refers into r, which must stay alive while t is used. std::get throws if open returned the
    // other alternative, so a failed open cannot pass as a fast run.
    auto& t = std::get<paradox::ParadoxTable>(r);
    std::size_t n = 0;
    for (int row = 0; row < t.rowCount(); ++row)
      for (int f = 0; f < static_cast<int>(t.fields().size()); ++f) n += t.text(row, f).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ParadoxRows)->Unit(benchmark::kMillisecond);

// Walks the raw records with pxlib and turns each field into text by type, so both sides produce
// strings and not just bytes.
void BM_ParadoxRowsAnchor(benchmark::State& st) {
  const fs::path table = Table();
  for (auto _ : st) {
    pxdoc_t* doc = PX_new();
    PX_open_file(doc, table.c_str());
    // Set before any record is read, so the alpha fields are converted to UTF-8 as they are
    // fetched.
    PX_set_targetencoding(doc, "UTF-8");
    const int nf = PX_get_num_fields(doc), nr = PX_get_num_records(doc);
    pxfield_t* fields = PX_get_fields(doc);
    std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(doc)) + 1);
    std::size_t n = 0;
    char buf[64];
    for (int r = 0; r < nr; ++r) {
      PX_get_record(doc, r, rec.data());
      int off = 0;
      for (int i = 0; i < nf; ++i) {
        char* data = rec.data() + off;
        // Moves on before the switch, so a field type without a case still advances the offset.
        // With these columns the fields start at 0, 30, 70, 110, 114, 118 and 126.
        off += fields[i].px_flen;
        std::string text;
        switch (fields[i].px_ftype) {
          case pxfAlpha: {
            char* s = nullptr;
            // A result above 0 means a value was delivered. For an empty or unreadable field the
            // text stays empty and adds nothing to n; the other cases follow the same rule.
            if (PX_get_data_alpha(doc, data, fields[i].px_flen, &s) > 0 && s) {
              text = s;
              // pxlib allocated the string through the document's allocator, so it has to be
              // released through the same one.
              doc->free(doc, s);
            }
            break;
          }
          case pxfLong: {
            long v;
            if (PX_get_data_long(doc, data, 4, &v) > 0) text = std::to_string(v);
            break;
          }
          case pxfNumber: {
            double v;
            if (PX_get_data_double(doc, data, 8, &v) > 0) {
              std::snprintf(buf, sizeof buf, "%.15G", v);
              text = buf;
            }
            break;
          }
          case pxfLogical: {
            char v;
            if (PX_get_data_byte(doc, data, 1, &v) > 0) text = v ? "True" : "False";
            break;
          }
        }
        n += text.size();
      }
    }
    PX_close(doc);
    PX_delete(doc);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ParadoxRowsAnchor)->Unit(benchmark::kMillisecond);

// The fixed seed gives the preview and its anchor identical points. x rises steadily from 0 to
// about 10.
std::pair<std::vector<float>, std::vector<float>> Samples() {
  std::mt19937 rng(1);
  std::normal_distribution<float> d(0, 1);
  std::vector<float> x(100000), y(100000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(i) * 1e-4f;
    y[i] = d(rng);
  }
  return {x, y};
}

void BM_ChannelPreview(benchmark::State& st) {
  auto [x, y] = Samples();
  for (auto _ : st) {
    // Channel, model and view are all built anew in each pass, so the time covers a complete
    // preview and not a repaint of an existing one.
    auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(x, y));
    c->Header.setSampleCount(100000);
    c->Header.setSampleInterval(1e-4);
    c->Header.setTimeGrid(1);
    c->Header.setXIsTime(-1);
    c->Header.setName("preview");
    // Takes over the channel, and is declared before the view built from it so that the view is
    // destroyed first.
    GraphModel m;
    m.AddChannel(std::move(c));
    PlotView v;
    GraphStyle s;
    s.grid = false;
    v.setStyle(s);
    v.build(m);
    QPixmap p = v.toPixmap(240, 180);
    benchmark::DoNotOptimize(p.cacheKey());
  }
}
BENCHMARK(BM_ChannelPreview)->Unit(benchmark::kMillisecond);

void BM_ChannelPreviewAnchor(benchmark::State& st) {
  auto [x, y] = Samples();
  for (auto _ : st) {
    QCustomPlot plot;
    QVector<double> kx(x.begin(), x.end()), ky(y.begin(), y.end());
    // The last argument promises keys in ascending order and skips the sort; this holds because x
    // grows with the index.
    plot.addGraph()->setData(kx, ky, true);
    // Fits both axes to the data; the default ranges would leave part of the curve outside the
    // picture and make the drawing cheaper.
    plot.rescaleAxes();
    QPixmap p = plot.toPixmap(240, 180);
    benchmark::DoNotOptimize(p.cacheKey());
  }
}
BENCHMARK(BM_ChannelPreviewAnchor)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& BigJpeg() {
  static std::vector<uint8_t> bytes = [] {
    // A photograph-like picture: smooth shading with fine texture (pure noise
    // would measure the entropy decoder alone).
    cv::Mat m(3000, 4000, CV_8UC3);
    // A fixed seed makes the encoded picture the same in each run.
    cv::RNG rng(7);
    for (int y = 0; y < m.rows; ++y) {
      auto* row = m.ptr<cv::Vec3b>(y);
      for (int x = 0; x < m.cols; ++x) {
        const int t = rng.uniform(0, 12);
        // The divisors bring each ramp to 249 at the far edge, so only the texture of 0 to 11 can
        // pass 255 there: 249 + 11 = 260 wraps to 4.
        row[x] = cv::Vec3b(static_cast<uchar>((x / 16 + t) & 255), static_cast<uchar>((y / 12 + t) & 255),
                           static_cast<uchar>(((x + y) / 28 + t) & 255));
      }
    }
    std::vector<uint8_t> out;
    imagefile::encodeJpeg(m, 90, out);
    std::ofstream(Dir() / "big.jpg", std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                            static_cast<std::streamsize>(out.size()));
    return out;
  }();
  return bytes;
}

void BM_PhotoThumbnail(benchmark::State& st) {
  // Called for its side effect: big.jpg must exist before the loop opens it. The thumbnail time
  // includes reading that file, whereas the anchor decodes from memory.
  BigJpeg();
  const std::string path = (Dir() / "big.jpg").string();
  for (auto _ : st) benchmark::DoNotOptimize(datasets::PhotoThumbnail(path, 120, 120).total());
}
BENCHMARK(BM_PhotoThumbnail)->Unit(benchmark::kMillisecond);

void BM_PhotoThumbnailAnchor(benchmark::State& st) {
  const auto& b = BigJpeg();
  // Room for the full picture at three bytes per pixel, 36 000 000 bytes, allocated outside the
  // timed loop.
  std::vector<unsigned char> out(4000 * 3000 * 3);
  tjhandle tj = tjInitDecompress();
  for (auto _ : st) {
    // A pitch of 0 means rows packed without padding, here 4000 * 3 = 12 000 bytes, which is what
    // the size of out assumes.
    tjDecompress2(tj, b.data(), static_cast<unsigned long>(b.size()), out.data(), 4000, 0, 3000, TJPF_BGR, 0);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}
BENCHMARK(BM_PhotoThumbnailAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform has to be settled before QApplication exists, and QApplication before any widget
  // or pixmap is made. A platform set by the caller is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // The last number is the goal for benchmark time divided by anchor time. A value below 1, as for
  // the thumbnail, asks for less time than the anchor: at most half of a full decode.
  zenbench::PrintRatios(rep, {{"BM_OpenReport", "BM_OpenReportAnchor", 3.0},
                              {"BM_ParadoxRows", "BM_ParadoxRowsAnchor", 1.5},
                              {"BM_ChannelPreview", "BM_ChannelPreviewAnchor", 1.2},
                              {"BM_PhotoThumbnail", "BM_PhotoThumbnailAnchor", 0.5}});
  fs::remove_all(Dir());
  return 0;
}
