// The frame path of the converter object: selection and clamping, the
// Converted event and its bitmap, the buffer members with their one row
// stride, the frame checks before the converter sees data, and the
// rectangle members.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeFc.h"
#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
#include "VsffGen.h"
#include "kzvLib/RotateCopy.h"
#include "kzvLib/Utility/kzvException.h"
#include "pipeline/VqFc.h"
#include "vsff/IVSFF.h"
#include "zen/com/connection.h"
#include "zen/dib/dib.h"
#include "zen/qxfc/dispatch.h"

using namespace zen::com;
using namespace zen::qxfc;
using qxfc_impl::CQxVsffFc;

namespace fs = std::filesystem;

namespace {

// Joins the four edges into one text, so that one comparison covers the rectangle and a failure
// prints it whole.
std::string RectText(int16_t l, int16_t t, int16_t r, int16_t b) {
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

// The tests write their own recordings with Make. The FakeFc counters are static, so SetUp clears
// them before each test.
class FramePath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("qxfc-frame-");
    FakeFc::setImageCalls = FakeFc::convCalls = 0;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The running number gives each recording its own file name within the test's directory. Without
  // a device, the generator keeps its own default.
  std::string Make(int width, int height, int frames = 10, int blocks = 1, const char* device = nullptr) {
    VsffGenOptions o;
    o.series = "qx";
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.blocks = blocks;
    if (device) o.device = device;
    const std::string path = (dir_ / ("qx" + std::to_string(++made_) + ".vsf")).string();
    WriteSyntheticVsff(path, o);
    return path;
  }
  // The code is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value. The string is freed before the check, so it is released on failure too.
  ObjectPtr Opened(const std::string& path) {
    ObjectPtr obj = NewObject();
    BSTR p = BstrFromUtf8(path);
    const int code = CodeOf([&] { obj->Open(p); });
    SysFreeString(p);
    EXPECT_EQ(code, -1) << path;
    return obj;
  }

  fs::path dir_;
  int made_ = 0;
};

// Counts the Converted calls and keeps what each carried.
struct Recorder {
  // One Invoke as the sink saw it. The argument counts are 99 when no parameter block came, which
  // cannot be mistaken for the expected 1 and 0.
  struct Call {
    DISPID id;
    IID iid;
    LCID lcid;
    uint16_t flags;
    uint32_t cArgs, cNamed;
    VARTYPE vt;
  };
  std::vector<Call> calls;
  std::vector<int32_t> handles;
  // The image is looked up while the event runs, because the next Convert drops the handle. The
  // shared pointer keeps the rows readable after that.
  std::vector<std::shared_ptr<const zen::DibImage>> views;
  EventSink* sink = nullptr;
  uint32_t cookie = 0;
  IUnknown* source = nullptr;

  // Both callbacks are in place before the sink is advised, so no event can be missed. They
  // capture this, so a Recorder has to stay where it was built.
  explicit Recorder(IUnknown* src) : source(src) {
    sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [this](int32_t h) {
      handles.push_back(h);
      views.push_back(zen::LookupBitmap(static_cast<zen::BitmapId>(h)));
    });
    sink->SetObserver([this](DISPID id, const IID& iid, LCID lcid, uint16_t flags, const DISPPARAMS* p) {
      calls.push_back({id, iid, lcid, flags, p ? p->cArgs : 99u, p ? p->cNamedArgs : 99u,
                       p && p->cArgs ? p->rgvarg[0].vt : VARTYPE(VT_EMPTY)});
    });
    cookie = AdviseSink(source, DIID__IQxVsffFcEvents, sink);
  }
  // Leaves the source before giving up its own reference to the sink. The source is a plain
  // pointer, so a Recorder must be declared after the object it listens to and is then destroyed
  // first.
  ~Recorder() {
    if (cookie) UnadviseSink(source, DIID__IQxVsffFcEvents, cookie);
    sink->Release();
  }
};

// ------------------------------------------------------------ the event

TEST_F(FramePath, ConvertFiresOneEventWithAFreshBitmapEachTime) {
  ObjectPtr obj = Opened(Make(64, 48));
  Recorder rec(static_cast<IQxVsffFc*>(obj.get()));
  ASSERT_NE(rec.cookie, 0u);
  ASSERT_EQ(obj->put_CurrentFrame(3), S_OK);

  ASSERT_EQ(obj->Convert(), S_OK);
  ASSERT_EQ(rec.calls.size(), 1u);
  // A reference into the vector, good until the next event appends to it. It is not used after the
  // second Convert.
  const Recorder::Call& c = rec.calls[0];
  EXPECT_EQ(c.id, 1);
  EXPECT_TRUE(c.iid == IID_NULL);
  EXPECT_EQ(c.lcid, 1024u);
  EXPECT_EQ(c.flags, DISPATCH_METHOD);
  EXPECT_EQ(c.cArgs, 1u);
  EXPECT_EQ(c.cNamed, 0u);
  EXPECT_EQ(c.vt, VT_I4);
  const zen::BitmapId first = static_cast<zen::BitmapId>(rec.handles[0]);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(rec.views[0]);

  // The rows behind the handle are the ones the buffer members write.
  int32_t size = 0;
  // A null buffer asks for the size alone.
  obj->GetConvImage(2, &size, nullptr);
  // 64 pixels of 3 bytes make 192, already a multiple of four, so the rows have no padding: 40 +
  // 192 * 48 = 9256.
  ASSERT_EQ(size, 40 + 192 * 48);
  GuardedBuffer packed(static_cast<std::size_t>(size));
  ASSERT_EQ(obj->ConvertDIBitmap(packed.ptr(), packed.size()), S_OK);
  EXPECT_TRUE(packed.GuardsIntact());
  const std::vector<uint8_t> dibBytes = packed.Contents();
  auto shown = rec.views[0]->packed();
  EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.end()), dibBytes);
  GuardedBuffer rows(static_cast<std::size_t>(size - 40));
  // This member writes the rows without the 40-byte header, so it is compared with the packed
  // bitmap from byte 40 on.
  ASSERT_EQ(obj->Vsff2BmBits(rows.ptr(), rows.size()), S_OK);
  EXPECT_EQ(rows.Contents(), std::vector<uint8_t>(dibBytes.begin() + 40, dibBytes.end()));
  GuardedBuffer viaType2(static_cast<std::size_t>(size));
  int32_t len = size;
  ASSERT_EQ(obj->GetConvImage(2, &len, viaType2.ptr()), S_OK);
  EXPECT_EQ(viaType2.Contents(), dibBytes);
  GuardedBuffer unchecked(static_cast<std::size_t>(size));
  // Takes no length, so the caller alone must see to it that the buffer is large enough.
  ASSERT_EQ(obj->ConvertBitmap(unchecked.ptr()), S_OK);
  EXPECT_EQ(unchecked.Contents(), dibBytes);
  // None of them touched the event's bitmap or fired.
  EXPECT_EQ(rec.calls.size(), 1u);
  EXPECT_TRUE(zen::LookupBitmap(first));

  // The second Convert replaces the bitmap.
  ASSERT_EQ(obj->Convert(), S_OK);
  ASSERT_EQ(rec.calls.size(), 2u);
  const zen::BitmapId second = static_cast<zen::BitmapId>(rec.handles[1]);
  EXPECT_NE(second, first);
  // The old handle no longer resolves once its successor has been delivered. Close does the same
  // to the last one.
  EXPECT_FALSE(zen::LookupBitmap(first));
  EXPECT_TRUE(zen::LookupBitmap(second));
  EXPECT_EQ(obj->Close(), S_OK);
  EXPECT_FALSE(zen::LookupBitmap(second));
}

TEST_F(FramePath, ConverterAndFrameFailuresGiveNoEvent) {
  const std::string path = Make(64, 48);
  {
    FakeFcSettings s;
    // Makes the conversion itself throw. The frame loads normally, so this is told apart from the
    // load failures in the next block.
    s.convThrows = true;
    FakeFcCell cell(s);
    ObjectPtr obj = Opened(path);
    Recorder rec(static_cast<IQxVsffFc*>(obj.get()));
    EXPECT_EQ(obj->Convert(), S_OK);
    EXPECT_EQ(FakeFc::convCalls, 1);
    EXPECT_TRUE(rec.calls.empty());
    // Outside Convert the converter's failure reaches the caller.
    GuardedBuffer buf(40 + 192 * 48);
    // The same failure that Convert swallows with S_OK arrives here as code 212.
    EXPECT_EQ(CodeOf([&] { obj->ConvertDIBitmap(buf.ptr(), buf.size()); }), 212);
  }
  {
    // The open's frame fails to load, and so does the first retry: Convert
    // answers S_OK without an event, a buffer member passes the failure on,
    // and a later retry that works converts.
    FakeFcSettings s;
    // The three failures are used up by the open, the first Convert and the ConvertDIBitmap below,
    // so the second Convert is the first to get a frame.
    s.setImageFailures = 3;
    FakeFcCell cell(s);
    ObjectPtr obj = Opened(path);
    Recorder rec(static_cast<IQxVsffFc*>(obj.get()));
    EXPECT_EQ(obj->Convert(), S_OK);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(FakeFc::convCalls, 0);
    GuardedBuffer buf(40 + 192 * 48);
    EXPECT_EQ(CodeOf([&] { obj->ConvertDIBitmap(buf.ptr(), buf.size()); }), 211);
    EXPECT_TRUE(buf.Untouched());
    EXPECT_EQ(obj->Convert(), S_OK);
    EXPECT_EQ(rec.calls.size(), 1u);
    // One load each for the open, the first Convert, the buffer member and the second Convert.
    EXPECT_EQ(FakeFc::setImageCalls, 4);
    // Once loaded, the frame is not read again for each conversion.
    EXPECT_EQ(obj->Convert(), S_OK);
    EXPECT_EQ(FakeFc::setImageCalls, 4);
  }
}

TEST_F(FramePath, SinksMayLeaveDuringTheEvent) {
  ObjectPtr obj = Opened(Make(64, 48));
  IUnknown* src = static_cast<IQxVsffFc*>(obj.get());
  int fired = 0;
  uint32_t cookie = 0;
  // The callback captures cookie by reference because its value is known only after AdviseSink
  // below returns. Leaving from inside the event must disturb neither the running Convert nor the
  // next one.
  EventSink* sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [&](int32_t) {
    ++fired;
    EXPECT_EQ(UnadviseSink(src, DIID__IQxVsffFcEvents, cookie), S_OK);
  });
  cookie = AdviseSink(src, DIID__IQxVsffFcEvents, sink);
  ASSERT_EQ(cookie, 1u);
  EXPECT_EQ(obj->Convert(), S_OK);
  EXPECT_EQ(obj->Convert(), S_OK);
  // The second Convert found no sink, so the count stays at one.
  EXPECT_EQ(fired, 1);
  // The freed slot is taken again; a cookie nobody holds is refused.
  uint32_t again = AdviseSink(src, DIID__IQxVsffFcEvents, sink);
  EXPECT_EQ(again, 1u);
  EXPECT_EQ(UnadviseSink(src, DIID__IQxVsffFcEvents, 7), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(UnadviseSink(src, DIID__IQxVsffFcEvents, again), S_OK);
  sink->Release();
}

// ------------------------------------------------------------ strides and sizes

TEST_F(FramePath, EveryBufferUsesTheHeadersRowStride) {
  ObjectPtr obj = Opened(Make(64, 50));
  // Turned by 90 degrees, the 64 x 50 frame comes out 50 wide and 64 high, which gives rows that
  // need padding.
  ASSERT_EQ(obj->put_ConvertAngle(90), S_OK);
  int32_t size = 0;
  ASSERT_EQ(obj->GetConvImage(2, &size, nullptr), S_OK);
  // 50 pixels of 3 bytes make rows of 152 bytes, 64 of them.
  EXPECT_EQ(size, 40 + 152 * 64);
  EXPECT_EQ(size, 9768);

  // Each member is tried with one byte less than it needs, which must be refused before a byte is
  // written, and then with the exact size.
  struct Case {
    const char* member;
    std::size_t need;
    std::function<HRESULT(int32_t*, int32_t)> call;
  } cases[] = {
      {"ConvertDIBitmap", 9768, [&](int32_t* p, int32_t n) { return obj->ConvertDIBitmap(p, n); }},
      {"Vsff2BmBits", 9728, [&](int32_t* p, int32_t n) { return obj->Vsff2BmBits(p, n); }},
      {"GetConvImage 2", 9768, [&](int32_t* p, int32_t n) {
         int32_t len = n;
         return obj->GetConvImage(2, &len, p);
       }},
  };
  for (const Case& c : cases) {
    GuardedBuffer small(c.need - 1);
    std::string msg;
    EXPECT_EQ(CodeOf([&] { c.call(small.ptr(), small.size()); }, &msg), 216) << c.member;
    // rfind with position 0 tests for a prefix, because the text that follows may differ between
    // the members.
    EXPECT_EQ(msg.rfind("An enough memory domain is not got in conversion", 0), 0u) << msg;
    EXPECT_TRUE(small.GuardsIntact()) << c.member;
    EXPECT_TRUE(small.Untouched()) << c.member;
    GuardedBuffer fits(c.need);
    EXPECT_EQ(c.call(fits.ptr(), fits.size()), S_OK) << c.member;
    EXPECT_TRUE(fits.GuardsIntact()) << c.member;
    EXPECT_FALSE(fits.Untouched()) << c.member;
  }
  // Null buffers write nothing and throw.
  EXPECT_EQ(CodeOf([&] { obj->ConvertDIBitmap(nullptr, 1 << 20); }), 216);
  EXPECT_EQ(CodeOf([&] { obj->Vsff2BmBits(nullptr, 1 << 20); }), 216);
  EXPECT_EQ(CodeOf([&] { obj->ConvertBitmap(nullptr); }), 216);

  // The header of the packed DIB and its zero padding.
  GuardedBuffer dib(9768);
  ASSERT_EQ(obj->ConvertDIBitmap(dib.ptr(), dib.size()), S_OK);
  const std::vector<uint8_t> bytes = dib.Contents();
  const zen::BitmapInfoHeader h = zen::ReadBitmapInfoHeader(bytes);
  EXPECT_EQ(h.width, 50);
  EXPECT_EQ(h.height, 64);
  // 50 pixels fill bytes 0 to 149 of a row. Bytes 150 and 151 are padding and must be written as
  // zero, not left as they were.
  for (int row = 0; row < 64; ++row)
    for (int pad = 150; pad < 152; ++pad) EXPECT_EQ(bytes[40 + row * 152 + pad], 0) << row;
}

TEST_F(FramePath, OpenDevelopsInRowBandsWithTheBytesOfOneBand) {
  // A processor-path recording develops on the cores from its open on; the
  // picture must not depend on how many bands it was cut into, in any turn
  // and in a window that does not start at the top.
  ObjectPtr obj = Opened(Make(128, 60, 4));
  ASSERT_NE(obj->Converter(), nullptr);
  EXPECT_EQ(obj->Converter()->GetThreads(), BaseFc::DefaultThreads());
  // On a machine with a single core, one band is the right default, so the check applies with two
  // or more.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(obj->Converter()->GetThreads(), 1);
  }
  const struct {
    int16_t angle;
    bool window;
  } cases[] = {{0, false}, {90, false}, {180, true}, {270, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " window " << c.window);
    std::string msg;
    ASSERT_EQ(CodeOf([&] { obj->put_ConvertAngle(c.angle); }, &msg), -1) << msg;
    if (c.window) {
      // Both edges count, so this window is 64 wide and 48 high and starts at row 4 of 60.
      ASSERT_EQ(CodeOf([&] { obj->SetConvertRect(32, 4, 95, 51); }, &msg), -1) << msg;
    }
    int32_t size = 0;
    ASSERT_EQ(CodeOf([&] { obj->GetConvImage(2, &size, nullptr); }, &msg), -1) << msg;
    std::vector<std::vector<uint8_t>> pictures;
    // The single band comes first, because the pictures of the other counts are compared with
    // entry 0. Neither 8 nor the other counts depend on the cores of the machine running the test.
    for (int bands : {1, 2, 3, 8}) {
      obj->Converter()->SetThreads(bands);
      GuardedBuffer dib(static_cast<std::size_t>(size));
      ASSERT_EQ(CodeOf([&] { obj->ConvertDIBitmap(dib.ptr(), dib.size()); }, &msg), -1) << msg;
      pictures.push_back(dib.Contents());
    }
    for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i] == pictures[0]) << "case " << i;
  }
}

TEST_F(FramePath, OddWidthsAndWindowsNeedTheRoundedStride) {
  FakeFcCell cell({});
  ObjectPtr obj = Opened(Make(62, 16));
  int32_t size = 0;
  obj->GetConvImage(2, &size, nullptr);
  // 62 pixels take 186 bytes, rounded up to 188.
  EXPECT_EQ(size, 40 + 188 * 16);
  // A window of 5 x 3 pixels: 16-byte rows.
  ASSERT_EQ(obj->SetConvertRect(0, 0, 61, 15), S_OK);  // the whole frame, 62 wide
  // The right edge belongs to the window, so 4 to 7 is 4 pixels and 12 bytes a row, which needs no
  // padding.
  ASSERT_EQ(obj->SetConvertRect(4, 0, 7, 15), S_OK);
  obj->GetConvImage(2, &size, nullptr);
  EXPECT_EQ(size, 40 + 12 * 16);
  ASSERT_EQ(obj->SetConvertRect(4, 0, 61, 15), S_OK);  // 58 wide, ends at the edge
  obj->GetConvImage(2, &size, nullptr);
  // 4 to 61 is 58 pixels, that is 174 bytes rounded up to 176.
  EXPECT_EQ(size, 40 + 176 * 16);
  GuardedBuffer buf(static_cast<std::size_t>(size));
  ASSERT_EQ(obj->ConvertDIBitmap(buf.ptr(), buf.size()), S_OK);
  EXPECT_TRUE(buf.GuardsIntact());
  const std::vector<uint8_t> b = buf.Contents();
  // Bytes 174 and 175 are the padding of each 58-pixel row.
  for (int row = 0; row < 16; ++row)
    for (int pad = 174; pad < 176; ++pad) EXPECT_EQ(b[40 + row * 176 + pad], 0);
}

// The expected turn of a rows x cols plane, written independently of the
// copy routine: 90 puts source row 0 into the last column.
std::vector<uint16_t> Turned(const uint16_t* src, int cols, int rows, int angle, uint16_t add) {
  std::vector<uint16_t> out(static_cast<std::size_t>(cols) * rows);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < cols; ++x) {
      // The sum is cut back to 16 bits, so a sample close to 65535 would wrap around.
      const uint16_t v = static_cast<uint16_t>(src[static_cast<std::size_t>(r) * cols + x] + add);
      std::size_t at;
      switch (angle) {
        // For 90 and 270 the output rows are as long as the source has rows. With 3 columns and 2
        // rows, source sample (0, 0) lands at 0 * 2 + 1 = 1, the end of the first output row.
        case 90: at = static_cast<std::size_t>(x) * rows + (rows - 1 - r); break;
        case 180: at = static_cast<std::size_t>(rows - 1 - r) * cols + (cols - 1 - x); break;
        // In the same 3 x 2 example, source sample (0, 0) lands at 2 * 2 + 0 = 4, the start of the
        // last output row.
        case 270: at = static_cast<std::size_t>(cols - 1 - x) * rows + r; break;
        default: at = static_cast<std::size_t>(r) * cols + x; break;
      }
      out[at] = v;
    }
  return out;
}

TEST_F(FramePath, RawSamplesWholeFrameTurnedBySensorAngle) {
  const std::string path = Make(64, 48);
  for (int16_t angle : {int16_t(0), int16_t(90), int16_t(180), int16_t(270)}) {
    FakeFcSettings s;
    s.sensorAngle = angle;
    FakeFcCell cell(s);
    ObjectPtr obj = Opened(path);
    ASSERT_EQ(obj->put_CurrentFrame(2), S_OK);
    const std::size_t samples = 64 * 48;
    int32_t need = -1;
    // A null buffer is a size query here as well: two bytes for each sample, whatever the angle.
    ASSERT_EQ(obj->GetBayerBits(nullptr, 0, &need), S_OK);
    EXPECT_EQ(need, static_cast<int32_t>(samples * 2));
    // One byte short must be refused with nothing written, not filled as far as it goes.
    GuardedBuffer small(samples * 2 - 1);
    EXPECT_EQ(CodeOf([&] { obj->GetBayerBits(small.ptr(), small.size(), nullptr); }), 216);
    EXPECT_TRUE(small.Untouched());
    EXPECT_TRUE(small.GuardsIntact());

    const uint16_t* plane = obj->Converter()->GetBayerBuf();
    const std::vector<uint16_t> plain = Turned(plane, 64, 48, angle, 0);
    // Image type 0 delivers the same turned samples as GetBayerBits, but raised by 128. The two
    // expected planes keep the members from being confused.
    const std::vector<uint16_t> raised = Turned(plane, 64, 48, angle, 128);
    GuardedBuffer bayer(samples * 2);
    need = 0;
    ASSERT_EQ(obj->GetBayerBits(bayer.ptr(), bayer.size(), &need), S_OK);
    EXPECT_EQ(need, static_cast<int32_t>(samples * 2));
    EXPECT_TRUE(bayer.GuardsIntact());
    EXPECT_EQ(std::memcmp(bayer.data(), plain.data(), samples * 2), 0) << angle;

    int32_t len = 0;
    ASSERT_EQ(obj->GetConvImage(0, &len, nullptr), S_OK);
    EXPECT_EQ(len, static_cast<int32_t>(samples * 2));
    GuardedBuffer type0(samples * 2);
    ASSERT_EQ(obj->GetConvImage(0, &len, type0.ptr()), S_OK);
    EXPECT_TRUE(type0.GuardsIntact());
    EXPECT_EQ(std::memcmp(type0.data(), raised.data(), samples * 2), 0) << angle;
  }
}

TEST_F(FramePath, OutputTypesServedAndRefused) {
  const std::string path = Make(64, 48);
  {
    ObjectPtr obj = Opened(path);  // the processor converter
    // Types 0 and 2 are left out because this converter serves them. The others succeed with a
    // length of 0 and write nothing.
    for (int16_t type : {int16_t(1), int16_t(3), int16_t(4), int16_t(5), int16_t(6), int16_t(7), int16_t(-1)}) {
      // Starts at 77, so the 0 below has to be written by the call.
      int32_t len = 77;
      ASSERT_EQ(obj->GetConvImage(type, &len, nullptr), S_OK);
      EXPECT_EQ(len, 0) << type;
      GuardedBuffer buf(64);
      len = 64;
      EXPECT_EQ(obj->GetConvImage(type, &len, buf.ptr()), S_OK);
      EXPECT_TRUE(buf.Untouched()) << type;
    }
    // With nowhere to put a length the call still succeeds.
    EXPECT_EQ(obj->GetConvImage(2, nullptr, nullptr), S_OK);
    // A buffer shorter than the type needs.
    GuardedBuffer small(100);
    int32_t len = 100;
    std::string msg;
    EXPECT_EQ(CodeOf([&] { obj->GetConvImage(2, &len, small.ptr()); }, &msg), 216);
    EXPECT_EQ(msg, "An enough memory domain is not got in conversion(2).");
    EXPECT_TRUE(small.Untouched());
  }
  // Bytes per pixel of each library output type, so type 6 needs 64 * 48 * 6 = 18432 bytes.
  struct Case {
    int16_t type, bpp;
  } cases[] = {{3, 1}, {4, 2}, {5, 3}, {6, 6}};
  // When the library conversion declines, the size query still gives the full size. The refusal
  // shows only in the filling call, which sets the length to 0 and leaves the buffer alone.
  for (bool works : {true, false}) {
    for (int16_t angle : {int16_t(0), int16_t(90)}) {
      FakeFcSettings s;
      s.library = true;
      s.conv2Works = works;
      s.sensorAngle = angle;
      FakeFcCell cell(s);
      ObjectPtr obj = Opened(path);
      for (const Case& c : cases) {
        int32_t len = 0;
        ASSERT_EQ(obj->GetConvImage(c.type, &len, nullptr), S_OK);
        EXPECT_EQ(len, 64 * 48 * c.bpp) << c.type;
        GuardedBuffer buf(static_cast<std::size_t>(len));
        ASSERT_EQ(obj->GetConvImage(c.type, &len, buf.ptr()), S_OK);
        EXPECT_TRUE(buf.GuardsIntact()) << c.type;
        // A converter that does not serve the type leaves a length of 0.
        EXPECT_EQ(len, works ? 64 * 48 * c.bpp : 0) << c.type << " " << angle;
        EXPECT_EQ(buf.Untouched(), !works) << c.type << " " << angle;
      }
    }
  }
}

// ------------------------------------------------------------ selection

TEST_F(FramePath, SelectionClampsToTheRecordedRanges) {
  // Two blocks of 10 frames each: -5..4.
  ObjectPtr obj = Opened(Make(64, 48, 20, 2));
  int16_t block = -1;
  int32_t frame = -1;
  obj->get_CurrentBlock(&block);
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(frame, 0);
  // The steps build on each other. From frame -2 of block 0, asking for block 9 gives block 1 at
  // frame 0, so a change of block also resets the frame.
  struct Step {
    std::function<HRESULT()> call;
    int16_t block;
    int32_t frame;
  } steps[] = {
      {[&] { return obj->put_CurrentFrame(100); }, 0, 4},
      {[&] { return obj->put_CurrentFrame(-100); }, 0, -5},
      {[&] { return obj->put_CurrentFrame(-2); }, 0, -2},
      {[&] { return obj->put_CurrentBlock(9); }, 1, 0},
      {[&] { return obj->put_CurrentFrame(4); }, 1, 4},
      {[&] { return obj->put_CurrentBlock(-3); }, 0, 0},
      {[&] { return obj->SetCurrentFrame(1, -5); }, 1, -5},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(s.call(), S_OK);
    obj->get_CurrentBlock(&block);
    obj->get_CurrentFrame(&frame);
    EXPECT_EQ(block, s.block);
    EXPECT_EQ(frame, s.frame);
  }
  // Refused without change: outside the block index, outside the play range.
  for (auto bf : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, 5}, std::pair{1, -6}}) {
    EXPECT_EQ(CodeOf([&] { obj->SetCurrentFrame(bf.first, bf.second); }), 3) << bf.first << "," << bf.second;
    obj->get_CurrentBlock(&block);
    obj->get_CurrentFrame(&frame);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(frame, -5);
  }
}

// ------------------------------------------------------------ frame data checks

TEST(FrameSpan, OffsetAndPackedSizeMustFitTheImage) {
  // The span fits when offset plus packed size does not pass the image. An empty span may sit at
  // the very end, 3840 of 3840, but not beyond it. In the last case 1 + UINT64_MAX wraps to 0, so
  // a check that simply added the two would accept it.
  struct Case {
    int64_t offset;
    uint64_t packed, image;
    bool fits;
  } cases[] = {
      {0, 3840, 3840, true},           {0, 3841, 3840, false},
      {192000, 192000, 384000, true},  // second field of a 640 x 480 half-line frame
      {192000, 192001, 384000, false}, {-1, 10, 3840, false},
      {3841, 0, 3840, false},          {3840, 0, 3840, true},
      {INT64_MAX, 1, uint64_t(INT64_MAX), false}, {1, UINT64_MAX, UINT64_MAX, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qxfc_impl::FrameSpanFits(c.offset, c.packed, c.image), c.fits)
        << c.offset << " " << c.packed << " " << c.image;
}

TEST_F(FramePath, ShortFrameDataNeverReachesTheConverter) {
  const std::string path = Make(64, 48);
  // 64 x 48 samples of 10 bits take 3840 bytes.
  const uint32_t image = 64 * 48 * 10 / 8;
  // A converter that asks for exactly the stored bytes gets its frame, and one that asks for a
  // byte more is refused.
  for (uint32_t packed : {image, image + 1}) {
    FakeFcSettings s;
    s.packedBytes = packed;
    FakeFcCell cell(s);
    ObjectPtr obj = Opened(path);
    // Taken after the open, which may already have loaded a frame, so that the selection's own
    // load can be told apart.
    const int loads = FakeFc::setImageCalls;
    std::string msg;
    const int code = CodeOf([&] { obj->put_CurrentFrame(2); }, &msg);
    int32_t frame = -1;
    obj->get_CurrentFrame(&frame);
    if (packed == image) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(frame, 2);
      EXPECT_EQ(FakeFc::setImageCalls, loads + 1);
    } else {
      EXPECT_EQ(code, 205);
      EXPECT_EQ(msg, "frame data too short.");
      // The failed selection falls back to the frame that was current before.
      EXPECT_EQ(frame, 0);
      EXPECT_EQ(FakeFc::setImageCalls, loads);
      EXPECT_EQ(loads, 0);  // the open's load was refused too
      GuardedBuffer buf(64 * 48 * 2);
      // A buffer member tries the load again and passes on the same refusal without touching the
      // caller's memory.
      EXPECT_EQ(CodeOf([&] { obj->GetBayerBits(buf.ptr(), buf.size(), nullptr); }), 205);
      EXPECT_TRUE(buf.Untouched());
    }
  }
}

// ------------------------------------------------------------ rectangles

TEST_F(FramePath, ConvertRectangleChecksAndWindow) {
  ObjectPtr obj = Opened(Make(64, 48));
  // Right and bottom are inclusive, so 0 to 63 is the full width. 0 to 64 is 65 wide, both too
  // large and unaligned, and is expected to answer with the range error.
  struct Case {
    int16_t l, t, r, b;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {2, 0, 9, 7, "Offset-X alignment error."}, {0, 0, 6, 7, "Size-X alignment error."},
      {0, 0, 64, 7, "Size-X range error."},      {5, 0, 5, 7, "Size-X range error."},
      {0, 2, 7, 9, "Offset-Y alignment error."}, {0, 0, 7, 48, "Size-Y range error."},
      {-4, 0, 7, 7, "Offset-X range error."},    {0, 48, 7, 50, "Offset-Y range error."},
      {8, 4, 39, 23, nullptr},                   {0, 0, 63, 47, nullptr},
  };
  int16_t l, t, r, b;
  for (const Case& c : cases) {
    // Read before each attempt, since a refused rectangle must leave the previous one in force,
    // including one accepted earlier in the loop.
    obj->GetConvertRect(&l, &t, &r, &b);
    const std::string before = RectText(l, t, r, b);
    std::string msg;
    const int code = CodeOf([&] { obj->SetConvertRect(c.l, c.t, c.r, c.b); }, &msg);
    obj->GetConvertRect(&l, &t, &r, &b);
    if (c.message) {
      EXPECT_EQ(code, 215) << c.message;
      EXPECT_EQ(msg, c.message);
      EXPECT_EQ(RectText(l, t, r, b), before);
    } else {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(RectText(l, t, r, b), RectText(c.l, c.t, c.r, c.b));
    }
  }
  // The output follows the window, at any angle.
  ASSERT_EQ(obj->SetConvertRect(8, 4, 39, 23), S_OK);
  ASSERT_EQ(obj->put_ConvertAngle(270), S_OK);
  int32_t size = 0;
  obj->GetConvImage(2, &size, nullptr);
  // The window is 32 x 20. Turned by 270 it is 20 pixels wide, so 60 bytes a row and 32 rows.
  EXPECT_EQ(size, 40 + 60 * 32);
  GuardedBuffer buf(static_cast<std::size_t>(size));
  ASSERT_EQ(obj->ConvertDIBitmap(buf.ptr(), buf.size()), S_OK);
  EXPECT_TRUE(buf.GuardsIntact());
}

TEST_F(FramePath, SensorAngleMapsTheRectangle) {
  FakeFcSettings s;
  s.sensorAngle = 90;
  FakeFcCell cell(s);
  ObjectPtr obj = Opened(Make(640, 480, 2));
  // Given in the turned picture, where it is 84 wide and 168 high.
  ASSERT_EQ(obj->SetConvertRect(16, 32, 99, 199), S_OK);
  const BaseFc* fc = obj->Converter();
  // On the sensor the sides change places. The picture's top 32 becomes x, its right edge 99
  // becomes y as 480 - 1 - 99 = 380, and width and height are swapped to 168 x 84.
  EXPECT_EQ(fc->convX, 32);
  EXPECT_EQ(fc->convY, 380);
  EXPECT_EQ(fc->convW, 168);
  EXPECT_EQ(fc->convH, 84);
  int16_t l, t, r, b;
  // Reading back undoes the turn, so a client sees the rectangle it set.
  ASSERT_EQ(obj->GetConvertRect(&l, &t, &r, &b), S_OK);
  EXPECT_EQ(RectText(l, t, r, b), "16,32,99,199");
  // The tests use the turned extent: 480 wide, 640 high.
  EXPECT_EQ(obj->SetConvertRect(0, 0, 479, 639), S_OK);
  // 480 is one past the last column, although the sensor itself is 640 wide.
  EXPECT_EQ(CodeOf([&] { obj->SetConvertRect(0, 0, 480, 639); }), 215);
}

TEST_F(FramePath, CuttingRectangleRegimes) {
  {
    FakeFcCell cell({});
    ObjectPtr obj = Opened(Make(128, 32, 2, 1, "qxj8"));
    EXPECT_EQ(obj->SetCuttingRect(32, 8, 95, 23), S_OK);
    std::string msg;
    // This device refuses an x offset of 4 but took 32 above. The default recording below accepts
    // 4, so the grid depends on the device. The refusal keeps the earlier rectangle.
    EXPECT_EQ(CodeOf([&] { obj->SetCuttingRect(4, 8, 95, 23); }, &msg), 215);
    EXPECT_EQ(msg, "Offset-X alignment error.");
    int16_t l, t, r, b;
    obj->GetCuttingRect(&l, &t, &r, &b);
    EXPECT_EQ(RectText(l, t, r, b), "32,8,95,23");
    // Kept after Close.
    obj->Close();
    obj->GetCuttingRect(&l, &t, &r, &b);
    EXPECT_EQ(RectText(l, t, r, b), "32,8,95,23");
  }
  ObjectPtr obj = Opened(Make(64, 48));
  EXPECT_EQ(obj->SetCuttingRect(4, 4, 11, 11), S_OK);
  // The right edge is inclusive, so 64 lies one pixel outside a 64-pixel frame.
  EXPECT_EQ(CodeOf([&] { obj->SetCuttingRect(4, 4, 64, 11); }), 215);
}

}  // namespace

namespace {

// ------------------------------------------------------------ what a client reads after Open

TEST_F(FramePath, LoaderReadsEverythingItNeedsAfterOpen) {
  ObjectPtr obj = Opened(Make(64, 48, 20, 2));
  IQxVsffFc* fc = obj.get();
  // The video window's loader, in its order.
  int32_t frames = 0, pixels = 0, rate = 0, shutter = 0, begin = 0, end = 0, lpf = -1, matrix = -1;
  // The starting values differ from what the checks below expect, so a getter that wrote nothing
  // would show up there.
  int16_t gain = -1, gamma = -1, enhance = -1, cls = -1, wb = -9, chroma = -1, hue = -1, brightness = -1,
          contrast = -1, num = -1, denom = -1, knee = -9, x = 0, y = 0;
  double r = 0, g = 0, b = 0;
  BSTR type = nullptr;
  // The whole sequence runs in one CodeOf, so a throw from any member ends it and gives a code
  // other than -1.
  const int code = CodeOf([&] {
    fc->get_NumFrames(&frames);
    fc->get_FramePixcels(&pixels);
    fc->get_Gain(&gain);
    fc->get_Gamma(&gamma);
    fc->get_Enhance(&enhance);
    fc->get_RGBMatrixCorrect(&matrix);
    fc->get_ConversionClass(&cls);
    fc->get_WhiteBalance(&wb);
    fc->get_Chroma(&chroma);
    fc->GetAwbSamplePos(&x, &y);
    // A client starts the white balance itself when type 5 is selected and no position has been
    // sampled, which -1 marks.
    if (wb == 5 && x == -1) fc->SetFwb();
    fc->get_WBGainR(&r);
    fc->get_WBGainB(&b);
    fc->get_WBGainG(&g);
    fc->get_Hue(&hue);
    fc->get_Brightness(&brightness);
    fc->get_Contrast(&contrast);
    fc->get_ChromaGainNum(&num);
    fc->get_ChromaGainDenom(&denom);
    fc->get_ShutterSpeed(&shutter);
    fc->get_EnableLPF(&lpf);
    fc->get_Knee(&knee);
    if (knee == -1) fc->put_Knee(1);
    fc->get_FrameRate(&rate);
    fc->get_DrpType(&type);
    fc->put_CurrentFrame(0);
    fc->get_RecordedBegin(&begin);
    fc->get_RecordedEnd(&end);
  });
  ASSERT_EQ(code, -1);
  EXPECT_EQ(frames, 20);
  // The width sits in the upper 16 bits and the height in the lower: 64 * 65536 + 48 = 4194352.
  EXPECT_EQ(pixels, 64 * 65536 + 48);
  EXPECT_EQ(rate, 1000);
  EXPECT_EQ(Utf8FromBstr(type), "qx4 ");
  SysFreeString(type);
  EXPECT_EQ(x, -1);  // nothing sampled yet
  EXPECT_EQ(y, -1);
  EXPECT_EQ(denom, 100);
  // The numerator is the chroma value itself, read over the fixed denominator of 100.
  EXPECT_EQ(num, chroma);
  EXPECT_EQ(lpf, 0);
  EXPECT_EQ(begin, -5);  // block 0 of the two
  EXPECT_EQ(end, 4);
  const BaseFc* conv = obj->Converter();
  EXPECT_EQ(gain, conv->gainCode);
  EXPECT_EQ(gamma, conv->gamma);
  EXPECT_EQ(brightness, conv->brightness);
  EXPECT_EQ(contrast, conv->contrast);
  // The clamp keeps the index within the eight entries 0 to 7, whatever type the converter
  // reports.
  EXPECT_EQ(r, conv->wbGains[std::clamp(conv->wbType, 0, 7)].r);
}

TEST_F(FramePath, ParametersGoToTheConverterAndComeBack) {
  ObjectPtr obj = Opened(Make(64, 48));
  IQxVsffFc* fc = obj.get();
  // value is written and expected is read back. They differ for ChromaGainDenom, where 55 is
  // accepted with S_OK but 100 still comes back.
  struct Case {
    const char* name;
    std::function<HRESULT(int16_t)> put;
    std::function<HRESULT(int16_t*)> get;
    int16_t value, expected;
  } cases[] = {
      {"Gain", [&](int16_t v) { return fc->put_Gain(v); }, [&](int16_t* v) { return fc->get_Gain(v); }, 2, 2},
      {"Enhance", [&](int16_t v) { return fc->put_Enhance(v); }, [&](int16_t* v) { return fc->get_Enhance(v); }, 3, 3},
      {"Hue", [&](int16_t v) { return fc->put_Hue(v); }, [&](int16_t* v) { return fc->get_Hue(v); }, 30, 30},
      {"Contrast", [&](int16_t v) { return fc->put_Contrast(v); }, [&](int16_t* v) { return fc->get_Contrast(v); },
       120, 120},
      {"Brightness", [&](int16_t v) { return fc->put_Brightness(v); },
       [&](int16_t* v) { return fc->get_Brightness(v); }, -7, -7},
      {"ChromaGainDenom", [&](int16_t v) { return fc->put_ChromaGainDenom(v); },
       [&](int16_t* v) { return fc->get_ChromaGainDenom(v); }, 55, 100},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.put(c.value), S_OK) << c.name;
    int16_t v = 0;
    ASSERT_EQ(c.get(&v), S_OK) << c.name;
    EXPECT_EQ(v, c.expected) << c.name;
  }
  // Chroma and ChromaGainNum read the value set last through either.
  ASSERT_EQ(fc->put_ChromaGainNum(80), S_OK);
  int16_t chroma = 0, num = 0;
  fc->get_Chroma(&chroma);
  fc->get_ChromaGainNum(&num);
  EXPECT_EQ(chroma, num);
  int32_t lpf = -1;
  // A switch, not a number: 7 is read back as 1.
  ASSERT_EQ(fc->put_EnableLPF(7), S_OK);
  fc->get_EnableLPF(&lpf);
  EXPECT_EQ(lpf, 1);

  // A processor converter speaks channel gains; -1 leaves them alone.
  double r = 0;
  ASSERT_EQ(fc->put_WBGainR(1.25), S_OK);
  fc->get_WBGainR(&r);
  // Exact comparison is fine here, because 1.25 has an exact binary form.
  EXPECT_EQ(r, 1.25);
  ASSERT_EQ(fc->put_WBGainR(-1.0), S_OK);
  fc->get_WBGainR(&r);
  EXPECT_EQ(r, 1.25);

  // The processor converter has no custom curve: nothing is written.
  int16_t lut = 1234;
  EXPECT_EQ(fc->get_CustomLutMax(&lut), S_OK);
  EXPECT_EQ(lut, 1234);
  EXPECT_EQ(fc->put_CustomLutMax(100), S_OK);
  BSTR mode = nullptr;
  ASSERT_EQ(fc->get_FTimeMode(&mode), S_OK);  // only Vq recordings have one
  EXPECT_EQ(Utf8FromBstr(mode), "");
  SysFreeString(mode);
}

}  // namespace

namespace {

// Changes the PLAY payload of a recording written without checksums.
void PatchPlay(const std::string& path, const std::function<void(uint8_t*)>& change) {
  // The reader is a temporary that is gone before the file is rewritten below.
  const uint64_t play = IVSFF(path, false).FindSection(VsffTag("PLAY")).offset;
  std::vector<uint8_t> bytes;
  {
    // The inner scope closes the input before the same path is truncated and written again.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The callback gets the first byte of the payload and changes bytes in place. The length stays
  // the same, so the section offsets remain valid.
  change(&bytes[play]);
  // The stream is a temporary too, so the data is flushed and the file closed by the end of the
  // statement. A caller can open the recording right away.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(FramePath, TriggerModeFourPutsBlockZeroOverTheWholeRecord) {
  // The options are filled in here because Make offers no trigger word.
  VsffGenOptions o;
  o.series = "qx";
  o.width = 64;
  o.height = 48;
  o.frames = 20;
  o.blocks = 2;
  o.trigger = 0x8000;  // the trigger-mode-4 bit of the Qx trigger word
  o.crc = false;
  const std::string path = (dir_ / "tm4.vsf").string();
  WriteSyntheticVsff(path, o);
  ObjectPtr obj = Opened(path);
  ASSERT_EQ(obj->SetCurrentFrame(1, 2), S_OK);
  int16_t block = -1;
  int32_t frame = -1;
  obj->get_CurrentBlock(&block);
  EXPECT_EQ(block, 1);
  // In an ordinary recording this would stay in block 1. Here the selection moves to block 0, and
  // 100 is clamped to its last frame, 4.
  ASSERT_EQ(obj->put_CurrentFrame(100), S_OK);
  obj->get_CurrentBlock(&block);
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(frame, 4);
  int32_t begin = 0, end = 0;
  obj->get_RecordedBegin(&begin);
  obj->get_RecordedEnd(&end);
  EXPECT_EQ(begin, -5);
  EXPECT_EQ(end, 4);
}

}  // namespace

namespace {

// A raw image file: 256-byte header (big-endian words), then frames 100..104
// of a 32 x 8 sensor.
std::string WriteRawFile(const fs::path& dir) {
  std::vector<uint8_t> h(256, 0);
  std::memcpy(h.data(), "vemRAWIM", 8);
  std::memcpy(h.data() + 8, "MMMM", 4);
  std::memcpy(h.data() + 20, "raw1", 4);
  auto put = [&](std::size_t off, uint32_t v) {
    // Most significant byte first: 256 is stored as 0, 0, 1, 0.
    for (int i = 0; i < 4; ++i) h[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put(24, 256);
  put(28, 100);
  put(32, 5);
  put(36, 32);
  put(40, 8);
  // 32 * 8 samples of 10 bits take 320 bytes, and the loop below must append exactly that much for
  // each of the five frames.
  put(44, 320);
  h[49] = 2;
  for (int f = 0; f < 5; ++f)
    for (int k = 0; k < 320; ++k) h.push_back(static_cast<uint8_t>(f * 11 + k));
  const std::string path = (dir / "r.raw").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()),
                                              static_cast<std::streamsize>(h.size()));
  return path;
}

TEST_F(FramePath, RawFilesConvertWithTheirMaker) {
  const std::string path = WriteRawFile(dir_);
  {
    // The series' own converter: a 32 x 8 sensor, 16-bit samples in image 0.
    ObjectPtr obj = Opened(path);
    int16_t kind = -1;
    obj->get_FileType(&kind);
    EXPECT_EQ(kind, 3);
    // The cast proves which converter was built, something the image size alone would not show.
    ASSERT_NE(dynamic_cast<RawFc*>(obj->Converter()), nullptr);
    EXPECT_EQ(obj->Convert(), S_OK);
    int32_t len = 0;
    obj->GetConvImage(0, &len, nullptr);
    EXPECT_EQ(len, 32 * 8 * 2);
  }
  // Replaces the maker for the rest of the test, so the selection checks below run against the
  // fake converter.
  FakeFcCell cell({}, qxfc_impl::Series::Raw, 1);
  ObjectPtr obj = Opened(path);
  int16_t kind = -1;
  obj->get_FileType(&kind);
  EXPECT_EQ(kind, 3);
  int32_t n = -1;
  obj->get_NumSegments(&n);
  // No segments are counted, yet the list still names segment 0.
  EXPECT_EQ(n, 0);
  BSTR list = nullptr;
  ASSERT_EQ(obj->get_SegmentList(&list), S_OK);
  EXPECT_EQ(Utf8FromBstr(list), "0/");
  SysFreeString(list);
  int32_t frame = -1;
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(frame, 100);  // 0 raised to the first frame
  // put_CurrentFrame clamps to the last frame, 104, whereas SetCurrentFrame below refuses 105 and
  // 99 with code 3.
  ASSERT_EQ(obj->put_CurrentFrame(200), S_OK);
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(frame, 104);
  ASSERT_EQ(obj->SetCurrentFrame(0, 102), S_OK);
  for (auto bf : {std::pair{1, 102}, std::pair{-1, 102}, std::pair{0, 105}, std::pair{0, 99}})
    EXPECT_EQ(CodeOf([&] { obj->SetCurrentFrame(bf.first, bf.second); }), 3) << bf.first << "," << bf.second;
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(frame, 102);
  Recorder rec(static_cast<IQxVsffFc*>(obj.get()));
  EXPECT_EQ(obj->Convert(), S_OK);
  EXPECT_EQ(rec.calls.size(), 1u);
  int32_t len = 0;
  obj->GetConvImage(0, &len, nullptr);
  EXPECT_EQ(len, 32 * 8 * 2);
}

}  // namespace

namespace {

TEST_F(FramePath, StampedFramesOfferOnlyTheirImage) {
  // A Vq head-kind-2 recording whose frames carry a 384-byte stamp area
  // before the image.
  VsffGenOptions o;
  o.series = "vq";
  o.device = "vq2 ";
  o.pixelBits = 12;
  o.version = 0x00010001;
  o.word36 = 1;
  o.word38 = 4;
  o.word40 = 3 << 4;
  o.frames = 4;
  o.crc = false;
  const std::string path = (dir_ / "stamped.vsf").string();
  WriteSyntheticVsff(path, o);
  // The payload is changed after the file was written, which is possible because the recording
  // carries no checksums.
  PatchPlay(path, [](uint8_t* play) {
    play[160] = 0;
    play[161] = 2 << 4;  // head kind 2
    play[162] = 0;
    play[163] = 1;  // camera serial number
  });
  // 64 * 16 samples of 12 bits make 1536 bytes. Without the stamp area, 1152 are left for the
  // image.
  const uint32_t frame = 64 * 16 * 12 / 8;
  const uint32_t image = frame - 384;
  // One byte more than the image would still fit the whole stored frame, so the refusal shows that
  // the stamp bytes are not counted as image data.
  for (uint32_t packed : {image, image + 1}) {
    FakeFcSettings s;
    s.packedBytes = packed;
    FakeFcCell cell(s, qxfc_impl::Series::Vq, 1);
    ObjectPtr obj = Opened(path);
    std::string msg;
    const int code = CodeOf([&] { obj->put_CurrentFrame(0); }, &msg);
    if (packed == image) {
      EXPECT_EQ(code, -1) << msg;
      // One load from the open and one from the selection.
      EXPECT_EQ(FakeFc::setImageCalls, 2);
    } else {
      EXPECT_EQ(code, 205);
      EXPECT_EQ(msg, "frame data too short.");
      EXPECT_EQ(FakeFc::setImageCalls, 0);
    }
  }
}

}  // namespace
