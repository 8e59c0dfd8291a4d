// The frame path of the converter object: block and frame selection, the
// conversions into a new bitmap (with the Converted event) and into the
// caller's buffers, and the conversion and cutting rectangles.
//
// Every buffer handed out holds rows of DibStride(biWidth) bytes of the
// header the converter reports: pixels first, then zero bytes. Every size
// test and every reported size uses that one stride.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "QxVsffFc.h"
#include "kzvLib/RotateCopy.h"
#include "kzvLib/Utility/kzvException.h"
#include "module.h"
#include "zen/base/lasterror.h"
#include "zen/base/trace.h"
#include "zen/dib/dib.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {

constexpr char kNoRoom[] = "An enough memory domain is not got in conversion.";
constexpr char kNoRoom2[] = "An enough memory domain is not got in conversion(2).";

[[noreturn]] void ThrowFrame(const char* message, int line) {
  throw VSFFException(205, message, zen::GetLastError(), kSource, line);
}

uint8_t* Bytes(int32_t* p) { return reinterpret_cast<uint8_t*>(p); }

uint64_t Milliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

bool FrameSpanFits(int64_t offset, uint64_t packed, uint64_t imageLength) {
  if (offset < 0) return false;
  const uint64_t start = static_cast<uint64_t>(offset);
  return start <= imageLength && packed <= imageLength - start;
}

// ------------------------------------------------------------ frame selection

const uint8_t* CQxVsffFc::ReadFrame(int32_t block, int32_t frame, uint64_t& imageLength) {
  if (rawFile_) {
    // The raw reader ignores the block; a block the file does not have is
    // refused as the VSFF reader refuses one.
    const BasePlay* play = rawFile_->GetPlay();
    if (block < 0 || block >= (play ? play->GetNumPlayBlocks() : 1)) {
      zen::SetLastError(zen::kErrorReadFault);
      throw kzvException(3, "", zen::kErrorReadFault, kSource, __LINE__);
    }
    imageLength = rawFile_->GetFrameLength();
    return rawFile_->ReadFrame(frame);
  }
  if (magazine_) {
    // A scene has one block; frames outside its range are not read.
    if (block != 0) {
      zen::SetLastError(zen::kErrorReadFault);
      throw kzvException(3, "", zen::kErrorReadFault, kSource, __LINE__);
    }
    imageLength = uint64_t(magazine_->FrameLength());
    return magazine_->ReadFrame(frame);
  }
  if (vsffFile_) {
    const uint8_t* data = vsffFile_->ReadFrame(block, frame);
    imageLength = vsffFile_->GetImageLength();
    return data;
  }
  imageLength = 0;
  return nullptr;
}

void CQxVsffFc::LoadFrame(int32_t block, int32_t frame) {
  RequireOpen(__LINE__);
  if (!fc_) Throw(215, "not initialized", __LINE__);
  uint64_t imageLength = 0;
  const uint8_t* data = ReadFrame(block, frame, imageLength);
  if (data == nullptr) {
    // The frame asked for is not in the recording (a scene's range or a
    // block of another length): say which, and of which file.
    std::string message = "frame data not available.";
    if (!path_.empty()) message += " in " + path_;
    message += ": block " + std::to_string(block) + ", frame " + std::to_string(frame);
    ThrowFrame(message.c_str(), __LINE__);
  }
  // The converter reads its packed frame from the first line on; a frame
  // shorter than that (damaged frame-size record) never reaches it.
  const BaseFsz* fsz = GetFszRecord();
  const int64_t offset = fsz ? fsz->GetFirstLineOffset() : 0;
  if (!FrameSpanFits(offset, fc_->GetPackedFrameBytes(), imageLength))
    ThrowFrame("frame data too short.", __LINE__);
  try {
    fc_->SetImage(data + offset);
  } catch (...) {
    // What the converter holds now is unknown: the next conversion loads
    // again.
    frameLoaded_ = false;
    throw;
  }
  currentBlock_ = block;
  currentFrame_ = frame;
  frameLoaded_ = true;
}

void CQxVsffFc::EnsureFrame() {
  if (!frameLoaded_) LoadFrame(currentBlock_, currentFrame_);
}

HRESULT CQxVsffFc::get_CurrentBlock(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = static_cast<int16_t>(currentBlock_);
  return S_OK;
}

HRESULT CQxVsffFc::put_CurrentBlock(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  zen::Trace("CQxVsffFc::put_CurrentBlock\n");
  RequireOpen(__LINE__);
  const BasePlay* play = GetPlay();
  int32_t block = newVal;
  if (play) {
    const Range<int16_t> valid = play->GetValidBlockRange();
    if (block > valid.Last()) block = valid.Last();
    if (block < valid.First()) block = valid.First();
  }
  // The block becomes current with its first frame, or not at all.
  const int32_t previous = currentBlock_;
  currentBlock_ = block;
  try {
    put_CurrentFrame(0);
  } catch (...) {
    currentBlock_ = previous;
    throw;
  }
  return S_OK;
}

HRESULT CQxVsffFc::get_CurrentFrame(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = currentFrame_;
  return S_OK;
}

HRESULT CQxVsffFc::put_CurrentFrame(int32_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  const BasePlay* play = GetPlay();
  int32_t block = currentBlock_;
  int32_t frame = newVal;
  if (play) {
    int32_t rangeOf = -1;  // the whole record
    if (play->IsTriggerMode4())
      block = 0;
    else if (play->IsMultiBlock())
      rangeOf = block;
    const Range<int32_t> range = play->GetBlockRange(rangeOf);
    if (frame > range.Last()) frame = range.Last();
    if (frame < range.First()) frame = range.First();
  }
  LoadFrame(block, frame);
  return S_OK;
}

HRESULT CQxVsffFc::SetCurrentFrame(int32_t nBlk, int32_t nFrm) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  zen::Trace("CQxVsffFc::SetCurrentFrame\n");
  RequireOpen(__LINE__);
  // No clamping: the reader refuses a block or frame it does not hold, and
  // then nothing changes.
  LoadFrame(nBlk, nFrm);
  return S_OK;
}

// ------------------------------------------------------------ conversions

BitmapInfoHeader CQxVsffFc::OutputHeader() const {
  BitmapInfoHeader h;
  fc_->GetBitmapInfo(h);
  return h;
}

void CQxVsffFc::FireConverted(int32_t handle) {
  VARIANT arg;
  arg.vt = VT_I4;
  arg.lVal = handle;
  DISPPARAMS params;
  params.rgvarg = &arg;
  params.rgdispidNamedArgs = nullptr;
  params.cArgs = 1;
  params.cNamedArgs = 0;
  events_.FireInvoke(DISPID_Converted, &params);
}

void CQxVsffFc::ChengeFrame() {
  zen::Trace("CQxVsffFc::ChengeFrame\n");
  // The converter writes straight into the new bitmap's rows; the previous
  // bitmap goes once the new one exists, so the converter keeps exactly one.
  const BitmapInfoHeader h = OutputHeader();
  zen::BitmapId handle = 0;
  try {
    zen::DibImage image(h.biWidth, h.biHeight);
    fc_->conv(image.pixels().data());
    handle = zen::CreateDibBitmap(std::move(image));
  } catch (const zen::DibError& e) {
    throw BaseFcException(216, e.what(), 0, kSource, __LINE__);
  }
  if (handle == 0) throw BaseFcException(216, "no bitmap for the converted frame", 0, kSource, __LINE__);
  if (fc_->hBitmap) zen::DeleteObject(fc_->hBitmap);
  fc_->hBitmap = handle;
  FireConverted(static_cast<int32_t>(handle));
}

void CQxVsffFc::ConvertInto(uint8_t* rows) {
  zen::Trace("CQxVsffFc::ChengeFrame\n");
  fc_->conv(rows);
}

void CQxVsffFc::ConvertPackedDib(const BitmapInfoHeader& h, uint8_t* dib) {
  zen::BitmapInfoHeader out;
  out.width = h.biWidth;
  out.height = h.biHeight;
  zen::WriteBitmapInfoHeader(out, std::span<uint8_t>(dib, zen::kBitmapInfoHeaderSize));
  ConvertInto(dib + zen::kBitmapInfoHeaderSize);
}

HRESULT CQxVsffFc::Convert() {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  try {
    EnsureFrame();
  } catch (const kzvException&) {
    return S_OK;  // still no frame to convert: no event
  }
  try {
    ChengeFrame();
  } catch (const VSFFException&) {
    // A frame that cannot be read or converted gives no event.
  } catch (const BaseFcException&) {
  }
  return S_OK;
}

HRESULT CQxVsffFc::ConvertBitmap(int32_t* pBuf) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pBuf == nullptr) Throw(216, kNoRoom, __LINE__);
  const uint64_t start = Milliseconds();
  EnsureFrame();
  // The caller vouches for the room: this member has no size argument.
  ConvertPackedDib(OutputHeader(), Bytes(pBuf));
  const uint64_t end = Milliseconds();
  if (zen::TraceEnabled()) {
    char line[160];
    std::snprintf(line, sizeof line, "<<<TIME>>> CQxVsffFc::ConvertBitmap()  start(%lu), end(%lu), %lumsec\n",
                  static_cast<unsigned long>(start & 0xFFFFFFFFu), static_cast<unsigned long>(end & 0xFFFFFFFFu),
                  static_cast<unsigned long>((end - start) & 0xFFFFFFFFu));
    zen::Trace(line);
  }
  return S_OK;
}

HRESULT CQxVsffFc::ConvertDIBitmap(int32_t* ptr, int32_t size) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  const BitmapInfoHeader h = OutputHeader();
  if (ptr == nullptr || size < 0 || static_cast<uint64_t>(size) < zen::DibPackedBytes(h.biWidth, h.biHeight))
    Throw(216, kNoRoom, __LINE__);
  EnsureFrame();
  ConvertPackedDib(h, Bytes(ptr));
  return S_OK;
}

HRESULT CQxVsffFc::Vsff2BmBits(int32_t* ptr, int32_t size) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  const BitmapInfoHeader h = OutputHeader();
  if (ptr == nullptr || size < 0 || static_cast<uint64_t>(size) < zen::DibPixelBytes(h.biWidth, h.biHeight))
    Throw(216, kNoRoom, __LINE__);
  EnsureFrame();
  ConvertInto(Bytes(ptr));
  return S_OK;
}

HRESULT CQxVsffFc::GetBayerBits(int32_t* ptr, int32_t nReqSize, int32_t* pNeedSize) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  // The whole raw frame as the converter holds it (line count in half-line
  // layouts), turned by the sensor angle.
  const uint64_t samples = static_cast<uint64_t>(fc_->width) * static_cast<uint64_t>(fc_->height);
  const uint64_t need = samples * 2;
  if (ptr != nullptr) {
    if (nReqSize < 0 || static_cast<uint64_t>(nReqSize) < need) Throw(216, kNoRoom, __LINE__);
    EnsureFrame();
    const uint16_t* plane = fc_->GetBayerBuf();
    if (plane == nullptr) Throw(216, kNoRoom, __LINE__);
    std::span<const uint16_t> src(plane, samples);
    std::span<uint16_t> dst(reinterpret_cast<uint16_t*>(ptr), samples);
    if (fc_->sensorAngle == 0)
      std::memcpy(dst.data(), src.data(), need);
    else
      RotateCopy16(fc_->sensorAngle, static_cast<int16_t>(fc_->width), static_cast<int16_t>(fc_->height), 1, src,
                   dst);
  }
  if (pNeedSize) *pNeedSize = static_cast<int32_t>(need);
  return S_OK;
}

// ------------------------------------------------------------ further output types

bool CQxVsffFc::IsConvImageTypeSupported(int16_t type) const {
  if (!open_ || !fc_) return false;
  const bool jo = IsJoSeries();
  switch (type) {
    case 0:
      return !jo;
    case 2:
      return true;
    case 3:
    case 4:
    case 5:
    case 6:
      return !jo && (fc_->IsKRDConverter() || fc_->IsGPUConverter());
    default:
      return false;
  }
}

namespace {
int BytesPerPixel(int16_t type) {
  switch (type) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 6;
    default: return 0;
  }
}
}  // namespace

uint64_t CQxVsffFc::ConvImageSize(int16_t type) const {
  if (!fc_) return 0;
  if (type == 0) return static_cast<uint64_t>(fc_->width) * static_cast<uint64_t>(fc_->height) * 2;
  if (type == 2) {
    const BitmapInfoHeader h = OutputHeader();
    return zen::DibPackedBytes(h.biWidth, h.biHeight);
  }
  const int bpp = BytesPerPixel(type);
  if (bpp == 0 || fc_->convW <= 0) return 0;
  const int rows = fc_->DisplayRows();
  if (rows <= 0) return 0;
  return static_cast<uint64_t>(fc_->convW) * static_cast<uint64_t>(rows) * static_cast<uint64_t>(bpp);
}

void CQxVsffFc::ConvImage(int16_t type, int32_t* length, uint8_t* buffer) {
  const uint64_t size = ConvImageSize(type);
  if (size == 0 || *length < 0 || static_cast<uint64_t>(*length) < size) Throw(216, kNoRoom2, __LINE__);
  EnsureFrame();
  const int16_t angle = fc_->sensorAngle;
  if (type == 0) {
    const uint64_t samples = size / 2;
    const uint16_t* plane = fc_->GetBayerBuf();
    if (plane == nullptr) Throw(216, kNoRoom2, __LINE__);
    RotateCopy16(angle, static_cast<int16_t>(fc_->width), static_cast<int16_t>(fc_->height), 1,
                 std::span<const uint16_t>(plane, samples),
                 std::span<uint16_t>(reinterpret_cast<uint16_t*>(buffer), samples), 128);
    return;
  }
  if (type == 2) {
    // The packed DIB of ConvertDIBitmap: conv2 of type 2 is not served by
    // most converters.
    ConvertPackedDib(OutputHeader(), buffer);
    return;
  }
  // Types 3 to 6: the converter's second output, turned by the sensor angle
  // over the output's own size.
  int result = 0;
  if (angle == 0) {
    result = fc_->conv2(buffer, type);
  } else {
    std::vector<uint8_t> tmp(size);
    result = fc_->conv2(tmp.data(), type);
    if (result == 0) {
      const int16_t cols = fc_->convW, rows = static_cast<int16_t>(fc_->DisplayRows());
      const int16_t channels = (type == 5 || type == 6) ? 3 : 1;
      if (type == 3 || type == 5) {
        RotateCopyBytes(angle, cols, rows, channels, tmp, std::span<uint8_t>(buffer, size));
      } else {
        RotateCopy16(angle, cols, rows, channels,
                     std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(tmp.data()), size / 2),
                     std::span<uint16_t>(reinterpret_cast<uint16_t*>(buffer), size / 2));
      }
    }
  }
  if (result != 0) *length = 0;  // nothing was written
}

HRESULT CQxVsffFc::GetConvImage(int16_t btype, int32_t* pBufLen, int32_t* pBuf) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pBufLen == nullptr) return S_OK;
  const bool allowed = IsConvImageTypeSupported(btype);
  if (pBuf == nullptr) {
    const uint64_t size = allowed ? ConvImageSize(btype) : 0;
    *pBufLen = size > 0x7FFFFFFFu ? 0 : static_cast<int32_t>(size);
    return S_OK;
  }
  if (allowed) ConvImage(btype, pBufLen, Bytes(pBuf));
  return S_OK;
}

// ------------------------------------------------------------ rectangles

CQxVsffFc::DisplaySize CQxVsffFc::DisplayNow() const {
  const BaseFsz* fsz = GetFszRecord();
  if (fsz) return {fsz->GetDispWidth(), fsz->GetDispHeight()};
  return {fc_->convW, fc_->DisplayRows()};
}

Extent CQxVsffFc::TestExtentNow() const {
  const DisplaySize d = DisplayNow();
  return TestExtent(fc_->sensorAngle, d.width, d.height);
}

HRESULT CQxVsffFc::SetConvertRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  const ConvRect r{left, top, right, bottom};
  CheckConvertRect(TestExtentNow(), r);
  const DisplaySize d = DisplayNow();
  const SensorWindow w = ToSensor(fc_->sensorAngle, d.width, d.height, r);
  fc_->SetConvOffs(w.x, w.y);
  fc_->SetConvSize(w.width, w.height);
  // The converter prepares its planes for the window when it takes a frame:
  // the next conversion takes the current frame again.
  frameLoaded_ = false;
  return S_OK;
}

HRESULT CQxVsffFc::GetConvertRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (!left || !top || !right || !bottom) return E_POINTER;
  SensorWindow w;
  fc_->GetConvOffs(w.x, w.y);
  fc_->GetConvSize(w.width, w.height);
  const DisplaySize d = DisplayNow();
  const ConvRect r = FromSensor(fc_->sensorAngle, d.width, d.height, w);
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  return S_OK;
}

HRESULT CQxVsffFc::SetCuttingRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  const BaseGen* gen = GetGen();
  const bool jo = IsJoSeries();
  const bool qxj8 = !jo && gen && gen->IsQxj8Device();
  const ConvRect r{left, top, right, bottom};
  CheckCuttingRect(TestExtentNow(), qxj8, r);
  cuttingRect_ = {left, top, right, bottom};
  return S_OK;
}

}  // namespace qxfc_impl
