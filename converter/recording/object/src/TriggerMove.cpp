// Trigger-frame moves of a VSFF recording and the normalisation of
// trigger-mode-4 ranges. A move is computed from the saved conditions (PLY0)
// on copies of the live objects; the copies are taken over only after PLAY
// has been written into the file, so a failed save leaves the recording as
// it was, in memory and on disk.
#include <algorithm>
#include <functional>

#include <unistd.h>

#include "object/QxIVSFF.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "vsff/EditJournal.h"
#include "zen/base/lasterror.h"

namespace {
const char kMoveSource[] = "VsffLap";
const char kNoSavedConditionsText[] =
    "the recording has no PLY0 section (the recording conditions as recorded), so its trigger cannot be moved";
constexpr int32_t kMoveLineQx = 825, kMoveLineT3 = 774, kMoveLineVq = 867, kMoveLineZ8 = 916;

int32_t SubWrapped(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
int32_t AddWrapped(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }

[[noreturn]] void WriteError(const std::string& why) {
  throw kzvException(7, "VSFF write error " + why, zen::GetLastError(), "VSFF", 390);
}
}  // namespace

bool QxIVSFF::SetTriggerFrameQx(int32_t block, int32_t shift) {
  return MoveTrigger(MoveKind::Qx, block, shift, kMoveLineQx);
}
bool QxIVSFF::SetTriggerFrameT3(int32_t block, int32_t shift) {
  return MoveTrigger(MoveKind::T3, block, shift, kMoveLineT3);
}
bool QxIVSFF::SetTriggerFrameVq(int32_t block, int32_t shift) {
  return MoveTrigger(MoveKind::Vq, block, shift, kMoveLineVq);
}
bool QxIVSFF::SetTriggerFrameZ8(int32_t block, int32_t shift) {
  return MoveTrigger(MoveKind::Z8, block, shift, kMoveLineZ8);
}

int32_t QxIVSFF::GetTriggerShift(int32_t block) const {
  if (!play_ || !ply0_) return 0;
  return SubWrapped(play_->GetRecordStart(block), ply0_->GetRecordStart(block));
}

namespace {
// A copy of the live conditions of type P, and the step that later copies
// the moved record back into the live object: the converter keeps pointers
// to it, so it must stay the same object.
template <class P>
std::unique_ptr<P> CopyOf(const BasePlay& live) {
  return std::make_unique<P>(static_cast<const P&>(live));
}
template <class P>
std::function<void()> AssignBack(BasePlay& live, const P& moved) {
  return [&live, &moved] { static_cast<P&>(live) = moved; };
}
}  // namespace

bool QxIVSFF::MoveTrigger(MoveKind kind, int32_t block, int32_t shift, int32_t line) {
  // An empty message would leave the user with a bare code: say what is missing.
  if (!ply0_) throw kzvException(100, kNoSavedConditionsText, zen::GetLastError(), kMoveSource, line);
  const bool kindFits = [&] {
    switch (kind) {
      case MoveKind::Qx: return dynamic_cast<QxPlay*>(play_.get()) && dynamic_cast<QxPlay*>(ply0_.get());
      case MoveKind::T3: return dynamic_cast<T3Play*>(play_.get()) && dynamic_cast<T3Play*>(ply0_.get());
      case MoveKind::Vq: return dynamic_cast<VqPlay*>(play_.get()) && dynamic_cast<VqPlay*>(ply0_.get());
      case MoveKind::Z8: return dynamic_cast<z8Play*>(play_.get()) && dynamic_cast<z8Play*>(ply0_.get());
    }
    return false;
  }();
  if (!kindFits) throw kzvException(100, "Not support operation.", zen::GetLastError(), kMoveSource, line);
  if (block < 0 || block >= BasePlay::kMaxBlocks) ReadError(1243);

  const int32_t d = GetTriggerShift(block);
  const uint8_t unit = fsz_->GetRateUnit();
  const uint32_t rate = fsz_->GetFrameRate();

  std::unique_ptr<BasePlay> moved;
  std::function<void()> takeOver;
  switch (kind) {
    case MoveKind::Qx: {
      auto m = CopyOf<QxPlay>(*play_);
      m->RestoreBlockEntry(block, static_cast<QxPlay&>(*ply0_).StartTimeBytes(block), d, unit);
      m->ShiftBlock(block, rate, shift, unit);
      m->ShiftFollowingBlocks(SubWrapped(shift, d));
      takeOver = AssignBack(*play_, *m);
      moved = std::move(m);
      break;
    }
    case MoveKind::T3: {
      auto m = CopyOf<T3Play>(*play_);
      m->RestoreBlockEntry(block, static_cast<T3Play&>(*ply0_).StartTimeBytes(block), d, unit);
      m->ShiftBlockEx(block, rate, shift, unit, gen_->HasExtRecord() ? 1000 : 840);
      m->ShiftFollowingBlocks(SubWrapped(shift, d));
      takeOver = AssignBack(*play_, *m);
      moved = std::move(m);
      break;
    }
    case MoveKind::Vq: {
      auto m = CopyOf<VqPlay>(*play_);
      m->ShiftBlockTo(block, static_cast<VqPlay&>(*ply0_).StartTimeBytes(block), d);
      m->ShiftBlock(block, rate, shift, unit);
      m->ShiftFollowingBlocks(SubWrapped(shift, d));
      takeOver = AssignBack(*play_, *m);
      moved = std::move(m);
      break;
    }
    case MoveKind::Z8: {
      auto m = CopyOf<z8Play>(*play_);
      m->RestoreBlockEntry(block, static_cast<z8Play&>(*ply0_).StartTimeBytes(), d, unit);
      m->ShiftBlock(block, rate, shift, unit);
      takeOver = AssignBack(*play_, *m);
      moved = std::move(m);
      break;
    }
  }

  // Everything that can fail is computed before the file is touched.
  std::vector<BlockIndex> index = ::BuildBlockIndex(*moved, frameDataOffset_, frameLength_);
  std::unique_ptr<T3FTime> table;
  if (kind == MoveKind::T3 && hasFtim_ && ftime_) {
    // The table is mapped and dated again from the moved conditions, as an
    // open of the edited file maps it, so that a frame keeps one time.
    std::vector<uint8_t> copy = ftimPayload_;
    table = std::make_unique<T3FTime>(copy.data(), copy.size());
    table->SetBlocks(*moved);
    table->SetAttribute(ftime_->GetAttribute());
    table->SetTriggerOffset(shift);
    table->FillDates(0);
  }
  const int32_t current = AddWrapped(SubWrapped(currentFrame_, d), shift);

  SavePlay(*moved);

  takeOver();
  index_ = std::move(index);
  currentFrame_ = current;
  if (table) {
    if (auto* live = dynamic_cast<T3FTime*>(ftime_.get())) *live = std::move(*table);
  }
  return true;
}

void QxIVSFF::SavePlay(const BasePlay& moved) {
  const uint32_t tag = VsffTag("PLAY");
  const VsffSection before = FindSection(tag);
  const uint64_t size = FileSize();
  if (before.offset > size || before.length > size - before.offset)
    throw kzvException(8, "failed in reading the section data", 0, "VSFF", 190);
  // The trailing header block is rewritten where the file has one: at its
  // end, past every section. A file shorter than its header says (a
  // recording cut short) has none there, and writing one would stretch it
  // to the declared length.
  const VsffHeader& h = Header();
  uint64_t sectionsEnd = h.headLength;
  for (const VsffSection& s : Directory())
    sectionsEnd = std::max<uint64_t>(sectionsEnd, s.offset + s.length);
  const bool hasTrailer =
      h.length == size && h.length >= h.headLength && h.length - h.headLength >= sectionsEnd;
  const uint64_t trailer = hasTrailer ? h.length - h.headLength : 0;

  std::vector<uint8_t> stored(before.length);
  if (ReadSectionData(before, stored.data()) != before.length)
    throw kzvException(8, "failed in reading the section data", 0, "VSFF", 190);
  // Only the bytes the move changed are written: everything else stays as
  // stored, also where the object reads defaults for zero fields.
  std::vector<uint8_t> payload = stored;
  const auto now = play_->Record();
  const auto next = moved.Record();
  const std::size_t n = std::min({payload.size(), now.size(), next.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (next[i] != now[i]) payload[i] = next[i];

  // The header block, the payload and the trailing block change in three
  // writes; the bytes they replace go to an undo journal first, so that a
  // kill or a power cut between them leaves a file the next open restores
  // instead of one whose header CRC no longer matches its payload.
  std::vector<JournalRange> undo;
  undo.push_back({0, ReadBytesAt(0, h.headLength)});
  undo.push_back({before.offset, stored});
  if (hasTrailer) undo.push_back({trailer, ReadBytesAt(trailer, h.headLength)});
  if (!WriteEditJournal(path_, size, undo)) WriteError("(cannot store the undo journal)");

  VsffSection rec = before;
  rec.crc = 0;  // computed again over the changed payload
  SetSection(rec, payload);
  bool ok = false;
  try {
    ok = WriteHeader(0, 0, true) != 0 && WriteSectionData(rec, payload.data()) == rec.length;
    if (ok && hasTrailer) ok = WriteHeader(trailer, 0, true) != 0;
    ok = ok && ::fsync(kzvWfile::Fd()) == 0;
  } catch (...) {
    ok = false;
  }
  if (ok) {
    // Once the edit is flushed the journal has done its work; one that
    // cannot be removed would undo the edit at the next open.
    if (!RemoveEditJournal(path_)) {
      FindSection(tag) = before;
      WriteError("(cannot remove the undo journal)");
    }
    return;
  }
  // Put back what was written so far, so that the next open with the CRC
  // check reads the recording as it was; the journal goes only once that is
  // flushed, else the next open finishes the undo.
  FindSection(tag) = before;
  bool restored = true;
  try {
    for (const JournalRange& r : undo) restored = restored && WriteBytesAt(r.offset, r.bytes);
    restored = restored && ::fsync(kzvWfile::Fd()) == 0;
  } catch (...) {
    restored = false;
  }
  if (restored) RemoveEditJournal(path_);
  WriteError("");
}

std::vector<uint8_t> QxIVSFF::ReadBytesAt(uint64_t offset, uint32_t n) {
  std::vector<uint8_t> b(n);
  try {
    kzvRfile::Seek(int64_t(offset), FILE_BEGIN);
    if (kzvRfile::Read(b.data(), n) == n) return b;
  } catch (const kzvRfile::XSeek&) {
  } catch (const kzvRfile::XRead&) {
  }
  throw kzvException(8, "failed in reading the section data", 0, "VSFF", 190);
}

bool QxIVSFF::WriteBytesAt(uint64_t offset, const std::vector<uint8_t>& b) {
  try {
    kzvWfile::Seek(int64_t(offset), FILE_BEGIN);
    return kzvWfile::Write(b.data(), b.size()) == b.size();
  } catch (const kzvWfile::XSeek&) {
  } catch (const kzvWfile::XWrite&) {
  }
  return false;
}

bool QxIVSFF::NormalizeRange(int32_t& firstBlock, int32_t& firstFrame, int32_t& lastBlock,
                             int32_t& lastFrame) const {
  if (!loaded_ || !play_->IsTriggerMode4()) return true;
  int32_t bb = firstBlock, fb = firstFrame, be = lastBlock, fe = lastFrame;
  if (!ResolveFramePosition(bb, fb)) AdvanceToPlayRange(bb, fb);
  if (!ResolveFramePosition(be, fe)) RetreatToPlayRange(be, fe);
  if (bb > be || (bb == be && fb > fe)) return false;
  firstBlock = bb;
  firstFrame = fb;
  lastBlock = be;
  lastFrame = fe;
  return true;
}
