/*
 * Builds a new VSFF file from a frame range of an open recording or of a magazine scene.
 * CopyBlocks feeds the source's sections one by one through AdoptSection, which cuts, doubles or
 * passes them on, then PrepareFrames counts the frames. CopyScene makes its sections from the
 * scene's records instead. Both paths meet in LayOutFrames, which writes the leading header and
 * the sections and builds index_, and WriteFrame uses that index to place frames. The order is
 * fixed: range fields, sections, layout, frames, padding, trailing header, Commit.
 */
#include "writer/QxIVSFFW.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "magazine/DataMagazine.h"
#include "sections/FTime.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/SectionRecord.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "zen/base/byteorder.h"
#include "zen/base/lasterror.h"

namespace {
const char kLapWriterSource[] = "VsffLap";
constexpr uint32_t kTagFram = SectionTag("FRAM");
constexpr uint32_t kTagPlay = SectionTag("PLAY");
constexpr uint32_t kTagPly0 = SectionTag("PLY0");
constexpr uint32_t kTagFszp = SectionTag("FSZP");
constexpr uint32_t kTagFsz0 = SectionTag("FSZ0");
constexpr uint32_t kTagDspp = SectionTag("DSPP");
constexpr uint32_t kTagDfct = SectionTag("DFCT");
constexpr uint32_t kTagFtim = SectionTag("FTIM");

// A conditions object of the source's own class over a payload: the open
// chose the class from the file's series, and the copy reads it the same way.
std::unique_ptr<BasePlay> PlayLike(const BasePlay& like, const std::vector<uint8_t>& p) {
  std::unique_ptr<BasePlay> out;
  // The first cast that succeeds decides the class, so a class derived from another one in this
  // chain has to be tested before its base.
  if (dynamic_cast<const T3Play*>(&like)) out = std::make_unique<T3Play>(p.data(), p.size());
  else if (dynamic_cast<const QxPlay*>(&like)) out = std::make_unique<QxPlay>(p.data(), p.size());
  else if (dynamic_cast<const VqPlay*>(&like)) out = std::make_unique<VqPlay>(p.data(), p.size());
  else if (dynamic_cast<const z8Play*>(&like)) out = std::make_unique<z8Play>(p.data(), p.size());
  else if (dynamic_cast<const Vd6Play*>(&like)) out = std::make_unique<Vd6Play>(p.data(), p.size());
  else if (dynamic_cast<const JoPlay*>(&like)) out = std::make_unique<JoPlay>(p.data(), p.size());
  else throw kzvException(100, "Not support operation.", zen::GetLastError(), kLapWriterSource, 2700);
  // The constructors get the payload bytes alone, so the attribute and the device tag are carried
  // over separately.
  out->SetAttribute(like.GetAttribute());
  out->SetDeviceTag(like.GetDeviceTag());
  return out;
}

// Writes into payload the bytes in which `changed` differs from `stored`:
// fields the objects read with defaults keep their stored bytes.
void TakeChanges(std::vector<uint8_t>& payload, std::span<const uint8_t> stored,
                 std::span<const uint8_t> changed) {
  // The shortest of the three bounds the loop, and payload bytes past it stay as recorded. With
  // stored 05 and changed 07 the payload takes 07; where both are 05 the payload byte is left
  // alone, even if it differs from them.
  const std::size_t n = std::min({payload.size(), stored.size(), changed.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (changed[i] != stored[i]) payload[i] = changed[i];
}

// The defect section as the object holds it: its header, with the points
// placed right after it, then the point pairs.
std::vector<uint8_t> DefectPayload(const BaseDefect& d) {
  const auto* s = dynamic_cast<const SeriesDefect*>(&d);
  // Three points give the header size plus 12 bytes; a negative count is taken as none. If the
  // object is no SeriesDefect, the header stays zero but for the offset stored below.
  std::vector<uint8_t> out(BaseDefect::kHeaderSize + 4 * std::size_t(std::max(d.GetCount(), 0)));
  if (s) std::copy(s->Header().begin(), s->Header().end(), out.begin());
  // Overrides the offset in the copied header, since the points are stored directly behind the
  // header here, wherever the source had them.
  zen::store_be16(out.data() + 62, uint16_t(BaseDefect::kHeaderSize));
  d.StorePoints(out.data() + BaseDefect::kHeaderSize);
  return out;
}
}  // namespace

std::vector<uint32_t> SplitFrameData(uint64_t frameBytes, uint32_t frameLength) {
  std::vector<uint32_t> out;
  if (frameBytes == 0) return out;
  if (frameBytes <= 0xFFFFFFFFull) return {uint32_t(frameBytes)};
  // With frames of 1280 bytes the chunk is 3355443 frames, or 4294967040 bytes, so 5000000000
  // bytes become entries of 4294967040 and 705032960 and no frame straddles two entries. A frame
  // length of 0 would divide by zero, hence the plain 32-bit limit.
  const uint64_t chunk = frameLength ? 0xFFFFFFFFull / frameLength * frameLength : 0xFFFFFFFFull;
  while (frameBytes > 0) {
    const uint64_t n = std::min(frameBytes, chunk);
    out.push_back(uint32_t(n));
    frameBytes -= n;
  }
  return out;
}

QxIVSFFW::QxIVSFFW(const std::string& path) : IVSFFW(path) {}
QxIVSFFW::~QxIVSFFW() = default;

std::size_t QxIVSFFW::CopyFrames(QxIVSFF& source, int32_t firstFrame, int32_t lastFrame) {
  // Takes both ends in block 0, so the frame numbers are those of that block.
  return CopyBlocks(source, 0, firstFrame, 0, lastFrame);
}

std::size_t QxIVSFFW::CopyBlocks(QxIVSFF& source, int32_t bb, int32_t fb, int32_t be,
                                 int32_t lf) {
  // The rename at the end would otherwise replace the recording being read.
  std::error_code ec;
  // The error_code form returns false when a path cannot be resolved, so a target that does not
  // exist yet passes without an exception.
  if (std::filesystem::equivalent(TargetPath(), source.GetPath(), ec))
    throw kzvException(1, "can't open " + TargetPath() + ": it is the recording being copied",
                       zen::GetLastError(), "VSFF", 522);
  // Checked before the casts below, which would turn block 65536 into block 0.
  if (bb < INT16_MIN || bb > INT16_MAX || be < INT16_MIN || be > INT16_MAX)
    throw Range<int16_t>::illegal{};
  // The temporary is built for its check alone: it throws when be lies before bb.
  Range<int16_t>(int16_t(bb), int16_t(be));
  // AdoptSection, PrepareFrames and LayOutFrames read the range from these fields, so they are set
  // before the first section is adopted.
  firstBlock_ = int16_t(bb);
  lastBlock_ = int16_t(be);
  firstFrame_ = fb;
  lastFrame_ = lf;

  const VsffHeader& sh = source.Header();
  VsffHeader& h = Header();
  h.version = sh.version;
  std::memcpy(h.word32, sh.word32, 2);
  h.timeStampFlags = sh.timeStampFlags;
  h.timeStampInterleave = sh.timeStampInterleave;
  h.converterParam = sh.converterParam;

  const uint64_t fileSize = source.FileSize();
  for (const VsffSection& s : source.Directory()) {
    // The source's frame entries describe its full data; LayOutFrames makes new ones for the
    // range.
    if (s.tag == kTagFram) continue;
    // A payload that runs past the end of the file is copied as far as the
    // file holds it; a length beyond the whole file is no section at all.
    if (s.length > fileSize)
      throw kzvException(8, "failed in reading the section data", 0, "VSFF", 190);
    // Zero-filled at full length, so a section cut off by the end of the file keeps its size: of
    // 0x200 bytes starting 0x100 before the end, 0x100 are read and the rest stay zero.
    std::vector<uint8_t> payload(s.length, 0);
    if (s.offset < fileSize) {
      VsffSection part = s;
      part.length = uint32_t(std::min<uint64_t>(s.length, fileSize - s.offset));
      source.ReadSectionData(part, payload.data());
    }
    AdoptSection(source, s.tag, s.crc, s.attribute, std::move(payload));
  }
  // Catches sources in which no section triggered the defects, such as one without DSPP.
  // AdoptDefects itself decides whether there is anything to add.
  if (!defectsWritten_) AdoptDefects(source);
  if (!play_) throw kzvException(6, "not found tag.", zen::GetLastError(), "VSFF", 434);
  frameAttribute_ = source.GetFrameDataAttribute();

  PrepareFrames(source, sh.PackingCode());

  const BaseDefect* defect = source.GetDefect();
  // Marking is for points added since the source was opened; an unmodified defect list leaves the
  // frames as recorded.
  const bool mark = marker_ && defect && defect->IsModified() && !source.IsJoSeries() &&
                    !defect->GetPoints().empty();
  // A frame longer than the whole source cannot be read: refuse it before
  // its buffer is made. The buffer is filled by every read before use.
  if (uint64_t(frameLength_) > source.FileSize()) {
    zen::SetLastError(zen::kErrorReadFault);
    throw kzvException(3, "", zen::kErrorReadFault, kLapWriterSource, 1413);
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[frameLength_]);
  uint8_t* const frame = buffer.get();
  for (int32_t i = bb; i <= be; ++i) {
    const Range<int32_t> r = source.GetPlay()->GetBlockRange(i);
    // The limits fb and lf apply to the outer blocks alone. For blocks 1 to 3 with fb 5 and lf 2,
    // block 1 runs from frame 5 to its last, block 2 is copied whole, and block 3 runs from its
    // first frame to 2.
    const int32_t first = i == bb ? fb : r.First();
    const int32_t last = i == be ? lf : r.Last();
    // A 64-bit counter, because a 32-bit one would overflow after a last frame of INT32_MAX.
    for (int64_t f = first; f <= last; ++f) {
      source.ReadFrameCopy(i, int32_t(f), frame);
      if (mark) marker_->Mark(frame, frameLength_, defect->GetPoints());
      WriteFrame(i, int32_t(f), frame);
    }
  }
  const uint64_t end = frameDataStart_ + frameBytes_;
  // Fills up to the next multiple of 256, from where the last WriteFrame left the file position.
  // An end of 0x1480 needs 128 zeros; the outer remainder turns 256 into 0 when the end is already
  // aligned.
  WriteZeros((256 - end % 256) % 256);
  const std::size_t written = WriteHeader(end + (256 - end % 256) % 256, sh.PackingCode(), false);
  // Must stay last: an exception from a step above skips it, and the target name is then not
  // taken.
  Commit();
  return written;
}

void QxIVSFFW::AdoptSection(QxIVSFF& source, uint32_t tag, uint32_t crc, uint32_t attribute,
                            std::vector<uint8_t>&& payload) {
  // Taken before the payload is moved away. Below, a section passed on unchanged keeps its
  // recorded CRC, while one altered or created here goes in with CRC 0 and a last argument of
  // true, as the old CRC would not match new bytes.
  const uint32_t length = uint32_t(payload.size());
  if (tag == kTagPlay) {
    const BasePlay& like = *source.GetPlay();
    std::vector<uint8_t> recorded = payload;
    // Two objects read the same payload: play_ gets the cut range, while ply0_ stays as recorded
    // and serves TakeChanges as the baseline. The difference between them is just what the setters
    // below changed.
    play_ = PlayLike(like, payload);
    ply0_ = PlayLike(like, payload);
    const bool z8 = dynamic_cast<const z8Play*>(&like) != nullptr;
    const bool vq = dynamic_cast<const VqPlay*>(&like) != nullptr;
    const bool jo = dynamic_cast<const JoPlay*>(&like) != nullptr;
    const bool perBlock =
        !jo && !z8 && (play_->IsMultiBlock() || (vq && play_->IsTriggerMode4()));
    // Without per-block conditions -1 stands in for the block number at both ends.
    const int32_t b0 = perBlock ? firstBlock_ : -1, b1 = perBlock ? lastBlock_ : -1;
    play_->SetBlockBegin(b0, firstFrame_);
    play_->SetBlockEnd(b1, lastFrame_);
    // For the other classes the play range is set later, in PrepareFrames. By then this payload
    // has been handed over, so that change reaches the block index but not the PLAY section.
    if (vq || z8) {
      play_->SetPlayBegin(b0, firstFrame_);
      play_->SetPlayEnd(b1, lastFrame_);
    }
    TakeChanges(payload, ply0_->Record(), play_->Record());
    SetSection(tag, 0, length, 0, attribute, std::move(payload), true);
    SetSection(kTagPly0, 0, length, 0, attribute, std::move(recorded), true);
    // Z8 keeps its defects right after the saved conditions.
    if (z8) AdoptDefects(source);
    return;
  }
  if (tag == kTagFszp) {
    std::vector<uint8_t> recorded = payload;
    SetSection(tag, 0, length, crc, attribute, std::move(payload), false);
    // The frame size goes in twice with the same bytes, as FSZP and as the saved FSZ0.
    SetSection(kTagFsz0, 0, length, 0, attribute, std::move(recorded), true);
    return;
  }
  if (tag == kTagFtim && !source.IsJoSeries()) {
    // Cut against the source's conditions, not play_, so it does not matter whether PLAY came
    // earlier in the directory. A Jo source's FTIM skips this branch and is copied unchanged.
    auto table = T3FTime::Cut(payload, *source.GetPlay(), firstBlock_, firstFrame_, lastBlock_,
                              lastFrame_);
    // The entry's length follows the cut table, but is held to the bytes the payload really has.
    const uint32_t cut = uint32_t(std::min<uint64_t>(table->GetSize(), payload.size()));
    ftime_ = std::move(table);
    SetSection(tag, 0, cut, 0, attribute, std::move(payload), true);
    return;
  }
  if (tag == kTagDfct) {
    const BaseDefect* d = source.GetDefect();
    // A modified list is rebuilt from the object; an unmodified one falls through and is copied
    // with its CRC. The flag is set either way, so that AdoptDefects adds no second section.
    if (d && d->IsModified()) {
      defectsWritten_ = true;
      std::vector<uint8_t> own = DefectPayload(*d);
      const uint32_t n = uint32_t(own.size());
      SetSection(tag, 0, n, 0, attribute, std::move(own), true);
      return;
    }
    defectsWritten_ = true;
  }
  SetSection(tag, 0, length, crc, attribute, std::move(payload), false);
  if (tag == kTagDspp && !source.IsZ8Series()) AdoptDefects(source);
}

void QxIVSFFW::AdoptDefects(QxIVSFF& source) {
  if (defectsWritten_) return;
  // A recording without a defect section whose object took points gets one,
  // so that its copy's converter repairs the points the marking zeroes.
  const BaseDefect* d = source.GetDefect();
  if (!d || !d->IsModified() || source.IsJoSeries()) return;
  for (const VsffSection& s : source.Directory())
    if (s.tag == kTagDfct) return;  // comes later in the directory
  defectsWritten_ = true;
  std::vector<uint8_t> own = DefectPayload(*d);
  const uint32_t n = uint32_t(own.size());
  // The new section has no source entry to take an attribute from, so it borrows that of the first
  // one.
  const uint32_t attribute = source.Directory().empty() ? 0 : source.Directory().front().attribute;
  SetSection(kTagDfct, 0, n, 0, attribute, std::move(own), true);
}

void QxIVSFFW::PrepareFrames(QxIVSFF& source, uint16_t headerField) {
  BasePlay& p = *play_;
  // Unlike the test in AdoptSection, this one accepts trigger mode 4 for whatever class play_ has.
  const bool perBlock = p.IsMultiBlock() || p.IsTriggerMode4();
  const int32_t b0 = perBlock ? firstBlock_ : -1, b1 = perBlock ? lastBlock_ : -1;
  p.SetBlockBegin(b0, firstFrame_);
  p.SetBlockEnd(b1, lastFrame_);
  p.SetPlayBegin(b0, firstFrame_);
  p.SetPlayEnd(b1, lastFrame_);

  // The source's frame length: the frames are read with it.
  frameLength_ = source.GetFrameLength();
  uint64_t n = 0;
  for (int32_t i = firstBlock_; i <= lastBlock_; ++i) {
    const Range<int32_t> r = source.GetPlay()->GetBlockRange(i);
    const int32_t first = i == firstBlock_ ? firstFrame_ : r.First();
    const int32_t last = i == lastBlock_ ? lastFrame_ : r.Last();
    // An inner block left empty adds nothing; an end before its start is no
    // range at all.
    if (i != firstBlock_ && i != lastBlock_ && r.IsEmpty()) continue;
    if (int64_t(last) < int64_t(first)) throw Range<int32_t>::illegal{};
    // If blocks 1 to 3 each hold frames 0 to 9, fb 5 and lf 2 give 5 + 10 + 3 = 18. The 64-bit
    // arithmetic keeps a full 32-bit range from overflowing.
    n += uint64_t(int64_t(last) - first + 1);
  }
  if (n == 0 || frameLength_ == 0) throw Range<int32_t>::illegal{};
  // More frame bytes than the whole source holds cannot be read: refuse the
  // range before its directory is built (a damaged table can name billions
  // of frames).
  if (n > source.FileSize() / frameLength_) {
    zen::SetLastError(zen::kErrorReadFault);
    throw kzvException(3, "", zen::kErrorReadFault, kLapWriterSource, 1413);
  }
  LayOutFrames(n, headerField);
}

void QxIVSFFW::LayOutFrames(uint64_t n, uint16_t headerField) {
  BasePlay& p = *play_;
  frameBytes_ = n * frameLength_;

  uint64_t s = 0;
  // Sums the sections before the FRAM entries are set, since frame lengths must not count here. A
  // sum of 0x1234 rounds up to 0x1300, leaving a pad of 0xCC.
  for (const VsffEntry& e : Entries()) s += uint64_t(e.gap) + e.length;
  const uint64_t h = (s + 255) / 256 * 256;
  const uint32_t pad = uint32_t(h - s);
  bool firstChunk = true;
  for (uint32_t len : SplitFrameData(frameBytes_, frameLength_)) {
    // The first entry carries the pad as its gap. The payload is empty because WriteFrame streams
    // the data later.
    SetSection(kTagFram, firstChunk ? pad : 0, len, 0, frameAttribute_, {}, false);
    firstChunk = false;
  }
  // Its return value is the header's length, on which the section and frame positions depend, so
  // nothing else can be placed before it.
  const std::size_t hl = WriteHeader(0, headerField, true);
  frameDataStart_ = hl + h;
  index_ = BuildBlockIndex(p, frameDataStart_, frameLength_);

  try {
    kzvWfile::Seek(int64_t(hl), FILE_BEGIN);
  } catch (const kzvWfile::XSeek&) {
    throw kzvException(2, "VSFF seek error ", zen::GetLastError(), "VSFF", 802);
  }
  // Loops over a copy of the list, so that the loop does not depend on what WriteSection does to
  // the entries.
  for (const VsffEntry& e : std::vector<VsffEntry>(Entries())) {
    if (e.tag == kTagFram) continue;
    if (WriteSection(e.tag, true) != std::size_t(e.gap) + e.length && e.length != 0) WriteFailed(808);
  }
  // This is the first FRAM entry's gap, which the loop skipped; the frame data starts right behind
  // it.
  WriteZeros(pad);
}

void QxIVSFFW::WriteZeros(uint64_t count) {
  static const std::vector<uint8_t> zeros(4096, 0);
  try {
    // Writes at the current position in pieces of up to 4096 bytes: 5000 zeros go out as 4096 and
    // 904. A count of 0 writes nothing.
    while (count > 0) {
      const std::size_t n = std::size_t(std::min<uint64_t>(count, zeros.size()));
      kzvWfile::Write(zeros.data(), n);
      count -= n;
    }
  } catch (const kzvWfile::XWrite&) {
    WriteFailed(808);
  }
}

void QxIVSFFW::WriteFrame(int32_t block, int32_t frame, const uint8_t* data) {
  // The negative test comes before the cast, which would make a huge index of it. A frame outside
  // the cut range is refused before the file is touched.
  if (block < 0 || std::size_t(block) >= index_.size() || !index_[std::size_t(block)].Holds(frame))
    throw kzvException(215, "WriteFrame range error.", zen::GetLastError(), kLapWriterSource, 2846);
  const BlockIndex& b = index_[std::size_t(block)];
  // Frame 13 of a block whose range starts at 10 lies three frame lengths past the block's offset.
  // The 64-bit product allows for data beyond 4 GiB.
  const uint64_t pos = b.DataOffset() + uint64_t(int64_t(frame) - b.PlayRange().First()) * frameLength_;
  try {
    kzvWfile::Seek(int64_t(pos), FILE_BEGIN);
    kzvWfile::Write(data, frameLength_);
  } catch (const kzvWfile::XSeek&) {
    throw kzvException(2, "VSFF seek error ", zen::GetLastError(), "VSFF", 802);
  } catch (const kzvWfile::XWrite&) {
    WriteFailed(808);
  }
  lastWritten_ = frame;
}

namespace {

// A record zero-padded to `size` rounded up to 16 bytes.
std::vector<uint8_t> Padded(std::span<const uint8_t> record, std::size_t size) {
  // A size of 100 gives 112 bytes. A shorter record leaves zeros behind it, a longer one is cut.
  std::vector<uint8_t> out((size + 15) / 16 * 16, 0);
  std::copy_n(record.begin(), std::min(record.size(), out.size()), out.begin());
  return out;
}

[[noreturn]] void SceneWriteError() {
  throw kzvException(7, "VSFF write error ", zen::GetLastError(), "VSFF", 808);
}

}  // namespace

std::size_t QxIVSFFW::CopyScene(DataMagazine& magazine, int scene, int32_t ff, int32_t lf) {
  // The cast gives null for a scene of another class, and that is tested first, before the records
  // are asked for.
  auto* d = dynamic_cast<JoObject*>(magazine.GetScene(scene));
  const bool dav7 = magazine.IsDav7Scene(scene);
  if (!d || !(dav7 || magazine.IsJoScene(scene)) || !d->GeneralRecord() || !d->ConditionsRecord() ||
      !d->FrameSizeRecord()) {
    SceneWriteError();
  }
  std::error_code ec;
  if (std::filesystem::equivalent(TargetPath(), magazine.Path(), ec))
    throw kzvException(1, "can't open " + TargetPath() + ": it is the recording being copied",
                       zen::GetLastError(), "VSFF", 522);
  Range<int32_t>(ff, lf);
  firstBlock_ = lastBlock_ = 0;
  firstFrame_ = ff;
  lastFrame_ = lf;
  constexpr uint32_t kAttr = kAttrJo;

  // The section objects take the records in their stored byte order.
  magazine.ToggleSceneByteOrder(d);
  const JoGen gen = JoGen::FromScene(d->GeneralRecord(), JoObject::kGeneralSize);
  const JoPlay recorded = JoPlay::FromScene(d->ConditionsRecord(), JoObject::kConditionsSize);
  const JoFsz fsz = JoFsz::FromScene(d->FrameSizeRecord(), JoObject::kFrameSizeSize);
  magazine.ToggleSceneByteOrder(d);

  std::vector<uint8_t> genp = Padded(gen.Record(), gen.GetSize());
  const uint32_t genLength = uint32_t(genp.size());
  SetSection(SectionTag("GENP"), 0, genLength, 0, kAttr, std::move(genp), true);

  std::vector<uint8_t> ply0 = Padded(recorded.Record(), recorded.GetSize());
  const uint32_t playLength = uint32_t(ply0.size());
  // Built over the recorded bytes, which then go unchanged into PLY0; the range set below shows up
  // in PLAY alone.
  play_ = std::make_unique<JoPlay>(ply0.data(), ply0.size());
  play_->SetAttribute(kAttr);
  play_->SetBlockBegin(-1, ff);
  play_->SetBlockEnd(-1, lf);
  // playLength is already a multiple of 16, so PLAY comes out exactly as long as PLY0.
  std::vector<uint8_t> playp = Padded(play_->Record(), playLength);
  SetSection(kTagPlay, 0, playLength, 0, kAttr, std::move(playp), true);
  SetSection(kTagPly0, 0, playLength, 0, kAttr, std::move(ply0), true);

  // The frame size sections take the length of the conditions section; the record is zero-padded
  // or cut to it.
  std::vector<uint8_t> fszp(playLength, 0);
  std::copy_n(fsz.Record().begin(), std::min<std::size_t>(fsz.Record().size(), fszp.size()), fszp.begin());
  std::vector<uint8_t> fsz0 = fszp;
  SetSection(kTagFszp, 0, playLength, 0, kAttr, std::move(fszp), true);
  SetSection(kTagFsz0, 0, playLength, 0, kAttr, std::move(fsz0), true);
  frameLength_ = fsz.GetFrameLength();

  JoFpn fpn = JoFpn::ForScene();
  if (const IMGObject* img = d->FpnImage(); img && img->Data()) {
    fpn.SetData(int16_t(img->Width()), int16_t(img->Height()), img->Data(), std::size_t(img->ByteSize()));
  }
  std::vector<uint8_t> fpnp(fpn.Record().begin(), fpn.Record().end());
  // Fixes the header part at kRecordSize, so that the plane data starts there. A scene without an
  // image gets this part alone.
  fpnp.resize(JoFpn::kRecordSize, 0);
  // The plane as the section object holds it: never more than the scene gave.
  if (const uint8_t* data = fpn.GetData()) fpnp.insert(fpnp.end(), data, data + fpn.GetHeldDataBytes());
  const uint32_t fpnLength = uint32_t(fpnp.size());
  SetSection(SectionTag("FPNP"), 0, fpnLength, 0, kAttr, std::move(fpnp), true);
  frameAttribute_ = kAttr;

  // The frames must exist in the scene before the file is laid out for them.
  const int32_t begin = d->BeginFrame();
  const int32_t end = [&] {
    int32_t e = 0;
    // The scene's last frame number is read from byte 192 of the conditions; memcpy avoids an
    // unaligned access.
    std::memcpy(&e, d->ConditionsRecord() + 192, 4);
    return e;
  }();
  // WriteFrame takes frameLength_ bytes from the scene's image, so a scene with shorter frames is
  // refused along with a range outside its frames.
  if (frameLength_ == 0 || uint32_t(d->FrameLength()) < frameLength_ || ff < begin || lf > end) SceneWriteError();
  LayOutFrames(uint64_t(int64_t(lf) - ff + 1), 0);
  for (int64_t f = ff; f <= lf; ++f) {
    const int r = dav7 ? magazine.ReadDav7Frame(scene, int32_t(f), d) : magazine.ReadJoFrame(scene, int32_t(f), d);
    if (r != 0 || !d->FrameImage() || !d->FrameImage()->Data()) SceneWriteError();
    // Block 0 matches firstBlock_ and lastBlock_ above. A failed read has already thrown, so
    // Commit is not reached with a frame missing.
    WriteFrame(0, int32_t(f), d->FrameImage()->Data());
  }
  const uint64_t endPos = frameDataStart_ + frameBytes_;
  WriteZeros((256 - endPos % 256) % 256);
  const std::size_t written = WriteHeader(endPos + (256 - endPos % 256) % 256, 0, false);
  Commit();
  return written;
}
