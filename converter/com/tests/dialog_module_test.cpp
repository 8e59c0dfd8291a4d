// The converter's dialogs end to end: a QApplication on the offscreen
// platform, the module registered in the test's own registry and activated
// by ProgID, a generated Qx recording. This executable links none of the
// dialog code, so the process holds the module's copy only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "zen/com/activation.h"
#include "zen/com/connection.h"
#include "zen/dib/dib.h"
#include "zen/qxfc/iqxvsfffc.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "qx_vsff_fc_module_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The module registered once, in a registry of this process's own.
class Module : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    scratch_ = new QString(QDir::tempPath() + QString("/qxdlg-module-%1").arg(QCoreApplication::applicationPid()));
    QDir(*scratch_).removeRecursively();
    QDir().mkpath(*scratch_);
    ::setenv("ZENTARO_REGISTRY", (*scratch_ + "/reg.db").toLocal8Bit().constData(), 1);
    QProcess reg;
    reg.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    reg.start(ZEN_ZREGSVR, {QX_MODULE});
    ASSERT_TRUE(reg.waitForFinished(60000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
    VsffGenOptions o;
    o.series = "qx";
    o.width = 640;
    o.height = 480;
    o.frames = 10;
    o.pattern = "bars";
    // The bars come with the FPN correction of type 0, which adds the
    // black offset to every sample.
    WriteSyntheticVsff((*scratch_ + "/qx.vsf").toStdString(), o);
    // A Qx head the raw-image library knows: class 2 has the tone curve.
    o.device = "qxl1";
    WriteSyntheticVsff((*scratch_ + "/lut.vsf").toStdString(), o);
  }
  static void TearDownTestSuite() {
    QDir(*scratch_).removeRecursively();
    delete scratch_;
  }

  void SetUp() override { Activate("qx.vsf", 1); }
  void Activate(const char* recording, int16_t cls) {
    CLSID clsid;
    ASSERT_TRUE(SUCCEEDED(CLSIDFromProgID(kProgId, &clsid)));
    ASSERT_TRUE(SUCCEEDED(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQxVsffFc, reinterpret_cast<void**>(&fc_))));
    sink_ = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [this](int32_t handle) {
      if (auto view = zen::LookupBitmap(static_cast<zen::BitmapId>(handle))) {
        QByteArray rows(view->height() * view->width() * 3, 0);
        view->CopyToTopDownBgr(reinterpret_cast<uint8_t*>(rows.data()), view->width() * 3);
        pictures_.push_back(rows);
        inDialog_.push_back(QApplication::activeModalWidget() != nullptr);
      }
    });
    cookie_ = AdviseSink(fc_, DIID__IQxVsffFcEvents, sink_);
    BSTR p = BstrFromUtf8((*scratch_ + "/" + recording).toStdString());
    fc_->put_ConversionClass(cls);
    fc_->Open(p);
    SysFreeString(p);
    fc_->put_CurrentFrame(0);
  }
  void TearDown() override { Release(); }
  void Release() {
    UnadviseSink(fc_, DIID__IQxVsffFcEvents, cookie_);
    sink_->Release();
    fc_->Close();
    fc_->Release();
  }

  // Runs the member while a timer types text into the dialog's field,
  // presses Enter there and ends the dialog as asked.
  int WithTyping(const std::function<void(int32_t*)>& member, const char* field, const char* text, bool ok) {
    QTimer poll;
    bool typed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr || !dlg->isVisible()) return;
      poll.stop();
      if (auto* e = dlg->findChild<QLineEdit*>(field)) {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        typed = dlg->isVisible();  // Enter committed without closing
      }
      if (ok) dlg->accept();
      else dlg->reject();
    });
    poll.start(20);
    int32_t val = -7;
    member(&val);
    EXPECT_TRUE(typed) << field;
    return val;
  }

  // Converts before the dialog; answers the picture the client then shows.
  QByteArray Before() {
    pictures_.clear();
    inDialog_.clear();
    fc_->Convert();
    return pictures_.empty() ? QByteArray() : pictures_.back();
  }
  // The first picture converted while the dialog was up.
  QByteArray FirstInDialog() const {
    for (std::size_t i = 0; i < pictures_.size(); ++i)
      if (inDialog_[i]) return pictures_[i];
    return {};
  }

  static inline QString* scratch_ = nullptr;
  IQxVsffFc* fc_ = nullptr;
  EventSink* sink_ = nullptr;
  uint32_t cookie_ = 0;
  std::vector<QByteArray> pictures_;
  std::vector<bool> inDialog_;
};

TEST_F(Module, ChromaPreviewsInsideTheDialogOkKeepsCancelRestores) {
  const QByteArray before = Before();
  ASSERT_FALSE(before.isEmpty());
  int16_t hue = -1;
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->CustomChromaDlg(v); }, "id201", "90", true), 1);
  EXPECT_FALSE(FirstInDialog().isEmpty());  // a preview converted inside the dialog
  EXPECT_TRUE(FirstInDialog() != before);
  fc_->get_Hue(&hue);
  EXPECT_EQ(hue, 90);

  fc_->put_Hue(0);
  const QByteArray again = Before();
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->CustomChromaDlg(v); }, "id201", "90", false), 2);
  EXPECT_TRUE(FirstInDialog() != again);
  fc_->get_Hue(&hue);
  EXPECT_EQ(hue, 0);
  EXPECT_TRUE(pictures_.back() == again);  // Cancel converted the opening picture again
}

TEST_F(Module, GainAndBlackLevelOnTheProcessorConverter) {
  QByteArray before = Before();
  int16_t b = 0;
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->CustomGainDlg(v); }, "id206", "30", true), 1);
  EXPECT_TRUE(FirstInDialog() != before);
  fc_->get_Brightness(&b);
  EXPECT_NE(b, 0);
  fc_->put_Brightness(0);
  before = Before();
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->CustomGainDlg(v); }, "id206", "30", false), 2);
  EXPECT_TRUE(FirstInDialog() != before);
  EXPECT_TRUE(pictures_.back() == before);
  fc_->get_Brightness(&b);
  EXPECT_EQ(b, 0);

  int16_t level = 0;
  fc_->get_FPNBlackOffset(&level);
  EXPECT_EQ(level, 16);
  before = Before();
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->FpnBlackOffsetDlg(v); }, "id206", "-200", true), 1);
  EXPECT_TRUE(FirstInDialog() != before);
  fc_->get_FPNBlackOffset(&level);
  EXPECT_EQ(level, -200);
  fc_->put_FPNBlackOffset(16);
  fc_->put_CurrentFrame(1);  // the offset acts when the frame is read
  fc_->put_CurrentFrame(0);
  before = Before();
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->FpnBlackOffsetDlg(v); }, "id206", "-200", false), 2);
  EXPECT_TRUE(FirstInDialog() != before);
  EXPECT_TRUE(pictures_.back() == before);
  fc_->get_FPNBlackOffset(&level);
  EXPECT_EQ(level, 16);
}

TEST_F(Module, CustomLutOnTheLibraryConverter) {
  Release();
  Activate("lut.vsf", 2);
  fc_->put_LutSel(2);  // the custom curve is the one in use
  QByteArray before = Before();
  ASSERT_FALSE(before.isEmpty());
  int16_t upper = 0, lower = -1, gamma = 0;
  fc_->get_CustomLutMax(&upper);
  ASSERT_EQ(upper, 1023);  // a 10-bit head
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->CustomLutDlg(v); }, "id1002", "600", true), 1);
  // Opening previews the curve as it is (while the dialog is being built),
  // the typed upper end another one inside it.
  ASSERT_EQ(pictures_.size(), 3u);
  EXPECT_TRUE(inDialog_[2]);
  EXPECT_TRUE(pictures_[2] != pictures_[1]);
  fc_->get_CustomLutMax(&upper);
  fc_->get_CustomLutMin(&lower);
  fc_->get_CustomLutGamma(&gamma);
  EXPECT_EQ(upper, 600);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(gamma, 100);

  // Cancel: the opening curve is converted again.
  before = Before();
  EXPECT_EQ(WithTyping([&](int32_t* v) { fc_->CustomLutDlg(v); }, "id1009", "300", false), 2);
  EXPECT_TRUE(pictures_.back() == before);
  fc_->get_CustomLutMin(&lower);
  EXPECT_EQ(lower, 0);
}

TEST_F(Module, DefectFilterGammaAndFilterOverTheModule) {
  // Each opens for real and closes; Gamma and Filter leave val and change
  // nothing, the defect filter's Cancel keeps it.
  for (const char* which : {"gamma", "filter", "defect"}) {
    QTimer poll;
    QString title, name;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr || !dlg->isVisible()) return;
      poll.stop();
      title = dlg->windowTitle();
      name = dlg->objectName();
      dlg->reject();
    });
    poll.start(20);
    int32_t val = -7;
    const std::string w = which;
    if (w == "gamma") fc_->CustomGammaDlg(&val);
    else if (w == "filter") fc_->CustomFilterDlg(&val);
    else fc_->ShowDefectFilter();
    EXPECT_EQ(val, -7) << which;
    EXPECT_EQ(title, w == "gamma" ? "Gamma" : w == "filter" ? "Filter" : "Defect Filter");
    // Clients tell the dialogs apart by their class names.
    EXPECT_EQ(name, w == "gamma" ? "CCustomGammaDlg" : w == "filter" ? "CCustomFiletrDlg" : "CDefectFilterDlg");
  }
  // The processor converter offers no tone-curve dialog.
  int32_t val = -7;
  fc_->CustomLutDlg(&val);
  EXPECT_EQ(val, 0);
}

}  // namespace
