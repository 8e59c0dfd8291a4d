// The dialog-launch members over a scripted dialog host: what each dialog
// opens with, what OK and Cancel apply, and that nothing may close the
// recording under a running dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeFc.h"
#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
#include "VsffGen.h"
#include "pipeline/Defect.h"
#include "zen/registry/registry.h"

using namespace zen::com;
namespace fs = std::filesystem;

namespace {

// A dialog host that records what each dialog was opened with and ends it
// with the scripted result after running the scripted actions.
class ScriptedHost : public qxfc_dialogs::DialogHost {
 public:
  // Keeps a copy of the input, runs the scripted actions as if the dialog were up, then fills the
  // result and ends with the scripted code. With gainOut unset, out stays as the calling member
  // handed it over.
  int GainDialog(const qxfc_dialogs::GainDialogInput& in, qxfc_dialogs::DialogPreview& p,
                 qxfc_dialogs::GainDialogResult& out) override {
    gainIn = in;
    Run(p);
    if (gainOut) out = *gainOut;
    return result;
  }
  int ChromaDialog(const qxfc_dialogs::ChromaDialogInput& in, qxfc_dialogs::DialogPreview& p,
                   qxfc_dialogs::ChromaDialogResult& out) override {
    chromaIn = in;
    Run(p);
    if (chromaOut) out = *chromaOut;
    return result;
  }
  // Takes no preview and no input, so the scripted actions do not run here.
  int GammaDialog() override { return result; }
  int CustomLutDialog(const qxfc_dialogs::CustomLutInput& in, qxfc_dialogs::DialogPreview& p,
                      qxfc_dialogs::CustomLutResult& out) override {
    lutIn = in;
    ++lutCalls;
    Run(p);
    if (lutOut) out = *lutOut;
    return result;
  }
  // Edits the matrix whatever the result code is, so a test that ends with Cancel proves that the
  // caller drops the edits. The resize to five columns must come before the write to coef[4].
  int DefectFilterDialog(qxfc_dialogs::FilterMatrix& matrix) override {
    defectIn = matrix;
    matrix.SetSize(5, 5);
    matrix.rows[0].coef[4] = 7;
    return result;
  }
  // Copied before the edit, so it shows what the member passed in.
  qxfc_dialogs::FilterMatrix defectIn;

  void Run(qxfc_dialogs::DialogPreview& p) {
    if (during) during(p);
  }

  // The tests use 1 for OK and 2 for Cancel.
  int result = 1;
  // Runs inside the dialog call. It stays set for later dialogs on this host until a test replaces
  // or clears it.
  std::function<void(qxfc_dialogs::DialogPreview&)> during;
  qxfc_dialogs::GainDialogInput gainIn;
  std::optional<qxfc_dialogs::GainDialogResult> gainOut;
  qxfc_dialogs::ChromaDialogInput chromaIn;
  std::optional<qxfc_dialogs::ChromaDialogResult> chromaOut;
  qxfc_dialogs::CustomLutInput lutIn;
  std::optional<qxfc_dialogs::CustomLutResult> lutOut;
  // Lets a test tell a dialog that was never launched from one that was launched and cancelled.
  int lutCalls = 0;
};

// Records the order of the tone calls a dialog's OK makes.
class ToneFc : public FakeFc {
 public:
  using FakeFc::FakeFc;
  void SetContrast(int16_t v) override {
    log.push_back("SetContrast " + std::to_string(v));
    FakeFc::SetContrast(v);
  }
  void SetBrightness(int16_t v) override {
    log.push_back("SetBrightness " + std::to_string(v));
    FakeFc::SetBrightness(v);
  }
  // Static, because the converter is built by a maker and the test holds no ToneFc of its own. It
  // is shared between instances, so a test clears it just before the call it wants to check.
  static inline std::vector<std::string> log;
};

// A library converter with the custom tone curve.
class LutFc : public FakeFc {
 public:
  explicit LutFc(const qxfc_impl::ConverterInputs& in) : FakeFc(in) { kind = 2; }
  // Counts the calls as well as storing the values, so a test can show that Cancel applied
  // nothing.
  bool SetCustomLut(int16_t u, int16_t l, int16_t g) override {
    upper = u, lower = l, gamma = g;
    ++sets;
    return true;
  }
  bool GetCustomLut(int16_t& u, int16_t& l, int16_t& g) const override {
    u = upper, l = lower, g = gamma;
    return true;
  }
  int16_t upper = 4000, lower = 100, gamma = 45;
  int sets = 0;
};

// Installs Fc as the converter for one series and class and puts the previous maker back when the
// scope ends. The tests create it before they open a recording of that class, so that the object
// gets an Fc.
template <class Fc>
class Cell {
 public:
  Cell(qxfc_impl::Series series, int cls) : series_(series), cls_(cls) {
    // These are statics of FakeFc and would otherwise carry over from an earlier test. A test that
    // wants special settings must therefore assign them after the cell is built.
    FakeFc::next = {};
    FakeFc::convCalls = FakeFc::setImageCalls = 0;
    previous_ = qxfc_impl::SetConverterMaker(
        series, cls, [](const qxfc_impl::ConverterInputs& in) { return std::unique_ptr<BaseFc>(new Fc(in)); });
  }
  ~Cell() { qxfc_impl::SetConverterMaker(series_, cls_, previous_); }

 private:
  qxfc_impl::Series series_;
  int cls_;
  qxfc_impl::ConverterMaker previous_;
};

// Gives each test its own directory with one 64 x 32 recording. Opened attaches a scripted host,
// which the test then adjusts through host_.
class DialogMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("qxdialogs");
    VsffGenOptions o;
    o.crc = false;
    o.width = 64;
    o.height = 32;
    path_ = (dir_ / "rec.vsf").string();
    WriteSyntheticVsff(path_, o);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The conversion class is set before Open, so that the recording opens with the converter
  // registered for it. CodeOf yields -1 when nothing was thrown. The host is new on each call, so
  // a script set on the previous host does not apply to the new object.
  ObjectPtr Opened(int16_t cls = 1) {
    ObjectPtr obj = NewObject();
    obj->put_ConversionClass(cls);
    BSTR p = BstrFromUtf8(path_);
    std::string msg;
    EXPECT_EQ(CodeOf([&] { obj->Open(p); }, &msg), -1) << msg;
    SysFreeString(p);
    host_ = std::make_shared<ScriptedHost>();
    obj->SetDialogHost(host_);
    return obj;
  }

  fs::path dir_;
  std::string path_;
  std::shared_ptr<ScriptedHost> host_;
};

TEST_F(DialogMembers, GainOpensAtTheConverterValuesAndOkApplies) {
  Cell<ToneFc> cell(qxfc_impl::Series::Qx, 1);
  ObjectPtr obj = Opened();
  struct Case {
    int16_t brightness;
    int opened;
  } cases[] = {{0, 0}, {102, 10}, {-102, -10}, {4, 0}, {5, 1}, {-4, 0}};
  // The expected openings fit a division by ten with rounding: 102 opens at 10, 4 at 0 and 5 at 1.
  for (const Case& c : cases) {
    obj->Converter()->brightness = c.brightness;
    obj->Converter()->contrast = 100;
    // Cancel, so the member has nothing to apply between the cases.
    host_->result = 2;
    int32_t val = 0;
    EXPECT_EQ(obj->CustomGainDlg(&val), S_OK);
    EXPECT_EQ(val, 2);
    EXPECT_EQ(host_->gainIn.brightness, c.opened) << c.brightness;
    EXPECT_EQ(host_->gainIn.contrast, 100);
  }
  EXPECT_EQ(host_->gainIn.yLower, 64);
  EXPECT_EQ(host_->gainIn.yUpper, 1023);
  EXPECT_EQ(host_->gainIn.width, 64);

  obj->Converter()->brightness = 0;
  ToneFc::log.clear();
  host_->result = 1;
  int32_t val = 0;
  obj->CustomGainDlg(&val);
  EXPECT_EQ(val, 1);
  // Comparing the whole log checks the order, contrast before brightness, and also that neither
  // setter ran twice.
  EXPECT_EQ(ToneFc::log, (std::vector<std::string>{"SetContrast 100", "SetBrightness 0"}));
}

TEST_F(DialogMembers, PreviewsConvertAndFireWhileTheDialogIsUp) {
  Cell<FakeFc> cell(qxfc_impl::Series::Qx, 1);
  ObjectPtr obj = Opened();
  host_->during = [](qxfc_dialogs::DialogPreview& p) {
    EXPECT_TRUE(p.PreviewHueChroma(90, 1.5f));
    EXPECT_EQ(p.ConversionClass(), 1);
    EXPECT_EQ(p.ShowMaxMinAve(), 0);
  };
  host_->chromaOut = qxfc_dialogs::ChromaDialogResult{45, 0.5f};
  // Taken after the open and before the dialog, so the difference of one below belongs to the
  // single preview. OK itself adds no conversion.
  const int before = FakeFc::convCalls;
  int32_t val = 0;
  obj->CustomChromaDlg(&val);
  EXPECT_EQ(val, 1);
  EXPECT_EQ(FakeFc::convCalls, before + 1);
  EXPECT_TRUE(host_->chromaIn.enable);
  EXPECT_EQ(host_->chromaIn.hue, 0);
  EXPECT_FLOAT_EQ(host_->chromaIn.chroma, 1.0f);
  EXPECT_EQ(obj->Converter()->hue, 45);
  // The dialog works with a factor and the converter with percent: 0.5 is stored as 50, just as
  // the dialog opened at 1.0.
  EXPECT_EQ(obj->Converter()->chroma, 50);

  // A failing conversion is a failed preview, not an exception.
  FakeFc::next.convThrows = true;
  Cell<FakeFc> failing(qxfc_impl::Series::Qx, 2);
  // The cell above has just reset FakeFc::next, so the flag has to be set again after it.
  FakeFc::next.convThrows = true;
  ObjectPtr bad = Opened(2);
  // Set after Opened, which has replaced host_ with a new one. The dialog still ends normally with
  // 1 although its preview failed.
  host_->during = [](qxfc_dialogs::DialogPreview& p) { EXPECT_FALSE(p.PreviewBrightnessContrast(10, 80)); };
  bad->CustomGainDlg(&val);
  EXPECT_EQ(val, 1);
}

TEST_F(DialogMembers, GammaFilterAndTheSilentHost) {
  Cell<FakeFc> cell(qxfc_impl::Series::Qx, 1);
  ObjectPtr obj = Opened();
  // A marker value: the host answers 1, yet both members below must leave the caller's variable as
  // it was.
  int32_t val = 77;
  obj->CustomGammaDlg(&val);
  EXPECT_EQ(val, 77);
  obj->CustomFilterDlg(&val);
  EXPECT_EQ(val, 77);

  obj->SetDialogHost(nullptr);  // the object's own host shows nothing
  obj->Converter()->hue = 12;
  // Starts at zero, so the -1 checked below must have been written by the members.
  int32_t results[4] = {};
  obj->CustomGainDlg(&results[0]);
  obj->CustomChromaDlg(&results[1]);
  obj->FpnBlackOffsetDlg(&results[2]);
  EXPECT_EQ(obj->ShowDefectFilter(), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], -1) << i;
  EXPECT_EQ(obj->Converter()->hue, 12);

  // With no recording open, the gain dialog and the defect filter throw 215, while the curve
  // dialog succeeds and reports 0.
  ObjectPtr closed = NewObject();
  EXPECT_EQ(CodeOf([&] { closed->CustomGainDlg(&val); }), 215);
  EXPECT_EQ(CodeOf([&] { closed->ShowDefectFilter(); }), 215);
  val = 5;
  EXPECT_EQ(closed->CustomLutDlg(&val), S_OK);
  EXPECT_EQ(val, 0);
}

TEST_F(DialogMembers, CustomLutOnlyForTheCurveConverters) {
  {
    Cell<FakeFc> cell(qxfc_impl::Series::Qx, 1);
    ObjectPtr obj = Opened();
    int32_t val = 9;
    EXPECT_EQ(obj->CustomLutDlg(&val), S_OK);
    EXPECT_EQ(val, 0);
    EXPECT_EQ(host_->lutCalls, 0);
  }
  Cell<LutFc> cell(qxfc_impl::Series::Qx, 2);
  ObjectPtr obj = Opened(2);
  // The cast holds because the cell above makes a LutFc for class 2, the class this object was
  // opened with. Change the two numbers together.
  auto* fc = static_cast<LutFc*>(obj->Converter());
  host_->result = 2;
  // The host hands this result over on Cancel too, so zero calls to SetCustomLut show that the
  // member looked at the result code first.
  host_->lutOut = qxfc_dialogs::CustomLutResult{3000, 200, 120};
  int32_t val = 0;
  obj->CustomLutDlg(&val);
  EXPECT_EQ(val, 2);
  EXPECT_EQ(host_->lutIn.upper, 4000);
  EXPECT_EQ(host_->lutIn.lower, 100);
  EXPECT_EQ(host_->lutIn.gamma, 45);
  EXPECT_EQ(host_->lutIn.depth, 10);
  EXPECT_EQ(fc->sets, 0);

  host_->result = 1;
  obj->CustomLutDlg(&val);
  EXPECT_EQ(val, 1);
  EXPECT_EQ(fc->upper, 3000);
  EXPECT_EQ(fc->lower, 200);
  EXPECT_EQ(fc->gamma, 120);
}

// The whole filter, field by field: what Cancel must leave alone.
static bool SameFilter(const CDefect& a, const CDefect& b) {
  // Checked first, because the loop indexes both lists with the size of a.
  if (a.rowFilters.size() != b.rowFilters.size()) return false;
  for (std::size_t i = 0; i < a.rowFilters.size(); ++i)
    if (a.rowFilters[i].coef != b.rowFilters[i].coef || a.rowFilters[i].divisor != b.rowFilters[i].divisor)
      return false;
  return a.correctType == b.correctType && a.plane == b.plane && a.sensorWidth == b.sensorWidth &&
         a.sensorHeight == b.sensorHeight && a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight &&
         a.points == b.points;
}

TEST_F(DialogMembers, DefectFilterKeptOnCancel) {
  Cell<FakeFc> cell(qxfc_impl::Series::Qx, 1);
  ObjectPtr obj = Opened();
  CDefect& defect = obj->Converter()->defect;
  uint16_t plane[4] = {};
  defect.Setup(plane, 64, 32, 64, 32, 3, 3);
  defect.correctType = 1;
  defect.LoadPoints({Point2D<int>(3, 4, true)});
  // A full copy to compare with, since the member works on the converter's own filter.
  const CDefect before = defect;
  host_->result = 2;
  obj->ShowDefectFilter();
  EXPECT_TRUE(SameFilter(defect, before));
  // The dialog was shown the matrix with its divisors.
  ASSERT_EQ(host_->defectIn.Rows(), 3);
  EXPECT_EQ(host_->defectIn.Columns(), 3);
  EXPECT_EQ(host_->defectIn.rows[0].coef[0], 50);
  EXPECT_EQ(host_->defectIn.rows[2].divisor, 100);

  // OK: the edited matrix replaces the filter's, the rest of it stays.
  host_->result = 1;
  obj->ShowDefectFilter();
  ASSERT_EQ(defect.rowFilters.size(), 5u);
  // The old 50 stays in column 0, the added columns are filled with zero, and the 7 is the host's
  // edit in the last of the five.
  EXPECT_EQ(defect.rowFilters[0].coef, (std::vector<int32_t>{50, 0, 0, 0, 7}));
  EXPECT_EQ(defect.rowFilters[1].divisor, 100);  // kept rows keep their divisors
  EXPECT_EQ(defect.rowFilters[4].divisor, 0);    // new rows start empty
  EXPECT_EQ(defect.correctType, 1);
  // Compares the address, not the samples: OK must leave the filter on the same plane.
  EXPECT_EQ(defect.plane, plane);
  EXPECT_EQ(defect.points, before.points);
}

// The statistics switch is read from the registry when the dialog opens:
// only the DWORDs 1 and 9 count, any other value, type or size is 0.
TEST_F(DialogMembers, ShowMaxMinAveFromTheRegistry) {
  Cell<FakeFc> cell(qxfc_impl::Series::Qx, 1);
  // The recording is opened before the registry is pointed at the test's file, so a value read at
  // open time could not satisfy the cases below.
  ObjectPtr obj = Opened();
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  zen::HKEY k = nullptr;
  ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, nullptr, 0,
                                zen::KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  // The bytes are little-endian. {9, 0, 0, 1} is 0x01000009, so a reader that looked at the low
  // byte alone would wrongly answer 9. The single byte 9 checks the size and the type together.
  const struct {
    zen::DWORD type;
    std::vector<zen::BYTE> data;
    int expected;
  } cases[] = {{zen::REG_DWORD, {1, 0, 0, 0}, 1},     {zen::REG_DWORD, {9, 0, 0, 0}, 9},
               {zen::REG_DWORD, {2, 0, 0, 0}, 0},     {zen::REG_DWORD, {9, 0, 0, 1}, 0},
               {zen::REG_SZ, {'1', 0}, 0},            {zen::REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
               {zen::REG_BINARY, {9}, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(zen::RegSetValueEx(k, "ShowMaxMinAve", 0, c.type, c.data.data(), zen::DWORD(c.data.size())), 0);
    // Stays -1 if the dialog never runs its actions, which then fails the comparison.
    int seen = -1;
    host_->during = [&](qxfc_dialogs::DialogPreview& p) { seen = p.ShowMaxMinAve(); };
    int32_t val = 0;
    obj->CustomGainDlg(&val);
    EXPECT_EQ(seen, c.expected) << c.type << " " << c.data.size();
  }
  zen::RegCloseKey(k);
  ::unsetenv("ZENTARO_REGISTRY");
}

TEST_F(DialogMembers, NothingClosesTheRecordingUnderADialog) {
  Cell<FakeFc> cell(qxfc_impl::Series::Qx, 1);
  ObjectPtr obj = Opened();
  BSTR p = BstrFromUtf8(path_);
  // The lambda uses p, so the string may be freed only after the dialog call has returned. CodeOf
  // catches each refusal, so the dialog carries on and ends as usual.
  host_->during = [&](qxfc_dialogs::DialogPreview&) {
    std::string msg;
    EXPECT_EQ(CodeOf([&] { obj->Close(); }, &msg), 215);
    EXPECT_EQ(msg, "dialog is open.");
    EXPECT_EQ(CodeOf([&] { obj->Open(p); }), 215);
    EXPECT_EQ(CodeOf([&] { obj->Open2(p, 1); }), 215);
    EXPECT_EQ(CodeOf([&] { obj->put_CurrentSegment(0); }), 215);
  };
  int32_t val = 0;
  obj->CustomChromaDlg(&val);
  SysFreeString(p);
  // The script expects refusals and refers to the string just freed, so it must not run again. The
  // calls below show that the lock ends with the dialog.
  host_->during = nullptr;
  const int before = FakeFc::convCalls;
  EXPECT_EQ(obj->Convert(), S_OK);
  EXPECT_EQ(FakeFc::convCalls, before + 1);
  EXPECT_EQ(CodeOf([&] { obj->Close(); }), -1);
}

}  // namespace
