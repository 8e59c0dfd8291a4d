// Frame times, time stamps and auto-exposure records: which section formatter
// is called with what, and what a client gets when the datum is absent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QxVsffFc.h"
#include "members_support.h"
#include "timestamp_status.h"
#include "object/FrameTimeStamp.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "zen/base/trace.h"
#include "zen/calendar/calendar.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {
// Answers a client's calls about when frames were taken. The members check the block, let the play
// section or exposure table supply the datum, and fill the caller's pointers, with empty text, 0
// or -1 standing for an absent one. Stamp status takes two steps: TimeStampStatus finds the record
// and corrects its status word, then TimeStampStatusCode packs that word for the client.
// GetTimeStampData and SetTimeStampData move raw records and do their own thread and open checks
// instead of running inside WithConverter.
std::vector<uint8_t> Copy(std::span<const uint8_t> s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// The word is stored high byte first: bytes 0x01 0x10 give 0x0110, which is bits 8 and 4. A record
// too short to hold it reads as 0.
uint16_t StatusWord(const std::vector<uint8_t>& r) { return r.size() >= 14 ? uint16_t(r[12] << 8 | r[13]) : 0; }
}  // namespace

// Bits 6 and 7 are inverted, so a status word of 0 gives 48, not 0. With mode set, word 0x0114 and
// nibble 3, the code is 2 + 4 + 16 + 32 + 64 = 118.
int TimeStampStatusCode(bool mode, uint16_t status, int nibble) {
  auto bit = [&](int n) { return (status >> n) & 1; };
  int code = 0;
  // Code 2 needs bit 2 set and a nibble of at most 6; a clear bit 2 or a larger nibble gives 1.
  // Without the mode the code stays 0.
  if (mode) code = !bit(2) ? 1 : nibble <= 6 ? 2 : 1;
  code |= bit(4) << 2;
  code |= bit(5) << 3;
  code |= (bit(6) ^ 1) << 4;
  code |= (bit(7) ^ 1) << 5;
  code |= bit(8) << 6;
  return code;
}

// A true result also means that GetPlay() is not null, which TimeStampStatus relies on when it
// dereferences the play section.
bool CQxVsffFc::ClientBlockValid(int32_t block) const {
  // Client block numbers index the block tables: outside the play blocks,
  // or the file's block index, a block has no data.
  const BasePlay* play = GetPlay();
  if (play == nullptr || block < 0 || block >= play->GetNumPlayBlocks()) return false;
  return !vsffFile_ || static_cast<std::size_t>(block) < vsffFile_->GetBlockCount();
}

// In trigger mode 4 the client counts frames from the block's record start: with a start of 500,
// client frame 20 is frame 520 of the file. The sum is unsigned so that an overflow wraps instead
// of being undefined.
int32_t CQxVsffFc::ClientFrame(int32_t block, int32_t frame) const {
  const BasePlay* play = GetPlay();
  if (play && play->IsTriggerMode4())
    return static_cast<int32_t>(static_cast<uint32_t>(frame) + static_cast<uint32_t>(play->GetRecordStart(block)));
  return frame;
}

HRESULT CQxVsffFc::get_RecordedTime(BSTR* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const Sources s = OpenSources();
    // A recording with a single block is read at block 0, whatever the current block is.
    const int32_t block = s.play->IsMultiBlock() ? currentBlock_ : 0;
    const uint32_t rate = s.fsz->GetFrameRate();
    const uint8_t unit = s.fsz->GetRateUnit();
    const uint16_t mode = s.gen->GetBlockMode();
    // A saved trigger play takes the place of the current play section. The text is then formed
    // with a trigger offset of 0; only the current section is given GetTriggerOffset().
    const BasePlay* saved = GetTriggerPlay();
    const BasePlay& from = saved ? *saved : *s.play;
    std::string text;
    if (IsQxSeries())
      text = from.RecordedTimeTextEx(s.gen, s.fsz, GetExposureTable(), block, rate, unit, mode, 0,
                                     saved ? 0 : GetTriggerOffset());
    else
      text = from.RecordedTimeText(s.gen, s.fsz, block, rate, unit, mode, 0);
    *pVal = AnsiBstr(text);
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetFrameTime(int16_t nBlock, int32_t nFrame, BSTR* pStTime, BSTR* pMdlTime, BSTR* pEndTime) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    const Sources s = OpenSources();
    std::string start, middle, end;
    // Only a T3Play section fills the texts. In any other case all three stay empty and the call
    // still succeeds.
    if (s.gen->HasExtRecord() && ClientBlockValid(nBlock)) {
      if (const auto* t3 = dynamic_cast<const T3Play*>(s.play))
        t3->FrameTimeTexts(GetFrameTimeTable(), nBlock, nFrame, s.fsz->GetFrameRate(),
                           static_cast<uint16_t>(frameTime_), start, middle, end);
    }
    // Each output is optional, so a client may pass null for the times it does not want.
    if (pStTime) *pStTime = AnsiBstr(start);
    if (pMdlTime) *pMdlTime = AnsiBstr(middle);
    if (pEndTime) *pEndTime = AnsiBstr(end);
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetFrameTime2(int16_t nBlk, int32_t nFrame, BSTR* pFTime, int32_t* pShutNum,
                                 int32_t* pShutDenom) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    const Sources s = OpenSources();
    // -1 for both parts of the shutter fraction tells the client that there is none; the
    // formatters below overwrite them.
    int32_t num = -1, den = -1;
    auto answer = [&] {
      if (pShutNum) *pShutNum = num;
      if (pShutDenom) *pShutDenom = den;
    };
    if (!(IsQxSeries() || IsVqSeries()) || !ClientBlockValid(nBlk)) {
      answer();  // the time text stays as the caller passed it
      return S_OK;
    }
    const int32_t offset = GetTriggerOffset(nBlk);
    const uint16_t kind = static_cast<uint16_t>(frameTime_);
    std::string text;
    if (IsVqSeries()) {
      // Only this branch translates the client's frame number; the other one passes nFrame on as
      // it came.
      const int32_t f = ClientFrame(nBlk, nFrame);
      const BasePlay* saved = GetTriggerPlay();
      std::vector<uint8_t> stamp;
      if (vsffFile_->HasTimeStamps() != 0) stamp = Copy(vsffFile_->GetTimeStamp(nBlk, f));
      // A record shorter than kMinSize is passed as null. The pointer looks into stamp, which
      // therefore has to live until the formatter returns.
      const uint8_t* record = stamp.size() >= FrameTimeStamp::kMinSize ? stamp.data() : nullptr;
      text = s.play->FrameTimeStampText(nBlk, f, offset, s.gen, s.fsz, kind, &num, &den, saved ? saved : s.play,
                                        record);
    } else {
      text = timeAccuracy_ == 1
                 ? s.play->FrameTimeText2(nBlk, nFrame, offset, s.gen, s.fsz, GetExposureTable(), kind, &num, &den)
                 : s.play->FrameTimeText(nBlk, nFrame, offset, s.gen, s.fsz, GetExposureTable(), kind, &num, &den);
      // In this mode a time counts only if the recording has stamps and the frame lies in the
      // block's play range. Otherwise the placeholder replaces the text, while num and den keep
      // what the formatter set.
      if (s.play->GetESTModeVq() > 0 &&
          (vsffFile_->HasTimeStamps() == 0 || nFrame < s.play->GetPlayBegin(nBlk) || nFrame > s.play->GetPlayEnd(nBlk)))
        text = "__.__.__.______";
    }
    if (zen::TraceEnabled()) {
      char head[96];
      std::snprintf(head, sizeof head, "CQxVsffFc::GetFrameTime2() nBlk=%d, nFrame=%ld, [", int(nBlk), long(nFrame));
      zen::Trace(std::string(head) + text + "]\n");
    }
    // This comes after the formatting because the lambda reads num and den when it is called.
    answer();
    if (pFTime) *pFTime = AnsiBstr(text);
    return S_OK;
  });
}

// The other members test this before they dereference the exposure table, which may be null.
bool CQxVsffFc::HasAERecords() const {
  const BaseGen* gen = GetGen();
  return gen && gen->IsAESupported() && GetExposureTable() != nullptr;
}

HRESULT CQxVsffFc::get_NumAECRecords(int16_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    if (!HasAERecords()) {
      *pVal = -1;
      return S_FALSE;
    }
    *pVal = static_cast<int16_t>(GetExposureTable()->GetRecordCount());
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetAERecord(int16_t nAECIdx, int32_t* pBegFrm, int32_t* pEndFrm, int32_t* pShtNum,
                               int32_t* pShtDenom) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    // The defaults describe an empty range, 0 to -1, with no shutter. They go out with S_FALSE
    // when there is no such record, and with S_OK when the index is below the count but GetRecord
    // yields nothing.
    int32_t first = 0, last = -1, num = -1, den = -1;
    HRESULT hr = S_FALSE;
    if (HasAERecords() && nAECIdx < GetExposureTable()->GetRecordCount()) {
      hr = S_OK;
      int32_t f = 0, l = 0, n = 0, d = 0;
      if (GetExposureTable()->GetRecord(nAECIdx, f, l, n, d)) {
        // Records count from the trigger frame's origin, so both ends move by the offset of block
        // 0: with an offset of -100, a record of 100 to 250 becomes 0 to 150. Unsigned sums let
        // the negative offset wrap correctly.
        const uint32_t shift = static_cast<uint32_t>(GetTriggerOffset(0));
        first = static_cast<int32_t>(shift + static_cast<uint32_t>(f));
        last = static_cast<int32_t>(shift + static_cast<uint32_t>(l));
        num = n;
        den = d;
      }
    }
    if (pBegFrm) *pBegFrm = first;
    if (pEndFrm) *pEndFrm = last;
    if (pShtNum) *pShtNum = num;
    if (pShtDenom) *pShtDenom = den;
    return hr;
  });
}

HRESULT CQxVsffFc::get_Flags_TimeStamp(int16_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    *pVal = vsffFile_ ? static_cast<int16_t>(vsffFile_->HasTimeStamps()) : int16_t(0);
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_VsffStatus(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    *pVal = vsffFile_ && !IsJoSeries() && GetTriggerPlay() ? 1 : 0;
    return S_OK;
  });
}

int CQxVsffFc::TimeStampStatus(int32_t block, int32_t& frame, uint16_t& status) {
  std::vector<uint8_t> record;
  return TimeStampStatus(block, frame, status, record);
}

// Returns 0 when record and status are filled and -1 when the frame has no usable stamp. The
// caller's frame is changed to the file's numbering, even if a later test then fails.
int CQxVsffFc::TimeStampStatus(int32_t block, int32_t& frame, uint16_t& status, std::vector<uint8_t>& record) {
  status = 0;
  if (!IsVqSeries() || !ClientBlockValid(block)) return -1;
  const BasePlay& play = *GetPlay();
  frame = ClientFrame(block, frame);
  QxIVSFF& file = *vsffFile_;
  if (file.HasTimeStamps() == 0) return -1;
  const Range<int32_t>& range = file.GetBlockIndex(block).PlayRange();
  if (range.IsEmpty() || frame < range.First() || frame > range.Last()) return -1;
  // Only the last frame of the range can lack a successor here; for earlier frames the next stamp
  // is taken to exist.
  const bool nextMissing = frame >= range.Last() && !file.HasWrittenStamp(block, frame + 1);
  record = Copy(file.GetTimeStamp(block, frame));
  if (record.size() < FrameTimeStamp::kMinSize) return -1;
  status = StatusWord(record);

  const double rate = GetFszRecord()->GetFrameRate();
  // Bit 8 is corrected only for exposure timing 1 and rates between 0 and 1000, both ends
  // excluded. Otherwise the word goes back as stored.
  if (play.GetExposureTimming() != 1 || !(rate < 1000) || !(rate > 0)) return 0;
  const FrameTimeStamp stamp(record);
  const FrameTimeStamp::MinSecMsUs own = stamp.GetMinSecMsUs();
  // GetDateTime is given the year from outside, so it comes from the block's start time; for a
  // section other than VqPlay it stays 0.
  int32_t year = 0;
  if (const auto* vq = dynamic_cast<const VqPlay*>(&play)) year = vq->GetBlockStartTime(block).year;
  bool ok = true;
  uint16_t ms = own.millisecond, us = own.microsecond;
  try {
    FrameTimeStamp::DateTime when;
    stamp.GetDateTime(year, when);
    ms = when.millisecond;
    us = when.microsecond;
  } catch (const zen::DateError& e) {
    if (e.status() != zen::DateError::kFail) throw;
    ok = false;  // a year the calendar does not hold: the stamp's own time
  }
  const Range<uint64_t> window = FrameTimeStamp::GetPeriodRange(ms, us, rate);
  // Compares only the part below one second, in microseconds: 12 ms and 345 us count as 12345. A
  // time exactly on either edge of the window is outside.
  auto inside = [&](const FrameTimeStamp::MinSecMsUs& t) {
    const uint64_t v = uint64_t(t.millisecond) * 1000 + t.microsecond;
    return window.First() < v && v < window.Last();
  };
  constexpr uint16_t kBit8 = 0x100;
  if (status & kBit8) {
    if (inside(own)) {
      // A stamp whose date could not be formed loses the bit even though its own time fits the
      // window.
      if (!ok) status &= ~kBit8;
    } else {
      if (!nextMissing) file.ReadTimeStamp(block, frame + 1);
      status &= ~kBit8;
    }
  } else if (!nextMissing) {
    // The mark may sit on the following stamp although its time belongs to this frame. If the next
    // record has bit 8 and its time falls in this frame's window, this frame takes the bit.
    const std::vector<uint8_t> next = Copy(file.ReadTimeStamp(block, frame + 1));
    if (next.size() >= FrameTimeStamp::kMinSize && (StatusWord(next) & kBit8)) {
      if (inside(FrameTimeStamp(next).GetMinSecMsUs())) status |= kBit8;
      else status &= ~kBit8;
    }
  }
  return 0;
}

HRESULT CQxVsffFc::GetTimeStampStatus(int16_t nBlk, int32_t nFrame, int16_t* pnStatus) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pnStatus == nullptr) return E_POINTER;
    *pnStatus = 0;
    // TimeStampStatus rewrites the frame number, so it works on a local variable.
    int32_t frame = nFrame;
    uint16_t s = 0;
    // The frame's record as the status read it: stamps do not change while
    // the file is open, and a second read would cost a second file access.
    std::vector<uint8_t> record;
    // A frame without a stamp is no error: the client gets S_OK and a status of 0.
    if (TimeStampStatus(nBlk, frame, s, record) != 0) return S_OK;
    const bool mode = GetPlay()->GetTimeStampStatus() != 0;
    if (record.size() < FrameTimeStamp::kMinSize) return S_OK;
    const int code = TimeStampStatusCode(mode, s, record[23] & 0x0F);
    *pnStatus = static_cast<int16_t>(code);
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetTimeStampData(int16_t nBlock, int32_t nFrame, int16_t* pBufLen, int32_t* pTimeStamp) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pBufLen == nullptr) return E_POINTER;
  if (!open_ || !vsffFile_ || vsffFile_->HasTimeStamps() == 0 || !ClientBlockValid(nBlock)) {
    *pBufLen = 0;
    return S_OK;
  }
  const uint32_t size = vsffFile_->GetTimeStampSize();
  // A null buffer asks for the record size, so a client can call once for the length and again for
  // the data. The answer is capped to fit the 16-bit length.
  if (pTimeStamp == nullptr) {
    *pBufLen = static_cast<int16_t>(std::min<uint32_t>(size, INT16_MAX));
    return S_OK;
  }
  const std::vector<uint8_t> record = Copy(vsffFile_->ReadTimeStamp(nBlock, ClientFrame(nBlock, nFrame)));
  // Never more than one record, whatever the caller's buffer claims.
  const std::size_t n = record.empty() ? 0 : std::min<std::size_t>(std::max<int16_t>(*pBufLen, 0), record.size());
  // Lengths are in bytes although the buffer is typed int32_t. With room for 20 bytes and a record
  // of 28, 20 are copied and reported; a negative length counts as 0.
  if (n) std::memcpy(pTimeStamp, record.data(), n);
  *pBufLen = static_cast<int16_t>(n);
  return S_OK;
}

HRESULT CQxVsffFc::SetTimeStampData(int16_t nBlock, int32_t nFrame, int16_t nBufLen, int32_t* pTimeStamp) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  // Without an open recording that carries stamps, nothing is written and the call still succeeds.
  if (!open_ || !vsffFile_ || vsffFile_->HasTimeStamps() == 0) return S_OK;
  // A refused record is reported: the client believes it stored.
  if (!ClientBlockValid(nBlock) ||
      vsffFile_->WriteTimeStamp(nBlock, ClientFrame(nBlock, nFrame), static_cast<uint32_t>(nBufLen),
                                reinterpret_cast<const uint8_t*>(pTimeStamp)) == 0)
    Throw(215, "time stamp not stored.", __LINE__);
  return S_OK;
}

}  // namespace qxfc_impl
