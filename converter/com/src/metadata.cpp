// Recording metadata: thin reads of the open recording's section objects,
// each with a fixed conversion to the member's type, and the trigger move.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "QxVsffFc.h"
#include "members_support.h"
#include "sections/JoPlay.h"
#include "sections/Fsz.h"
#include "sections/QxPlay.h"
#include "trigger_move.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {

// Answers the metadata properties of an open recording from its section objects, and moves the
// trigger of the current block. The macro-made reads run inside WithConverter, test the caller's
// pointer, take the three sections from OpenSources and convert one value; the helpers after them
// hold the choices that depend on series or device. The series tests rest on vsffFile_ and
// magazine_ and decide which text table, block text or move applies. put_TriggerFrame runs the
// installed move first, then takes over the file's current frame and marks the loaded picture as
// stale.
int32_t ClampToInt32(int64_t v) {
  // Saturates where a plain cast would wrap: a sum of 3,000,000,000 frames reads 2147483647, not a
  // negative number.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A code's text from a fixed table; `other` for codes outside it.
template <std::size_t N>
const char* CodeText(const char* const (&table)[N], int64_t code, const char* other = "") {
  // Both bounds are tested in signed 64 bits before the table is touched, so a negative code and a
  // code equal to N both give `other`. With kSyncMode (N = 2), code 1 gives "INTERNAL" and code 2
  // gives "". N follows the table, so a new entry needs no change here.
  return code >= 0 && code < static_cast<int64_t>(N) ? table[code] : other;
}

// In this and the following tables the position is the recorded code: kVideoOut code 1 is "PAL".
// New texts go at the end; an insertion in the middle would rename the codes after it.
constexpr const char* kSyncMode[] = {"EXTERNAL", "INTERNAL"};
constexpr const char* kVideoOut[] = {"NTSC", "PAL", "VGA", "NONE"};
constexpr const char* kPolarity[] = {"POSITIVE", "NEGATIVE"};
constexpr const char* kOffOn[] = {"OFF", "ON"};
constexpr const char* kBBValid[] = {"NONE", "VALID"};
constexpr const char* kRecMethodQx[] = {"NORMAL", "EVENT", "BURST", "MULTI(A)", "MULTI(C)"};
// The same code means different things by series: 3 is "MULTI(A)" in the Qx table but "EVENT"
// here, where "MULTI(A)" is 9. RecMethodText must therefore settle the series before it looks a
// code up.
constexpr const char* kRecMethodVq[] = {"NORMAL",   "NORMAL(A)", "NORMAL(L)", "EVENT",     "EVENT(A)",
                                        "EVENT(L)", "BURST",     "BURST(A)",  "BURST(L)",  "MULTI(A)",
                                        "MULTI(C)", "MULTIS(A)", "MULTIS(L)"};
constexpr const char* kTimingQxj[] = {"STANDARD", "LEGACY"};
constexpr const char* kTimingQx[] = {"STANDARD", "LEGACY2"};
constexpr const char* kTimingVq[] = {"VQ NATIVE", "J7 Compatible", "J8 Compatible"};
constexpr const char* kAELevel[] = {"LOW", "NORMAL", "HIGH"};
constexpr const char* kAEMarea[] = {"FULL", "CENTER", "UPPER", "LOWER", "LEFT", "RIGHT", "CUSTOM"};
constexpr const char* kDresMode[] = {"OFF", "LOW", "MID", "HIGH"};
// Entry 0 only keeps LOW at code 1. get_ImageTrigLevel tests for codes of at least 1 before the
// lookup, so code 0 reads "Undefined level" and not the empty text.
constexpr const char* kTrigLevel[] = {"", "LOW", "MID", "HIGH"};

// Holds at most 63 characters; snprintf cuts longer text. The values travel as C variadic
// arguments, so each must match its format exactly, which is why callers cast to long, unsigned or
// int64_t first.
std::string Printed(const char* format, auto... values) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, values...);
  return buf;
}

// The range RecordedBegin and RecordedEnd report.
Range<int32_t> RecordedRange(const BasePlay& play, int32_t currentBlock) {
  // A recording without multiple blocks is asked for block 0 whatever currentBlock says. With
  // trigger mode 4 the argument is -1, so there too RecordedBegin and RecordedEnd do not follow
  // the current block.
  int32_t block = 0;
  if (play.IsMultiBlock()) block = play.IsTriggerMode4() ? -1 : currentBlock;
  return play.GetBlockRange(block);
}

// The recording's own move for its series; it rewrites the block's
// conditions in the file and sets the file's current frame.
void MoveInFile(QxIVSFF& file, TriggerSeries series, int32_t block, int32_t value) {
  // There is no default case: a TriggerSeries value added without a case here would do nothing,
  // and put_TriggerFrame would still return S_OK.
  switch (series) {
    case TriggerSeries::Qx: file.SetTriggerFrameQx(block, value); return;
    case TriggerSeries::T3: file.SetTriggerFrameT3(block, value); return;
    case TriggerSeries::Vq: file.SetTriggerFrameVq(block, value); return;
    case TriggerSeries::Z8: file.SetTriggerFrameZ8(block, value); return;
  }
}

// Guards the cell behind MoveCell. MoveCell takes no lock itself, so each caller must hold this
// one while it uses the returned reference.
std::mutex gMoveLock;
TriggerMove& MoveCell() {
  // Built on first use, so a SetTriggerMove call made during static initialization of another
  // source file already finds MoveInFile in place.
  static TriggerMove move = MoveInFile;
  return move;
}

}  // namespace

// Installs `move` and hands back the one it replaces, so a caller can restore it later. An empty
// move is accepted and turns put_TriggerFrame into error 100. Taking the old value and storing the
// new one happen under a single lock, so no reader sees the moved-from cell between them.
TriggerMove SetTriggerMove(TriggerMove move) {
  std::lock_guard<std::mutex> lock(gMoveLock);
  TriggerMove previous = std::move(MoveCell());
  MoveCell() = std::move(move);
  return previous;
}

// Returns a copy, so the move itself runs with gMoveLock released. A move may thus call
// SetTriggerMove without deadlock, and a replacement made while one runs takes effect at the next
// put.
static TriggerMove CurrentTriggerMove() {
  std::lock_guard<std::mutex> lock(gMoveLock);
  return MoveCell();
}

// ------------------------------------------------------------ accessors

BasePlay* CQxVsffFc::GetTriggerPlay() const { return vsffFile_ ? vsffFile_->GetSavedPlay() : nullptr; }
BaseETime* CQxVsffFc::GetExposureTable() const { return vsffFile_ ? vsffFile_->GetETime() : nullptr; }
BaseFTime* CQxVsffFc::GetFrameTimeTable() const { return vsffFile_ ? vsffFile_->GetFTime() : nullptr; }

// Tells how far the block's record start in GetPlay lies from the one in the file's saved play:
// 150 against 100 gives 50, 100 against 150 gives -50. get_TriggerFrame reports this for the
// current block, and BlockText passes it to the block lists.
int32_t CQxVsffFc::GetTriggerOffset(int32_t block) const {
  const BasePlay* saved = GetTriggerPlay();
  const BasePlay* play = GetPlay();
  // Without a VSFF file there is no saved play to compare with, so the offset reads 0 instead of
  // raising an error.
  if (saved == nullptr || play == nullptr) return 0;
  // Trigger frames of damaged records may lie far apart: the difference wraps.
  return static_cast<int32_t>(static_cast<uint32_t>(play->GetRecordStart(block)) -
                              static_cast<uint32_t>(saved->GetRecordStart(block)));
}
int32_t CQxVsffFc::GetTriggerOffset() const { return GetTriggerOffset(currentBlock_); }

// Every scene of a magazine is a Jo recording: members answer for it as for
// the scene written as a Jo file.
bool CQxVsffFc::IsJoSeries() const { return (vsffFile_ && vsffFile_->IsJoSeries()) || magazine_ != nullptr; }
bool CQxVsffFc::IsT3Series() const { return vsffFile_ && vsffFile_->IsT3Series(); }
bool CQxVsffFc::IsVqSeries() const { return vsffFile_ && vsffFile_->IsVqSeries(); }
bool CQxVsffFc::IsVqFirstRevision() const { return vsffFile_ && vsffFile_->IsVqFirstRevision(); }
bool CQxVsffFc::IsZ8Series() const { return vsffFile_ && vsffFile_->IsZ8Series(); }
// Qx is the remainder: a VSFF file that none of the other series tests claims. A new series needs
// its own exclusion here, or its recordings would be read with the Qx tables. Without vsffFile_
// the answer is false, so a recording can belong to no series at all.
bool CQxVsffFc::IsQxSeries() const {
  return vsffFile_ && !IsJoSeries() && !IsT3Series() && !IsVqSeries() && !IsZ8Series();
}

CQxVsffFc::Sources CQxVsffFc::OpenSources() const {
  Sources s{GetGen(), GetPlay(), GetFszRecord()};
  // All three sections must be present even when a member reads just one, which lets the callers
  // dereference them without further tests. Members test pVal before they call this, so a null
  // pointer gives E_POINTER and not error 215.
  if (!s.gen || !s.play || !s.fsz) Throw(215, "not initialized", __LINE__);
  return s;
}

// ------------------------------------------------------------ members

// A property read behind the open test: `expr` may use gen, play and fsz.
#define QX_READ(Name, T, expr)                                              \
  HRESULT CQxVsffFc::get_##Name(T* pVal) {                                  \
    return WithConverter([&]([[maybe_unused]] BaseFc& fc) -> HRESULT {      \
      if (pVal == nullptr) return E_POINTER;                                \
      [[maybe_unused]] const Sources src = OpenSources();                   \
      [[maybe_unused]] const BaseGen& gen = *src.gen;                       \
      [[maybe_unused]] const BasePlay& play = *src.play;                    \
      [[maybe_unused]] const BaseFsz& fsz = *src.fsz;                       \
      *pVal = static_cast<T>(expr);                                         \
      return S_OK;                                                          \
    });                                                                     \
  }
// The same for a text member; `expr` gives a std::string or a C string.
#define QX_TEXT(Name, expr)                                                 \
  HRESULT CQxVsffFc::get_##Name(BSTR* pVal) {                               \
    return WithConverter([&]([[maybe_unused]] BaseFc& fc) -> HRESULT {      \
      if (pVal == nullptr) return E_POINTER;                                \
      [[maybe_unused]] const Sources src = OpenSources();                   \
      [[maybe_unused]] const BaseGen& gen = *src.gen;                       \
      [[maybe_unused]] const BasePlay& play = *src.play;                    \
      [[maybe_unused]] const BaseFsz& fsz = *src.fsz;                       \
      const std::string text = (expr);                                      \
      *pVal = AnsiBstr(text);                                               \
      return S_OK;                                                          \
    });                                                                     \
  }

// Identity, numbers and the general header.
QX_TEXT(DrpId, IsJoSeries() ? (static_cast<char>(gen.GetDrpId() & 0xFF) == 0
                                    ? std::string()
                                    : std::string(1, static_cast<char>(gen.GetDrpId() & 0xFF)))
                              : Printed("%ld", static_cast<long>(gen.GetDrpId())))
QX_TEXT(DrpType, gen.GetDeviceType())
QX_TEXT(DrpFirmwareSN, Printed("%04ld", static_cast<long>(gen.GetDrpFirmwareSN())))
QX_TEXT(DrpVersion, Printed(IsJoSeries() ? "%x.%02x" : "%d.%02d", unsigned(gen.GetDrpVersion() / 65536u),
                            unsigned((gen.GetDrpVersion() >> 8) & 255u)))
QX_TEXT(MemorySize, Printed("%" PRId64, static_cast<int64_t>(static_cast<int32_t>(gen.GetMemorySize()))))
QX_READ(VSFFVersion, int32_t, ContainerVersion())
QX_TEXT(VSFFLength, Printed("%" PRId64, ContainerLength()))
QX_TEXT(MediaType, gen.MediaTypeText())
QX_READ(FrameRate, int32_t, fsz.GetFrameRate())
QX_READ(FrameLength, int32_t, fsz.GetFrameLength())
QX_READ(ShutterValueNumMax, int32_t, fsz.GetShutterMax())
QX_READ(RecNumFrames, int32_t, fsz.GetRecNumFrames())
QX_READ(PixelBitLength, int16_t, fsz.GetPixelBitLength())
QX_TEXT(SyncMode, CodeText(kSyncMode, gen.GetSyncMode()))
QX_TEXT(VideoOutType, CodeText(kVideoOut, gen.GetVideoOutType()))
QX_TEXT(ExpPolar, CodeText(kPolarity, gen.GetExpPolar()))
QX_TEXT(IRIGSyncOnOff, CodeText(kOffOn, gen.GetIRIGSyncOnOff()))
QX_TEXT(BBValid, IsVqSeries() ? CodeText(kBBValid, gen.GetBBValid()) : "")
QX_READ(TriggerFilter, uint16_t, gen.GetTriggerFilter())
QX_READ(ESTFilter, uint16_t, gen.GetESTFilter())
QX_TEXT(DrpMACAddress, gen.GetDrpMACAddress())
// No recording of ours places the extension record's segment mode.
QX_READ(RecSegmentMode, int16_t, -1)
QX_READ(ExpPulseOut, int16_t, -1)

// Recording conditions.
QX_READ(SceneNumber, int32_t, play.GetSceneNumber())
QX_TEXT(Comment, play.GetComment())
QX_READ(TriggerSelect, int16_t, play.GetTriggerSelect())
QX_READ(TriggerValue, int32_t, play.GetTriggerValue())
QX_READ(SensorTemp, int32_t, play.GetSensorTemp())
QX_TEXT(SyncStatus, play.SyncStatusText())
QX_READ(CameraSN, int32_t, play.GetCameraSN())
QX_READ(ShutterValueNumerator, int32_t, play.GetShutterNumerator())
QX_READ(ShutterValueDenominator, int32_t, play.GetShutterDenominator())
QX_TEXT(EventFrameList, play.EventFrameListText())
QX_TEXT(EventOffsetList, play.EventFrameListText())
QX_TEXT(EventInfo, play.EventInfoText())
QX_TEXT(SensorType, play.SensorTypeText())
QX_READ(ESTMode, int16_t, ESTModeOf(gen, play))
QX_TEXT(RecMethod, RecMethodText(play))
QX_TEXT(ExposureTimming, ExposureTimmingText(gen, play))
QX_TEXT(AEMode, AEModeText(gen, play))
QX_READ(AERate, int32_t,
        gen.IsAESupported() ? static_cast<int32_t>(uint32_t(play.GetAERateHigh()) * 65536u + play.GetAERateLow())
                            : 0)
QX_TEXT(AELevel, AEGate(gen) ? CodeText(kAELevel, play.GetAELevel(), "Undefined AELevel") : "")
QX_TEXT(AEMarea, AEGate(gen) ? CodeText(kAEMarea, play.GetAEMarea(), "Undefined AEMarea") : "")
QX_TEXT(DresMode, CodeText(kDresMode, play.CheckModeFlags() ? 0 : play.GetDresMode()))
QX_TEXT(BBSel, CodeText(kOffOn, play.GetBBSel()))
QX_TEXT(ESTModeJ1EST1Polar, IsVqSeries() ? CodeText(kPolarity, play.GetESTModeJ1EST1Polar()) : "")
QX_TEXT(ESTModeJ3EST2Polar, IsVqSeries() ? CodeText(kPolarity, play.GetESTModeJ3EST2Polar()) : "")
QX_READ(ExpPhase, int16_t, play.GetExpPhase())
QX_TEXT(ImageTrigMode, !IsVqSeries()                             ? ""
                       : std::strcmp(AEModeText(gen, play), "ON") == 0 ? "OFF"
                       : play.GetImageTrigMode()                  ? "ON"
                                                                  : "OFF")
QX_TEXT(ImageTrigLevel,
        IsVqSeries() ? (play.GetImageTrigLevel() >= 1 ? CodeText(kTrigLevel, play.GetImageTrigLevel(), "Undefined level")
                                                      : "Undefined level")
                     : "")
QX_READ(LiveRotate, int16_t, play.GetLiveRotate())
QX_READ(LiveFlip, int16_t, play.GetLiveFlip())
QX_TEXT(CameraSync, IsVqSeries() && (gen.IsVq4Group() || gen.IsVq2Device() || gen.IsVq6Device())
                        ? play.CameraSyncText()
                        : std::string())
QX_TEXT(CamHeadDrpPort, IsVqSeries() && gen.IsVq2Device() ? play.CamHeadDrpPortText() : std::string())
QX_TEXT(CamHeadType, IsVqSeries() && gen.IsVq2Device() ? play.CamHeadTypeText() : std::string())
QX_TEXT(CamHeadNo, IsVqSeries() && gen.IsVq2Device() ? play.CamHeadNoText() : std::string())
QX_TEXT(FrameStraddling, IsVqSeries() && gen.IsVq6Device() ? play.FrameStraddlingText() : std::string())
QX_TEXT(VariableFrameRate, IsVqSeries() && gen.IsVq6Device() ? play.VariableFrameRateText() : std::string())
QX_TEXT(CameraTimeType, HasCameraTimeType(gen) ? play.CameraTimeTypeText() : std::string())

// Image intensifier.
QX_READ(IISupport, int32_t, play.IsIISupported())
QX_TEXT(IIGate, play.GetIIGate() == -1 ? std::string() : Printed("%" PRId64, play.GetIIGate()))
QX_TEXT(IIExposureInterval,
        play.GetIIExposureInterval() == -1 ? std::string() : Printed("%" PRId64, play.GetIIExposureInterval()))
QX_READ(IIExposure, int16_t, play.IsIISupported() ? play.GetIIExposure() : -1)
QX_READ(IIExposureCount, int16_t, play.IsIISupported() ? play.GetIIExposureCount() : -1)
QX_READ(IIGain, int16_t, play.IsIISupported() ? play.GetIIGain() : -1)
QX_READ(IIProtect, int16_t, play.IsIISupported() ? play.GetIIProtect() : -1)
QX_READ(IIAutoShutDown, int16_t, play.IsIISupported() ? play.GetIIAutoShutDown() : -1)
QX_READ(IIWarningLevel, int16_t, play.IsIISupported() ? play.GetIIWarningLevel() : -1)
QX_READ(IIProtectLevel, int16_t, play.IsIISupported() ? play.GetIIProtectLevel() : -1)
QX_READ(IITimeoutProtect, int16_t, play.IsIISupported() ? play.GetIITimeoutProtect() : -1)

// Blocks and trigger.
QX_READ(NumBlocks, int16_t, play.GetNumBlocks())
QX_TEXT(BlockInfo, BlockText(true))
QX_TEXT(BlockPlayRange, BlockText(false))
QX_TEXT(BlockOffsetRange, play.BlockOffsetRangeText(&gen, &fsz, fsz.GetFrameRate(), fsz.GetRateUnit(),
                                                    gen.GetBlockMode(), static_cast<uint16_t>(frameTime_)))
QX_TEXT(TriggerTimeList, GetTriggerPlay() ? GetTriggerPlay()->TriggerTimeListText() : play.TriggerTimeListText())
QX_READ(TriggerFrame, int32_t, GetTriggerOffset())
QX_READ(RecordedBegin, int32_t, RecordedRange(play, currentBlock_).First())
QX_READ(RecordedEnd, int32_t, RecordedRange(play, currentBlock_).Last())

#undef QX_TEXT
#undef QX_READ

// ------------------------------------------------------------ helpers of the members

uint32_t CQxVsffFc::ContainerVersion() const {
  if (vsffFile_) return vsffFile_->Header().version;
  uint32_t v = 0;
  // Without a VSFF file the version comes from bytes 24 to 27 of the kept container header, in the
  // machine's byte order. memcpy is used because the bytes need not be aligned for a uint32_t.
  std::memcpy(&v, containerHeader_.data() + 24, 4);
  return v;
}

int64_t CQxVsffFc::ContainerLength() const {
  if (vsffFile_) return static_cast<int64_t>(vsffFile_->Header().length);
  int64_t v = 0;
  // The length is the eight bytes at offset 8 of the same header, so it ends at byte 15, ahead of
  // the version at 24.
  std::memcpy(&v, containerHeader_.data() + 8, 8);
  return v;
}

int16_t CQxVsffFc::ESTModeOf(const BaseGen& gen, const BasePlay& play) const {
  // -1 stands for "no mode" and remains when either validity test below fails on a recording that
  // is not Vq.
  int16_t mode = -1;
  if (gen.IsESTMode() && play.IsESTModeValid()) mode = play.GetESTMode() ? 1 : 0;
  // Comes last so that a Vq recording's own code replaces whatever the general test gave,
  // including its 0 or 1.
  if (IsVqSeries()) mode = play.GetESTModeVq();
  return mode;
}

const char* CQxVsffFc::RecMethodText(const BasePlay& play) const {
  const int16_t c = play.GetRecMethod();
  // T3 knows code 0 alone; other codes give an empty text. Jo and Z8 recordings match none of
  // these tests and reach the empty text at the end.
  if (IsT3Series()) return c == 0 ? "NORMAL" : "";
  if (IsQxSeries()) return CodeText(kRecMethodQx, c);
  if (IsVqSeries()) return CodeText(kRecMethodVq, c);
  return "";
}

const char* CQxVsffFc::ExposureTimmingText(const BaseGen& gen, const BasePlay& play) const {
  const int32_t a = play.GetExposureTimming();
  // Qx recordings choose by device which stored value is read as well as which table names it. On
  // the Qxj8 and Qxj9 devices code 1 of GetExposureTimming reads "LEGACY"; on other devices code 1
  // of GetExposureTimming2 reads "LEGACY2". Exchanging only the table or only the value would mix
  // the two codings.
  if (IsQxSeries()) {
    if (!gen.IsExposureTimming()) return "";
    if (gen.IsQxj8Device() || gen.IsQxj9Device()) return CodeText(kTimingQxj, a);
    return CodeText(kTimingQx, play.GetExposureTimming2());
  }
  if (IsVqSeries()) return CodeText(kTimingVq, play.ExposureTimmingCode());
  return "";
}

// Vq recordings pass even when the general section reports no AE support. get_AERate does not use
// this gate, so for such a recording the rate reads 0 while mode, level and area still give text.
bool CQxVsffFc::AEGate(const BaseGen& gen) const { return gen.IsAESupported() || IsVqSeries(); }

const char* CQxVsffFc::AEModeText(const BaseGen& gen, const BasePlay& play) const {
  // An empty text means that AE does not apply, which is distinct from "OFF".
  if (!AEGate(gen)) return "";
  // CheckModeFlags overrides the stored mode and forces "OFF", as it does in get_DresMode.
  // get_ImageTrigMode compares the resulting text with "ON", so a new wording in kOffOn must be
  // carried over there.
  const int code = play.CheckModeFlags() ? 0 : (play.GetAEMode() ? 1 : 0);
  return CodeText(kOffOn, code);
}

bool CQxVsffFc::HasCameraTimeType(const BaseGen& gen) const {
  if (!IsVqSeries()) return false;
  const uint32_t f = gen.GetDrpVersion();
  // The version limits are exclusive, and the device text is matched with its trailing space. The
  // version holds the major number above bit 16 and the minor in bits 8 to 15, as get_DrpVersion
  // prints it: 0x11703 prints 1.23 and fails, while 0x11704 also prints 1.23 and passes. The
  // printed version is therefore not enough to predict the result.
  return (gen.GetDeviceType() == "vq4 " && f > 0x10100) || (gen.IsVq2Device() && f > 0x11703) ||
         (gen.IsVq6Device() && f > 0x5A01);
}

// Serves BlockInfo with `info` true and BlockPlayRange with false. The first series that matches
// supplies the text: Vq from the file object, T3 and Z8 from the play section, and the rest from
// the common lists at the end.
std::string CQxVsffFc::BlockText(bool info) {
  const Sources s = OpenSources();
  // Keeps the low 16 bits of the frame time setting; get_BlockOffsetRange makes the same cut, so
  // these texts select their time form from the same value.
  const uint16_t kind = static_cast<uint16_t>(frameTime_);
  const uint32_t rate = s.fsz->GetFrameRate();
  const uint8_t unit = s.fsz->GetRateUnit();
  const uint16_t mode = s.gen->GetBlockMode();
  if (IsVqSeries()) return info ? vsffFile_->BlockInfoText(kind) : vsffFile_->BlockPlayRangeText(kind);
  if (IsT3Series()) {
    // A play section that is not a T3Play does not fail here; control goes on to the tests below.
    if (const auto* t3 = dynamic_cast<const T3Play*>(s.play))
      return info ? t3->BlockInfoText(GetFrameTimeTable(), rate, kind)
                  : t3->BlockPlayRangeText(GetFrameTimeTable(), rate, kind);
  }
  // Z8 ignores `info`, so BlockInfo and BlockPlayRange read the same. It also passes 0 in place of
  // `kind`, so the frame time setting has no effect on this text.
  if (IsZ8Series()) return s.play->BlockOffsetRangeText(s.gen, s.fsz, rate, unit, mode, 0);
  const BaseETime* etime = GetExposureTable();
  const int32_t offset = GetTriggerOffset();
  // The finer lists exist for Qx recordings only, and only at accuracy 1. The play list variant
  // belongs to QxPlay, hence the cast; if it fails, the ordinary play list below is used.
  if (timeAccuracy_ == 1 && IsQxSeries()) {
    if (info) return s.play->BlockRecordListText2(s.gen, s.fsz, etime, rate, unit, mode, kind, offset);
    if (const auto* qx = dynamic_cast<const QxPlay*>(s.play))
      return qx->BlockPlayListText2(s.gen, s.fsz, etime, rate, unit, mode, kind, offset);
  }
  return info ? s.play->BlockRecordListText(s.gen, s.fsz, etime, rate, unit, mode, kind, offset)
              : s.play->BlockPlayListText(s.gen, s.fsz, etime, rate, unit, mode, kind, offset);
}

// ------------------------------------------------------------ members with their own bodies

HRESULT CQxVsffFc::get_NumFrames(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BasePlay& play = *OpenSources().play;
    // Summed in 64 bits because many blocks, or one with damaged bounds, could pass the int32_t
    // range before the final clamp.
    int64_t total = 0;
    // Both ends of a block count: -50 to 49 is 49 + 50 + 1 = 100 frames, and two such blocks give
    // 200. A recording without play blocks gives 0.
    for (int32_t i = 0; i < play.GetNumPlayBlocks(); ++i)
      total += int64_t(play.GetBlockEnd(i)) - play.GetBlockBegin(i) + 1;
    *pVal = ClampToInt32(total);
    return S_OK;
  });
}

namespace {
// width x 65536 + height, turned with the sensor.
int32_t PackedSize(int32_t w, int32_t h, int16_t sensorAngle) {
  // Only the exact angles 90 and 270 exchange the sides; other values, 0 and 180 among them, keep
  // the recorded order.
  if (sensorAngle == 90 || sensorAngle == 270) std::swap(w, h);
  // 1024 x 768 gives 67109632, and turned by 90 degrees 50332672. The unsigned arithmetic lets a
  // width of 32768 or more reach the sign bit without signed overflow; clients should split the
  // result as unsigned. The height has to stay below 65536, or it would carry into the width.
  return static_cast<int32_t>(static_cast<uint32_t>(w) * 65536u + static_cast<uint32_t>(h));
}
}  // namespace

// The size comes from the recording but the angle from the converter, so the answer can change
// while the same recording stays open. get_DispPixcels follows the same path with the display
// size.
HRESULT CQxVsffFc::get_FramePixcels(int32_t* pVal) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BaseFsz& fsz = *OpenSources().fsz;
    *pVal = PackedSize(fsz.GetWidth(), fsz.GetHeight(), fc.sensorAngle);
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_DispPixcels(int32_t* pVal) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BaseFsz& fsz = *OpenSources().fsz;
    *pVal = PackedSize(fsz.GetDispWidth(), fsz.GetDispHeight(), fc.sensorAngle);
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_ShutterSpeed(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const Sources s = OpenSources();
    // For Jo recordings the stored code is itself the answer, except for -2, which sends the read
    // to the table. The table is used only if both sections have their Jo types; otherwise -2 is
    // returned as it stands.
    if (IsJoSeries()) {
      const int32_t code = s.play->GetShutterCode();
      const auto* jo = dynamic_cast<const JoPlay*>(s.play);
      const auto* table = dynamic_cast<const JoFsz*>(s.fsz);
      // Code -2: the shutter time stands in the frame-size record's table.
      *pVal = code == -2 && jo && table ? table->GetShutterSpeed(jo->GetShutterIndex()) : code;
      return S_OK;
    }
    *pVal = s.play->GetShutterSpeed();
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_AutoExposure(int16_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const Sources s = OpenSources();
    // S_OK alone does not tell a caller that a value was written: for Jo recordings the variable
    // keeps its earlier content. Other recordings always write, with -1 where there is no
    // extension record.
    if (IsJoSeries()) {
      zen::qxfc::MarkOutLeftUnset();  // Jo recordings leave the argument as passed
      return S_OK;
    }
    *pVal = s.gen->HasExtRecord() ? s.play->GetAutoExposure() : int16_t(-1);
    return S_OK;
  });
}

// The argument is not looked at, so a null pointer is no error here, unlike in the other reads.
HRESULT CQxVsffFc::get_Space1(BSTR*) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    zen::qxfc::MarkOutLeftUnset();  // a reserved member: the caller's text stays
    return S_OK;
  });
}

HRESULT CQxVsffFc::put_TriggerFrame(int32_t newVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    // Magazines are Jo recordings; raw image files have no conditions to rewrite.
    if (IsJoSeries() || !vsffFile_) Throw(100, "Not support operation.", __LINE__);
    // Jo has been refused above, so what is neither T3, Vq nor Z8 is Qx, in agreement with
    // IsQxSeries.
    const TriggerSeries series = IsT3Series()   ? TriggerSeries::T3
                                 : IsVqSeries() ? TriggerSeries::Vq
                                 : IsZ8Series() ? TriggerSeries::Z8
                                                : TriggerSeries::Qx;
    // Works on a copy, so the test for an empty move and the call below concern the same move even
    // if another thread installs a new one in between.
    const TriggerMove move = CurrentTriggerMove();
    if (!move) Throw(100, "Not support operation.", __LINE__);
    move(*vsffFile_, series, currentBlock_, newVal);
    // Has to follow the move, which sets the file's current frame. If the move throws, this line
    // and the next are not reached, and the converter keeps its frame number and loaded picture.
    currentFrame_ = vsffFile_->GetCurrentFrame();
    // The picture must show the frame the current number names.
    frameLoaded_ = false;
    return S_OK;
  });
}

}  // namespace qxfc_impl
