// Renders every converter dialog over a synthetic frame into DIR/dlgNNN.png,
// so that their look can be checked without a display.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <vector>

#include "ui/Dialogs.h"
#include "zen/base/tool_main.h"

namespace {

// Stands in for the converter behind the dialogs: the preview calls report success without
// drawing, and the queries return fixed values, so the pictures do not depend on a recording. Only
// the raw frame is variable, and it stays empty until RunTool fills it for the FPN dialog.
class StillPreview : public qxfc_dialogs::DialogPreview {
 public:
  bool PreviewBrightnessContrast(int, int) override { return true; }
  bool PreviewHueChroma(int, float) override { return true; }
  bool PreviewCustomLut(int, int, int) override { return true; }
  bool PreviewFrame() override { return true; }
  int16_t FpnBlackOffset() const override { return 0; }
  void SetFpnBlackOffset(uint16_t) override {}
  void LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) override {
    // Hands out a copy, so whatever the dialog does to its plane leaves the stored frame alone.
    plane = raw, width = rawWidth, height = rawHeight;
  }
  std::vector<uint16_t> raw;
  int rawWidth = 0, rawHeight = 0;
  int ConversionClass() const override { return 1; }
  uint16_t GreenOutMax() const override { return 940; }
  int ShowMaxMinAve() const override { return 1; }
};

// The dialog is shown without a modal loop, so nobody has to close it. Pending events are
// processed before the grab so that layout and painting can take place first.
bool Save(QWidget& w, const QString& path) {
  w.show();
  QApplication::processEvents();
  const bool ok = w.grab().save(path);
  w.hide();
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
  return ok;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  // Created before the argument count is checked, because Qt takes its own options, such as
  // -platform offscreen, out of argc and argv.
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qxfc-gallery DIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "qxfc-gallery: cannot create %s\n", argv[1]);
    return 1;
  }
  StillPreview preview;
  // A 640 x 480 ramp with a bright square: a histogram with two humps.
  const int w = 640, h = 480;
  std::vector<uint16_t> plane(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool square = x > 400 && x < 560 && y > 100 && y < 300;
      // The ramp covers 64 to 563 and the square 900 to 939, which leaves an empty gap between the
      // two humps.
      plane[std::size_t(y) * w + x] = static_cast<uint16_t>(square ? 900 + (x % 40) : 64 + (x + y) % 500);
    }
  bool ok = true;
  {
    qxfc_dialogs::GainDialogInput in;
    // The input holds only a pointer to the samples, so plane has to outlive the dialog.
    in.width = w, in.rows = h, in.plane = plane.data(), in.planeSamples = plane.size();
    in.yLower = 64, in.yUpper = 1023, in.brightness = 0, in.contrast = 100;
    qxfc_ui::CCustomGainDlg dlg(in, preview);
    // With &= the call on the right is made regardless, so one failed picture does not keep the
    // later ones from being written.
    ok &= Save(dlg, dir + "/dlg203.png");
  }
  {
    qxfc_dialogs::ChromaDialogInput in;
    in.hue = 30, in.chroma = 1.2f;
    qxfc_ui::CCustomChromaDlg dlg(in, preview);
    ok &= Save(dlg, dir + "/dlg204.png");
  }
  for (int depth : {12, 10}) {
    // An inverted curve with gamma 0.45 shows every handle apart.
    const int m = depth == 12 ? 4095 : 1023;
    // The first level lies above the second, which inverts the curve: 409 and 3584 at 12 bits, 102
    // and 896 at 10 bits, with 45 for a gamma of 0.45.
    qxfc_dialogs::CustomLutInput in{m / 10, m - m / 8, 45, depth};
    qxfc_ui::CCustomLutDlg2 dlg(in, preview);
    ok &= Save(dlg, dir + QString("/dlg129-%1.png").arg(depth));
  }
  {
    qxfc_ui::CCustomGammaDlg dlg;
    ok &= Save(dlg, dir + "/dlg201.png");
  }
  {
    qxfc_ui::CCustomFiletrDlg dlg;
    ok &= Save(dlg, dir + "/dlg202.png");
  }
  {
    // A 3 x 5 matrix: three rows of five columns, centred in the grid.
    qxfc_dialogs::FilterMatrix m;
    // Columns come first here, while the loops below go by row. Rows 0 and 2 get 25, 20, 15, 10,
    // 5; the middle row has 0 at its centre.
    m.SetSize(5, 3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) m.rows[std::size_t(r)].coef[std::size_t(c)] = (r == 1 && c == 2) ? 0 : 25 - 5 * c;
    qxfc_ui::CDefectFilterDlg dlg(m);
    ok &= Save(dlg, dir + "/dlg212.png");
  }
  {
    // The raw frame: the same ramp at 10 bits with a dark floor near the black level.
    preview.raw = plane;
    // Only samples from 64 to 99 change, and they land between 16 and 55: 64 becomes 16 + 24 = 40,
    // and 80 becomes 16.
    for (auto& v : preview.raw) v = static_cast<uint16_t>(v < 100 ? 16 + v % 40 : v);
    preview.rawWidth = w, preview.rawHeight = h;
    qxfc_ui::CFPNOffsDlg dlg(preview);
    ok &= Save(dlg, dir + "/dlg213.png");
  }
  {
    qxfc_ui::CLutSelDlg dlg;
    ok &= Save(dlg, dir + "/dlg214.png");
  }
  // 0 when each picture was saved, 1 for a failed save or directory, 2 for wrong usage.
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("qxfc-gallery", [&] { return RunTool(argc, argv); });
}
