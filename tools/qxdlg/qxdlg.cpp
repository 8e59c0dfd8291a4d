// qxdlg REC MEMBER [--class C] [--frame N] [--screenshot OUT.png --close ok|cancel]
//
// Activates the converter by ProgID, opens REC, shows the current frame in a
// window repainted from the Converted handler, runs MEMBER (CustomGainDlg,
// CustomChromaDlg, CustomGammaDlg, CustomFilterDlg, FpnBlackOffsetDlg,
// CustomLutDlg, ShowDefectFilter or LutSel=1) and prints MEMBER=result and
// the parameters read back. With --screenshot the preview window and the
// dialog are grabbed side by side once the dialog shows, and the dialog is
// then closed as asked.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "zen/com/activation.h"
#include "zen/com/connection.h"
#include "zen/com/kzvException.h"
#include "zen/dib/dib.h"
#include "zen/qxfc/iqxvsfffc.h"
#include "zen/base/tool_main.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace {


int Usage() {
  std::fprintf(stderr,
               "usage: qxdlg REC MEMBER [--class C] [--frame N] [--screenshot OUT.png --close ok|cancel]\n");
  return 1;
}

// QImage pads each scan line to a multiple of four bytes, so the copy is given bytesPerLine() and
// not width times three: a row 5 pixels wide holds 15 bytes but takes 16. An image that could not
// be allocated is returned null before anything is copied into it.
QImage ToImage(const zen::DibImage& dib) {
  QImage image(dib.width(), dib.height(), QImage::Format_BGR888);
  if (image.isNull()) return image;
  dib.CopyToTopDownBgr(image.bits(), image.bytesPerLine());
  return image;
}

}  // namespace

// Exit codes: 1 for bad usage, 2 when a call throws kzvException, 3 when the converter cannot be
// activated, 0 otherwise.
static int RunTool(int argc, char** argv) {
  // Created before argc is tested because QApplication takes the options it recognises out of argc
  // and argv.
  QApplication app(argc, argv);
  if (argc < 3) return Usage();
  const std::string path = argv[1], member = argv[2];
  int16_t cls = 1;
  int32_t frame = 0;
  QString screenshot;
  bool closeOk = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so an option in last place is a usage error whatever its name.
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--class") cls = static_cast<int16_t>(std::atoi(v));
    else if (a == "--frame") frame = std::atoi(v);
    else if (a == "--screenshot") screenshot = QString::fromLocal8Bit(v);
    else if (a == "--close" && (std::strcmp(v, "ok") == 0 || std::strcmp(v, "cancel") == 0))
      closeOk = std::strcmp(v, "ok") == 0;
    else return Usage();
  }

  CLSID clsid;
  // The two activation steps share hr: if the ProgID is not found, creation is skipped and the
  // same test reports either failure.
  HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  IQxVsffFc* fc = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQxVsffFc, reinterpret_cast<void**>(&fc));
  if (FAILED(hr)) {
    std::fprintf(stderr, "qxdlg: cannot activate %s; register it with zregsvr\n", kProgId);
    return 3;
  }

  QLabel window;
  window.setWindowTitle(QString::fromStdString(path));
  QImage last;
  int converted = 0;
  // The handle lives only during the event: the picture is copied there.
  EventSink* sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [&](int32_t handle) {
    // Counts each event, even one whose handle finds no bitmap; the total is printed at the end as
    // Converted.
    ++converted;
    if (auto view = zen::LookupBitmap(static_cast<zen::BitmapId>(handle))) {
      last = ToImage(*view);
      window.setPixmap(QPixmap::fromImage(last));
      window.adjustSize();
      // repaint() draws at once. An update() would wait for an event loop, which RunTool itself
      // never runs.
      window.repaint();
    }
  });
  const uint32_t cookie = AdviseSink(fc, DIID__IQxVsffFcEvents, sink);

  int rc = 0;
  BSTR p = BstrFromUtf8(path);
  try {
    fc->put_ConversionClass(cls);
    fc->Open(p);
    fc->put_CurrentFrame(frame);
    fc->Convert();
    window.show();
    // Must be set up before the member is called. With no app.exec() here, the timer can fire only
    // while that call is running an event loop, as a modal dialog does.
    if (!screenshot.isEmpty()) {
      // Polls for the dialog, grabs both windows once it shows, then ends it.
      auto* timer = new QTimer(&app);
      // The timer pointer is captured by value because the variable ends with this block, while
      // the callback runs later. The other captures are locals of RunTool, which are still alive
      // then.
      QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Not up yet: the timer keeps running and looks again 100 ms later.
        if (dlg == nullptr || !dlg->isVisible()) return;
        // Stopped first, so that the dialog is grabbed and closed only once.
        timer->stop();
        const QPixmap left = window.grab(), right = dlg->grab();
        // An 8-pixel white gap separates the pictures: widths of 640 and 300 give 948, and the
        // taller one sets the height.
        QImage both(left.width() + right.width() + 8, std::max(left.height(), right.height()),
                    QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawPixmap(0, 0, left);
        painter.drawPixmap(left.width() + 8, 0, right);
        // Painting has to end before the image is saved.
        painter.end();
        if (!both.save(screenshot)) std::fprintf(stderr, "qxdlg: cannot write %s\n", qPrintable(screenshot));
        // Without --close, closeOk is still false and the dialog is rejected.
        if (closeOk) dlg->accept();
        else dlg->reject();
      });
      timer->start(100);
    }
    // ShowDefectFilter and LutSel=1 return no value, so for them -1 is printed.
    int32_t val = -1;
    if (member == "CustomGainDlg") fc->CustomGainDlg(&val);
    else if (member == "CustomChromaDlg") fc->CustomChromaDlg(&val);
    else if (member == "CustomGammaDlg") fc->CustomGammaDlg(&val);
    else if (member == "CustomFilterDlg") fc->CustomFilterDlg(&val);
    else if (member == "FpnBlackOffsetDlg") fc->FpnBlackOffsetDlg(&val);
    else if (member == "CustomLutDlg") fc->CustomLutDlg(&val);
    else if (member == "ShowDefectFilter") fc->ShowDefectFilter();
    else if (member == "LutSel=1") fc->put_LutSel(1);
    else rc = Usage();
    // An unknown member has set rc to 1: nothing is read back, but the cleanup below still runs.
    if (rc == 0) {
      std::printf("%s=%d\n", member.c_str(), static_cast<int>(val));
      int16_t hue = 0, chroma = 0, brightness = 0, contrast = 0, black = 0;
      fc->get_Hue(&hue);
      fc->get_ChromaGainNum(&chroma);
      fc->get_Brightness(&brightness);
      fc->get_Contrast(&contrast);
      fc->get_FPNBlackOffset(&black);
      std::printf("Hue=%d\nChromaGainNum=%d\nBrightness=%d\nContrast=%d\nFPNBlackOffset=%d\nConverted=%d\n", hue,
                  chroma, brightness, contrast, black, converted);
    }
  } catch (const kzvException& e) {
    std::fprintf(stderr, "qxdlg: %d %s\n", e.GetCode(), e.GetMessage().c_str());
    if (const std::string end = FrameBeyondEndText(e, path, frame); !end.empty())
      std::fprintf(stderr, "qxdlg: %s\n", end.c_str());
    rc = 2;
  }
  // Reached after success and after a kzvException alike. The sink is disconnected before it is
  // released and before the file is closed, since its handler refers to locals of this function.
  SysFreeString(p);
  UnadviseSink(fc, DIID__IQxVsffFcEvents, cookie);
  sink->Release();
  fc->Close();
  fc->Release();
  return rc;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("qxdlg", [&] { return RunTool(argc, argv); });
}
