// Renders every converter dialog over a synthetic frame into DIR/dlgNNN.png,
// so that their look can be checked without a display.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <vector>

#include "ui/Dialogs.h"

namespace {

class StillPreview : public qxfc_dialogs::DialogPreview {
 public:
  bool PreviewBrightnessContrast(int, int) override { return true; }
  bool PreviewHueChroma(int, float) override { return true; }
  bool PreviewCustomLut(int, int, int) override { return true; }
  int ConversionClass() const override { return 1; }
  uint16_t GreenOutMax() const override { return 940; }
  int ShowMaxMinAve() const override { return 1; }
};

bool Save(QWidget& w, const QString& path) {
  w.show();
  QApplication::processEvents();
  const bool ok = w.grab().save(path);
  w.hide();
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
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
      plane[std::size_t(y) * w + x] = static_cast<uint16_t>(square ? 900 + (x % 40) : 64 + (x + y) % 500);
    }
  bool ok = true;
  {
    qxfc_dialogs::GainDialogInput in;
    in.width = w, in.rows = h, in.plane = plane.data(), in.planeSamples = plane.size();
    in.yLower = 64, in.yUpper = 1023, in.brightness = 0, in.contrast = 100;
    qxfc_ui::CCustomGainDlg dlg(in, preview);
    ok &= Save(dlg, dir + "/dlg203.png");
  }
  {
    qxfc_dialogs::ChromaDialogInput in;
    in.hue = 30, in.chroma = 1.2f;
    qxfc_ui::CCustomChromaDlg dlg(in, preview);
    ok &= Save(dlg, dir + "/dlg204.png");
  }
  {
    qxfc_ui::CLutSelDlg dlg;
    ok &= Save(dlg, dir + "/dlg214.png");
  }
  return ok ? 0 : 1;
}
