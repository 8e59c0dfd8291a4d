/*
 * Opens a sectioned camera recording and serves its frames, time stamps and summary texts. The
 * section attribute words pick one of five loaders, run under RunLoader, which cleans up after a
 * failure. Each loader builds its section objects and calls FinishLoad, which settles the block
 * ranges and builds the block index. Frame and stamp reads turn a block and frame into a file
 * position through that index. The frame buffer, the extraction buffer and stamp_ are shared, so
 * what one read returns lasts only until the next.
 */
#include "object/QxIVSFF.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "object/FrameTimeStamp.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "zen/base/lasterror.h"
#include "zen/calendar/calendar.h"
#include "zen/base/trace.h"

namespace {
const char kLapSource[] = "VsffLap";

// A required section is missing or the geometry cannot be used: the loader
// gives up and the open reports that the object could not be created, with
// this reason beside it.
struct LoadRefused {
  std::string why;
};

std::string HalfLineWhy(const BaseFsz& f) {
  return "a frame window of " + std::to_string(f.GetHeight()) +
         " lines is shorter than the 240 lines a half-line frame converts";
}

constexpr int32_t kLineQx = 347, kLineT3 = 493, kLineJo = 580, kLineVq = 675, kLineZ8 = 749;
constexpr uint32_t kAttrQxDefault = 0x00010000;
}  // namespace

QxIVSFF::QxIVSFF(const std::string& path, bool crcCheck, int accessMode)
    : IVSFF(path, crcCheck, accessMode), path_(path) {
  if (IsJoSeries()) RunLoader(&QxIVSFF::LoadJo, kLineJo);
  else if (IsT3Series()) RunLoader(&QxIVSFF::LoadT3, kLineT3);
  else if (IsVqSeries()) RunLoader(&QxIVSFF::LoadVq, kLineVq);
  else if (IsZ8Series()) RunLoader(&QxIVSFF::LoadZ8, kLineZ8);
  else RunLoader(&QxIVSFF::LoadQx, kLineQx);
  // This note is added after the loader has run, because RunLoader clears notes_ through
  // ReleaseSections before loading.
  if (!PendingJournal().empty())
    notes_.push_back("an interrupted edit waits in " + PendingJournal() +
                     " for an open with write permission; the recording is read as it was before that edit");
  frameBuffer_.reset(new uint8_t[frameLength_]);
  framePtr_ = frameBuffer_.get();
  // The stamp of every frame read lands in one buffer sized here, so frame
  // reads allocate nothing.
  if (HasTimeStamps() > 0) extracted_.assign(GetTimeStampSize(), 0);
}

QxIVSFF::~QxIVSFF() {
  ReleaseSections();
  written_.clear();
  index_.clear();
}

// Runs one loader from an emptied state. A refusal is thrown from inside a handler, so the
// handlers beside it do not catch it again, and the sections are released before it leaves.
void QxIVSFF::RunLoader(void (QxIVSFF::*loader)(), int32_t line) {
  const bool jo = loader == &QxIVSFF::LoadJo;
  auto refuse = [&](const std::string& why) {
    ReleaseSections();
    const int32_t lastError = zen::GetLastError();
    zen::Trace("VSFF recording refused: " + path_ + ": " + why + "\n");
    throw VsffRefused(VSFFException(209, "Can't create object QxIVSFF" + path_, lastError,
                                    kLapSource, line),
                      why, path_);
  };
  try {
    ReleaseSections();
    (this->*loader)();
  } catch (const VSFFException&) {
    ReleaseSections();
    throw;
  } catch (const kzvException& e) {
    // Only the Jo loader's kzvException becomes a refusal, with its message as the reason; from
    // the other loaders it goes on unchanged.
    if (jo) refuse(e.GetMessage());
    ReleaseSections();
    throw;
  } catch (const LoadRefused& r) {
    refuse(r.why);
  } catch (const std::exception& e) {
    refuse(e.what());
  } catch (...) {
    refuse("the section records do not describe a usable recording");
  }
}

// Drops what a loader built; with loaded_ false the frame reads stop early. index_ and written_
// stay: BuildBlockIndex clears the one before refilling it, and the destructor clears both.
void QxIVSFF::ReleaseSections() {
  gen_.reset();
  play_.reset();
  ply0_.reset();
  fsz_.reset();
  fpn_.reset();
  dsp_.reset();
  segm_.clear();
  brst_.clear();
  hasSegm_ = hasBrst_ = hasFtim_ = false;
  ftimPayload_.clear();
  ftime_.reset();
  defect_.reset();
  frameBuffer_.reset();
  framePtr_ = nullptr;
  rawStamps_.clear();
  etime_.reset();
  loaded_ = false;
  notes_.clear();
}

// One section with a word outside the list makes the answer false. An empty directory fits any
// list, so the constructor would take it for Jo, the series it tests first.
bool QxIVSFF::AllAttributes(std::initializer_list<uint32_t> words) const {
  for (const VsffSection& s : Directory())
    if (std::find(words.begin(), words.end(), s.attribute) == words.end()) return false;
  return true;
}
bool QxIVSFF::IsJoSeries() const { return AllAttributes({kAttrJo}); }
bool QxIVSFF::IsT3Series() const { return AllAttributes({kAttrT3}); }
// Either word, or a mix of the two, makes the series. LoadVq then asks IsVqFirstRevision, which
// accepts no mix, to decide where the DSP record comes from.
bool QxIVSFF::IsVqSeries() const { return AllAttributes({kAttrVq1, kAttrVq}); }
bool QxIVSFF::IsZ8Series() const { return AllAttributes({kAttrZ8}); }
bool QxIVSFF::IsVqFirstRevision() const { return AllAttributes({kAttrVq1}); }

const char* QxIVSFF::SeriesName() const {
  if (IsJoSeries()) return "jo";
  if (IsT3Series()) return "t3";
  if (IsVqSeries()) return "vq";
  if (IsZ8Series()) return "z8";
  return "qx";
}

// False means the tag is not in the directory, with buf empty and attribute 0. Loaders wrap the
// call in Require for a needed section and test the result for an optional one.
bool QxIVSFF::Read(const char* tag, std::vector<uint8_t>& buf, uint32_t& attribute) {
  buf.clear();
  attribute = 0;
  // A present section of length 0 still counts as present.
  const bool present = std::any_of(Directory().begin(), Directory().end(),
                                   [&](const VsffSection& s) { return s.tag == VsffTag(tag); });
  if (!present) return false;
  ReadSection(VsffTag(tag), buf, attribute, CrcCheck());
  return true;
}

void QxIVSFF::Require(bool present, const char* tag) {
  if (present) return;
  std::string why = std::string("the ") + tag + " section is missing";
  // Attribute words that agree on no series (a damaged section count moves
  // them) send the file to the default loader: say what they are.
  if (!IsJoSeries() && !IsT3Series() && !IsVqSeries() && !IsZ8Series() && !AllAttributes({kAttrQxDefault})) {
    why += "; the section attribute words after the directory of " + std::to_string(Directory().size()) +
           " sections (section count, VSFF header) are";
    char word[16];
    for (std::size_t i = 0; i < Directory().size(); ++i) {
      std::snprintf(word, sizeof word, "%s 0x%08X", i == 0 ? "" : ",", unsigned(Directory()[i].attribute));
      why += word;
    }
    why += ", which name no one camera series";
  }
  throw LoadRefused{why};
}

// Must run before FinishLoad: frameLength_ later sizes the frame buffer and is the divisor in
// TrimToFileSize, so 0 may not get through.
void QxIVSFF::TakeFrameSize() {
  const uint32_t length = fsz_->GetFrameLength();
  if (length == 0 || length > kMaxFrameLength)
    throw LoadRefused{"the frame length " + std::to_string(length) + " is not usable"};
  // A frame the whole file cannot hold is a damaged frame-size record: it is
  // refused before the frame buffer (or a converter's) is sized from it.
  const uint64_t fileSize = FileSize();
  // The largest uint64_t means the file size is unknown. The test is skipped then, and the loaders
  // that trim refuse the file later in TrimToFileSize.
  if (fileSize != std::numeric_limits<uint64_t>::max() && length > fileSize)
    throw LoadRefused{path_ + ": the frame length " + std::to_string(length) +
                      " is larger than the whole file (" + std::to_string(fileSize) + " bytes)"};
  if (fsz_->GetWidth() < 0 || fsz_->GetHeight() < 0)
    throw LoadRefused{"the frame size " + std::to_string(fsz_->GetWidth()) + " x " +
                      std::to_string(fsz_->GetHeight()) + " (frame-size section) is not usable"};
  frameLength_ = length;
}

// Last step shared by the loaders. The frame data offset must be known before trimming, and
// trimming must come before the index, which is built from the trimmed block ranges. loaded_ is
// set last, since the reads test it.
void QxIVSFF::FinishLoad(bool trim) {
  // A stored display size shows (part of) the frame: one larger than the
  // frame, or empty, is a damaged record, and the converters would size
  // their output from it. Half-line and Jo display sizes are computed from
  // the frame, not read.
  if (dynamic_cast<const PlainFsz*>(fsz_.get()) && !fsz_->IsHalfLineMode()) {
    const int32_t dw = fsz_->GetDispWidth(), dh = fsz_->GetDispHeight();
    if (dw < 1 || dh < 1 || dw > fsz_->GetWidth() || dh > fsz_->GetHeight())
      throw LoadRefused{"the display size " + std::to_string(dw) + " x " + std::to_string(dh) +
                        " (frame-size section) does not fit the " + std::to_string(fsz_->GetWidth()) + " x " +
                        std::to_string(fsz_->GetHeight()) + " frame"};
  }
  // Block counts outside 1 .. 16 are read as the nearest of the two; the
  // user is told which field said what.
  auto blockCountNote = [this](const char* field, const char* where, unsigned stored) {
    if (stored >= 1 && stored <= unsigned(BasePlay::kMaxBlocks)) return;
    const unsigned read = stored == 0 ? 1u : unsigned(BasePlay::kMaxBlocks);
    notes_.push_back(std::string("the PLAY section's ") + field + " " + std::to_string(stored) + " (" + where +
                     ") is read as " + std::to_string(read));
  };
  if (const auto* p = dynamic_cast<const QxLayoutPlay*>(play_.get())) {
    blockCountNote("block count", "word at 184", p->StoredNumBlocks());
    blockCountNote("play block count", "word at 186", p->StoredNumPlayBlocks());
  } else if (const auto* v = dynamic_cast<const VqPlay*>(play_.get())) {
    blockCountNote("block count", "byte at 168", v->StoredNumBlocks());
    blockCountNote("play block count", "byte at 169", v->StoredNumPlayBlocks());
  }
  // Counts the sections give beyond what their data hold: what is there is
  // read, and the user is told.
  if (const auto* d = dynamic_cast<const SeriesDefect*>(defect_.get());
      d && d->GetStoredCount() != uint32_t(d->GetCount()))
    notes_.push_back("the defect section gives " + std::to_string(d->GetStoredCount()) + " points; its data hold " +
                     std::to_string(d->GetCount()) + ", which are read");
  if (const auto* e = dynamic_cast<const CQxETime*>(etime_.get());
      e && e->GetStoredCount() != uint32_t(e->GetRecordCount()))
    notes_.push_back("the exposure section gives " + std::to_string(e->GetStoredCount()) + " records; its data hold " +
                     std::to_string(e->GetRecordCount()) + ", which are read");
  const VsffSection& fram = FindSection(VsffTag("FRAM"));
  frameDataOffset_ = fram.offset;
  frameDataAttribute_ = fram.attribute;
  if (trim) TrimToFileSize();
  BuildBlockIndex();
  loaded_ = true;
}

// GENP, PLAY, FSZP, FPNP and DSPP are needed; PLY0, SEGM, BRST, DFCT and ETIM may be absent. GENP
// has to come before the frame size is judged, because its device type decides on half-line mode.
void QxIVSFF::LoadQx() {
  std::vector<uint8_t> b;
  uint32_t a = 0;
  Require(Read("GENP", b, a), "GENP");
  gen_ = std::make_unique<QxGen>(b.data(), b.size());
  gen_->SetAttribute(a);
  Require(Read("PLAY", b, a), "PLAY");
  play_ = std::make_unique<QxPlay>(b.data(), b.size());
  play_->SetAttribute(a);
  if (Read("PLY0", b, a)) {
    ply0_ = std::make_unique<QxPlay>(b.data(), b.size());
    ply0_->SetAttribute(a);
  }
  Require(Read("FSZP", b, a), "FSZP");
  fsz_ = std::make_unique<QxFsz>(b.data(), b.size());
  fsz_->SetAttribute(a);
  TakeFrameSize();
  fsz_->SetPackingCode(Header().PackingCode());
  if (gen_->IsTovDevice()) {
    fsz_->SetHalfLineMode();
    if (!fsz_->HalfLineFits()) throw LoadRefused{HalfLineWhy(*fsz_)};
    // 240 lines at 10 bits a pixel: a width of 640 needs 192000 bytes after the first line's
    // offset. The sum is done in 64 bits so that a large stored width cannot wrap it.
    if (uint64_t(fsz_->GetFirstLineOffset()) + 240ull * uint64_t(fsz_->GetWidth()) * 10 / 8 >
        frameLength_)
      throw LoadRefused{"the frame length " + std::to_string(frameLength_) +
                        " cannot hold the 240 lines of a half-line frame"};
  }
  Require(Read("FPNP", b, a), "FPNP");
  fpn_ = std::make_unique<QxFpn>(b.data(), b.size());
  fpn_->SetAttribute(a);
  Require(Read("DSPP", b, a), "DSPP");
  dsp_ = std::make_unique<QxDsp>(b.data(), b.size());
  dsp_->SetAttribute(a);
  hasSegm_ = Read("SEGM", segm_, a);
  hasBrst_ = Read("BRST", brst_, a);
  if (Read("DFCT", b, a)) {
    defect_ = std::make_unique<QxDefect>(b.data(), b.size());
    defect_->SetAttribute(int32_t(a));
  } else {
    defect_ = std::make_unique<QxDefect>();
  }
  if (Read("ETIM", b, a)) {
    etime_ = std::make_unique<CQxETime>(b.data(), b.size());
    etime_->SetAttribute(int32_t(a));
  }
  FinishLoad(true);
}

// Unlike LoadQx, this accepts a recording without FPNP or DSPP and uses default records for them.
// The device type from GENP is handed to both play records, so GENP has to be read first.
void QxIVSFF::LoadT3() {
  std::vector<uint8_t> b;
  uint32_t a = 0;
  Require(Read("GENP", b, a), "GENP");
  gen_ = std::make_unique<T3Gen>(b.data(), b.size());
  gen_->SetAttribute(a);
  const std::string device = gen_->GetDeviceType();
  Require(Read("PLAY", b, a), "PLAY");
  play_ = std::make_unique<T3Play>(b.data(), b.size());
  play_->SetAttribute(a);
  play_->SetDeviceTag(device);
  if (Read("PLY0", b, a)) {
    ply0_ = std::make_unique<T3Play>(b.data(), b.size());
    ply0_->SetAttribute(a);
    ply0_->SetDeviceTag(device);
  }
  Require(Read("FSZP", b, a), "FSZP");
  fsz_ = std::make_unique<T3Fsz>(b.data(), b.size());
  fsz_->SetAttribute(a);
  TakeFrameSize();
  fsz_->SetPackingCode(Header().PackingCode());
  if (Read("FPNP", b, a)) {
    fpn_ = std::make_unique<T3Fpn>(b.data(), b.size());
    fpn_->SetAttribute(a);
  } else {
    fpn_ = std::make_unique<T3Fpn>(T3Fpn::Default());
  }
  if (Read("DSPP", b, a)) {
    dsp_ = std::make_unique<T3Dsp>(b.data(), b.size());
    dsp_->SetAttribute(a);
  } else {
    dsp_ = std::make_unique<T3Dsp>();
  }
  hasSegm_ = Read("SEGM", segm_, a);
  hasBrst_ = Read("BRST", brst_, a);
  if (Read("DFCT", b, a)) {
    defect_ = std::make_unique<T3Defect>(b.data(), b.size());
    defect_->SetAttribute(int32_t(a));
  } else {
    defect_ = std::make_unique<T3Defect>();
  }
  // The variable a now holds the FTIM attribute, which is used after FinishLoad; another Read in
  // between would overwrite it.
  hasFtim_ = Read("FTIM", ftimPayload_, a);
  FinishLoad(true);
  // The table takes its blocks from play_, so it is made after FinishLoad has cut their ranges to
  // the file.
  if (hasFtim_) {
    // A trigger date the calendar cannot use throws here, and the open fails.
    std::vector<uint8_t> copy = ftimPayload_;
    auto table = std::make_unique<T3FTime>(copy.data(), copy.size());
    table->SetBlocks(*play_);
    table->SetAttribute(static_cast<int32_t>(a));
    if (ply0_) {
      // The offset is the PLAY record start less the PLY0 one: -100 against -500 gives 400.
      // Subtracting as unsigned lets extreme values wrap instead of overflowing a signed type.
      const Range<int16_t> v = play_->GetValidBlockRange();
      for (int32_t b = v.First(); b <= v.Last(); ++b)
        table->SetTriggerOffset(static_cast<int32_t>(uint32_t(play_->GetRecordStart(b)) -
                                                     uint32_t(ply0_->GetRecordStart(b))));
    }
    try {
      table->FillDates(0);
    } catch (const zen::DateError& e) {
      // The stored trigger date (year word at 56, then month, day, hour,
      // minute and second bytes at 58, 59, 61, 62 and 63).
      const std::vector<uint8_t>& h = ftimPayload_;
      std::string date = "not stored";
      if (h.size() >= 64) {
        char text[96];
        std::snprintf(text, sizeof text, "year %u, month %u, day %u, %u:%02u:%02u", unsigned((h[56] << 8) | h[57]),
                      unsigned(h[58]), unsigned(h[59]), unsigned(h[61]), unsigned(h[62]), unsigned(h[63]));
        date = text;
      }
      throw LoadRefused{path_ + ": the FTIM section's trigger date (words 56-63: " + date +
                        ") is no calendar time (" + e.what() + ")"};
    }
    ftime_ = std::move(table);
  }
}

// No FSZP is read for this series: the frame size comes from the PLAY bytes from 1536 on. playData
// keeps those bytes while b is reused for PLY0 and FPNP.
void QxIVSFF::LoadVq() {
  std::vector<uint8_t> b, playData;
  uint32_t a = 0;
  Require(Read("GENP", b, a), "GENP");
  gen_ = std::make_unique<VqGen>(b.data(), b.size());
  gen_->SetAttribute(a);
  Require(Read("PLAY", playData, a), "PLAY");
  play_ = std::make_unique<VqPlay>(playData.data(), playData.size());
  play_->SetAttribute(a);
  play_->SetDeviceTag(gen_->GetDeviceType());
  if (Read("PLY0", b, a)) {
    ply0_ = std::make_unique<VqPlay>(b.data(), b.size());
    ply0_->SetAttribute(a);
  }
  // A PLAY section shorter than 1536 bytes leaves an empty frame-size record: at 1000 bytes, fszAt
  // is 1000 and the length 0, and the pointer stays within the buffer.
  const std::size_t fszAt = std::min<std::size_t>(1536, playData.size());
  fsz_ = std::make_unique<VqFsz>(playData.data() + fszAt, playData.size() - fszAt,
                                 gen_->IsVq6Device() || gen_->IsVq9Device());
  fsz_->SetAttribute(0xFFFFFFFFu);
  TakeFrameSize();
  fsz_->SetPackingCode(Header().PackingCode());
  Require(Read("FPNP", b, a), "FPNP");
  fpn_ = std::make_unique<VqFpn>(b.data(), b.size());
  fpn_->SetAttribute(a);
  if (IsVqFirstRevision()) {
    Require(Read("DSPP", b, a), "DSPP");
    dsp_ = std::make_unique<VqDsp>(b.data(), b.size());
    dsp_->SetAttribute(a);
  } else {
    dsp_ = std::make_unique<VqDsp>(VqDsp::FromPlay(playData.data(), playData.size()));
    dsp_->SetAttribute(play_->GetAttribute());
  }
  FinishLoad(true);
}

// PLY0 is needed here, and the frame-size record is given the whole PLAY section. fpn_ and dsp_
// are not built and stay null, so code that uses them has to test first.
void QxIVSFF::LoadZ8() {
  std::vector<uint8_t> b, playData;
  uint32_t a = 0;
  Require(Read("GENP", b, a), "GENP");
  gen_ = std::make_unique<z8Gen>(b.data(), b.size());
  gen_->SetAttribute(a);
  const std::string device = gen_->GetDeviceType();
  Require(Read("PLAY", playData, a), "PLAY");
  play_ = std::make_unique<z8Play>(playData.data(), playData.size());
  play_->SetAttribute(a);
  play_->SetDeviceTag(device);
  fsz_ = std::make_unique<z8Fsz>(playData.data(), playData.size());
  fsz_->SetAttribute(a);
  Require(Read("PLY0", b, a), "PLY0");
  ply0_ = std::make_unique<z8Play>(b.data(), b.size());
  ply0_->SetAttribute(a);
  ply0_->SetDeviceTag(device);
  TakeFrameSize();
  fsz_->SetPackingCode(Header().PackingCode());
  if (Read("DFCT", b, a)) {
    defect_ = std::make_unique<z8Defect>(b.data(), b.size());
    defect_->SetAttribute(int32_t(a));
  }
  FinishLoad(true);
}

void QxIVSFF::LoadJo() {
  std::vector<uint8_t> b;
  uint32_t a = 0;
  Require(Read("GENP", b, a), "GENP");
  auto gen = std::make_unique<JoGen>(b.data(), b.size());
  const bool jo = gen->IsJoTag();
  gen_ = std::move(gen);
  gen_->SetAttribute(a);
  Require(Read("PLAY", b, a), "PLAY");
  if (jo) play_ = std::make_unique<JoPlay>(b.data(), b.size());
  else play_ = std::make_unique<Vd6Play>(b.data(), b.size());
  play_->SetAttribute(a);
  Require(Read("FSZP", b, a), "FSZP");
  if (jo) fsz_ = std::make_unique<JoFsz>(b.data(), b.size());
  else fsz_ = std::make_unique<Vd6Fsz>(b.data(), b.size());
  fsz_->SetAttribute(a);
  TakeFrameSize();
  if (!fsz_->HalfLineFits()) throw LoadRefused{HalfLineWhy(*fsz_)};
  Require(Read("FPNP", b, a), "FPNP");
  fpn_ = std::make_unique<JoFpn>(b.data(), b.size());
  fpn_->SetAttribute(a);
  // Only the attribute is used: the DSP object is built without the section's bytes, and a missing
  // DSPP leaves a at 0.
  Read("DSPP", b, a);
  dsp_ = std::make_unique<JoDsp>();
  dsp_->SetAttribute(a);
  hasSegm_ = Read("SEGM", segm_, a);
  hasBrst_ = Read("BRST", brst_, a);
  // Block ranges are left as stored, so a frame the file does not hold shows up when it is read,
  // as an error from FrameReadError.
  FinishLoad(false);
}

// Cuts the play ranges to the whole frames present. With a frame length of 1000, 5500 bytes after
// the frame data offset and FRAM lengths of 8000, 5 frames are available; a PLAY total of 5 or
// less changes nothing.
void QxIVSFF::TrimToFileSize() {
  const uint64_t fileSize = FileSize();
  if (fileSize == std::numeric_limits<uint64_t>::max())
    throw LoadRefused{"the file size cannot be read"};
  uint64_t framBytes = 0;
  for (const VsffSection& s : Directory())
    if (s.tag == VsffTag("FRAM")) framBytes += s.length;
  // Frames are counted from the frame data itself: the alignment gap before
  // it holds none.
  uint64_t present = fileSize > frameDataOffset_ ? fileSize - frameDataOffset_ : 0;
  uint64_t available = std::min(present, framBytes) / frameLength_;

  BasePlay& p = *play_;
  const int32_t total = p.GetTotalFrames();
  if (available >= uint64_t(std::max(total, 0))) return;
  notes_.push_back("the PLAY section gives " + std::to_string(total) + " frames; the file holds " +
                   std::to_string(available) + " whole frames, which are read");
  if (p.IsMultiBlock()) {
    for (int32_t i = 0; i < p.GetNumPlayBlocks(); ++i) {
      // Ends are inclusive. Take blocks 0 to 9 and 0 to 9 with 15 frames available: the first uses
      // 10, the second is cut to end at 4, and available drops to 0 for the blocks after it.
      const int64_t n = int64_t(p.GetBlockEnd(i)) - p.GetBlockBegin(i) + 1;
      if (n >= 0 && uint64_t(n) <= available) {
        available -= uint64_t(n);
      } else if (available > 0) {
        p.SetBlockEnd(i, int32_t(p.GetBlockBegin(i) + int64_t(available) - 1));
        available = 0;
      } else if (i > 0) {
        // Re-setting the previous block's end empties this block and the
        // later ones while the earlier blocks keep their ranges.
        p.SetBlockEnd(i - 1, p.GetBlockEnd(i - 1));
        break;
      } else {
        p.SetBlockBegin(0, 0);
        p.SetBlockEnd(0, -1);
      }
    }
  } else if (available == 0) {
    p.SetBlockBegin(-1, 0);
    p.SetBlockEnd(-1, -1);
  } else {
    p.SetBlockEnd(-1, int32_t(p.GetBlockBegin(-1) + int64_t(available) - 1));
  }
}

// Blocks lie one after another in the frame data, counted by play range. From byte 4096 with
// 1000-byte frames, a block 0 to 9 is at 4096 and the next one at 14096. An empty block takes no
// room, so the one after it gets the same offset.
std::vector<BlockIndex> BuildBlockIndex(const BasePlay& p, uint64_t offset,
                                        uint32_t frameLength) {
  std::vector<BlockIndex> index;
  const int32_t count = p.IsMultiBlock() ? p.GetNumPlayBlocks() : 1;
  for (int32_t i = 0; i < count; ++i) {
    Range<int32_t> play = p.GetBlockRange(i);
    Range<int32_t> record(p.GetRecordStart(i), p.GetRecordEnd(i));
    index.emplace_back(offset, play, record);
    if (!play.IsEmpty())
      offset += uint64_t(int64_t(play.Last()) - play.First() + 1) * frameLength;
  }
  return index;
}

void QxIVSFF::BuildBlockIndex() {
  index_.clear();
  try {
    // The leading :: is needed, since inside the class the plain name finds this member and not
    // the free function.
    index_ = ::BuildBlockIndex(*play_, frameDataOffset_, frameLength_);
  } catch (const Range<int32_t>::illegal&) {
    // An empty block ends one frame before it begins; one that ends earlier
    // still has no frames to place.
    const int32_t count = play_->IsMultiBlock() ? play_->GetNumPlayBlocks() : 1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t b = play_->GetBlockBegin(i), e = play_->GetBlockEnd(i);
      if (int64_t(e) < int64_t(b) - 1)
        throw LoadRefused{"the PLAY section's block " + std::to_string(i) + " runs from frame " + std::to_string(b) +
                          " back to frame " + std::to_string(e)};
    }
    throw;
  }
}

const BlockIndex& QxIVSFF::GetBlockIndex(int32_t block) const {
  if (!ValidBlock(block)) ReadError(1243);
  return index_[std::size_t(block)];
}

// Callers use the block or position right after their test without checking again, so this has to
// keep throwing and may not return.
void QxIVSFF::ReadError(int32_t line) const {
  zen::SetLastError(zen::kErrorReadFault);
  throw kzvException(3, "", zen::kErrorReadFault, kLapSource, line);
}

void QxIVSFF::FrameReadError(int32_t line, int32_t block, int32_t frame, uint64_t pos) {
  zen::SetLastError(zen::kErrorReadFault);
  const uint64_t fileSize = FileSize();
  std::string why = path_ + ": frame " + std::to_string(frame) + " of block " + std::to_string(block) + " (" +
                    std::to_string(frameLength_) + " bytes at byte " + std::to_string(pos) + ") ";
  if (fileSize != std::numeric_limits<uint64_t>::max() && pos + frameLength_ > fileSize)
    why += "runs past the end of the file (" + std::to_string(fileSize) + " bytes)";
  else
    why += "cannot be read";
  why += "; the FRAM section's frame data begin at byte " + std::to_string(frameDataOffset_) + " (directory)";
  throw kzvException(3, why, zen::kErrorReadFault, kLapSource, line);
}

// Outside trigger mode 4 the block is left to the caller's check. In mode 4, block 0 also stands
// for any block: frame 250 with block 0 and play ranges 0 to 99 and 200 to 299 changes block to 1.
// Another block number has to hold the frame itself.
bool QxIVSFF::ResolveFramePosition(int32_t& block, int32_t frame) const {
  if (!loaded_) return false;
  if (!play_->IsTriggerMode4()) return true;
  if (!ValidBlock(block)) return false;
  if (index_[std::size_t(block)].Holds(frame)) return true;
  if (block != 0) return false;
  for (std::size_t i = 0; i < index_.size(); ++i) {
    if (index_[i].Holds(frame)) {
      block = int32_t(i);
      return true;
    }
  }
  return false;
}

namespace {
bool RecordHolds(const BlockIndex& b, int32_t frame) {
  const auto& r = b.RecordRange();
  return !r.IsEmpty() && r.First() <= frame && frame <= r.Last();
}
}  // namespace

// Takes a frame forward to the start of a play range. With record range 0 to 99 and play range 20
// to 79, frame 5 goes to 20, while a frame from 20 up goes to the next block's first play frame,
// or gives false in the last block. A frame that no record range holds is left as it is and gives
// true.
bool QxIVSFF::AdvanceToPlayRange(int32_t& block, int32_t& frame) const {
  if (!loaded_) return false;
  if (!play_->IsTriggerMode4()) return true;
  for (std::size_t i = 0; i < index_.size(); ++i) {
    if (!RecordHolds(index_[i], frame)) continue;
    if (frame < index_[i].PlayRange().First()) {
      block = int32_t(i);
      frame = index_[i].PlayRange().First();
      return true;
    }
    if (i + 1 >= index_.size()) return false;
    block = int32_t(i + 1);
    frame = index_[i + 1].PlayRange().First();
    return true;
  }
  return true;
}

// The mirror of AdvanceToPlayRange: with the same ranges, frame 90 goes back to 79, and a frame up
// to 79 goes to the last play frame of the block before, or gives false in block 0.
bool QxIVSFF::RetreatToPlayRange(int32_t& block, int32_t& frame) const {
  if (!loaded_) return false;
  if (!play_->IsTriggerMode4()) return true;
  for (std::size_t i = 0; i < index_.size(); ++i) {
    if (!RecordHolds(index_[i], frame)) continue;
    if (frame > index_[i].PlayRange().Last()) {
      block = int32_t(i);
      frame = index_[i].PlayRange().Last();
      return true;
    }
    if (i == 0) return false;
    block = int32_t(i - 1);
    frame = index_[i - 1].PlayRange().Last();
    return true;
  }
  return true;
}

// block may come back changed by ResolveFramePosition, and callers go on with the new value. Frame
// numbers may be negative, so the distance is taken in 64 bits: frame -5 in a range from -10 is 5
// frames in.
uint64_t QxIVSFF::LocateFrame(int32_t& block, int32_t frame, const int32_t lines[3]) const {
  if (!ResolveFramePosition(block, frame)) ReadError(lines[0]);
  if (!ValidBlock(block)) ReadError(lines[1]);
  const BlockIndex& b = index_[std::size_t(block)];
  if (!b.Holds(frame)) ReadError(lines[1]);
  return b.DataOffset() + uint64_t(int64_t(frame) - b.PlayRange().First()) * frameLength_;
}

const uint8_t* QxIVSFF::ReadFrameRaw(int32_t block, int32_t frame) {
  if (!loaded_) return framePtr_;
  static constexpr int32_t kDisplayLines[3] = {1231, 1243, 1254};
  const uint64_t pos = LocateFrame(block, frame, kDisplayLines);
  currentBlock_ = int16_t(block);
  kzvRfile::Seek(int64_t(pos), FILE_BEGIN);
  // ReadFrame may have moved framePtr_ past a leading stamp area, so it is set back to the
  // buffer's start before the read.
  framePtr_ = frameBuffer_.get();
  if (kzvRfile::Read(framePtr_, frameLength_) != frameLength_) FrameReadError(kDisplayLines[2], block, frame, pos);
  currentFrame_ = frame;
  return framePtr_;
}

// out must have room for frameLength_ bytes, the stamp area included. The shared frame buffer and
// the current block and frame are not touched, so a frame returned earlier by ReadFrame stays as
// it was.
void QxIVSFF::ReadFrameCopy(int32_t block, int32_t frame, uint8_t* out) {
  static constexpr int32_t kCopyLines[3] = {1382, 1406, 1413};
  if (!loaded_) ReadError(kCopyLines[0]);
  const uint64_t pos = LocateFrame(block, frame, kCopyLines);
  kzvRfile::Seek(int64_t(pos), FILE_BEGIN);
  if (kzvRfile::Read(out, frameLength_) != frameLength_) FrameReadError(kCopyLines[2], block, frame, pos);
}

const uint8_t* QxIVSFF::ReadFrame(int32_t block, int32_t frame) {
  ReadFrameRaw(block, frame);
  if (loaded_ && HasTimeStamps() > 0) {
    const uint32_t raw = GetRawStampSize();
    // Flag 4 puts the stamp area behind the image; otherwise it lies in front and the returned
    // pointer skips it. Either way GetImageLength bytes of image start at the pointer.
    if (Header().timeStampFlags & 4u) {
      ExtractTimeStamp(frameBuffer_.get() + frameLength_ - raw);
    } else {
      ExtractTimeStamp(frameBuffer_.get());
      framePtr_ = frameBuffer_.get() + raw;
    }
  }
  return framePtr_;
}

uint32_t QxIVSFF::GetImageLength() const {
  return HasTimeStamps() > 0 ? frameLength_ - GetRawStampSize() : frameLength_;
}

namespace {
int16_t HeadKind(const BasePlay* p) {
  auto* vq = dynamic_cast<const VqPlay*>(p);
  return vq ? vq->GetHeadKind() : 0;
}
}  // namespace

// The area is 64 pixels long, or 256 for head kind 2: at 12 bits a pixel, 96 or 384 bytes. A
// negative bit length counts as 0.
uint32_t QxIVSFF::GetRawStampSize() const {
  if (!fsz_) return 0;
  const uint32_t bits = uint32_t(std::max<int16_t>(fsz_->GetPixelBitLength(), 0));
  return HeadKind(play_.get()) == 2 ? bits * 256 / 8 : bits * 64 / 8;
}

// A head kind 2 area holds four records, so one is a quarter of it: 96 of 384 bytes. Otherwise the
// record fills the area.
uint32_t QxIVSFF::GetTimeStampSize() const {
  const uint32_t raw = GetRawStampSize();
  return HeadKind(play_.get()) == 2 ? raw / 4 : raw;
}

uint16_t QxIVSFF::HasTimeStamps() const {
  const VsffHeader& h = Header();
  if (h.version < 0x00010001u || !(h.timeStampFlags & 1u)) return 0;
  if (!play_ || !fsz_) return 0;
  if (IsVqSeries() && gen_ && gen_->IsVq2Device() && play_->GetCameraSN() == 0) return 0;
  // A record too small to decode, an area the frame cannot hold, or a slot
  // outside the area leaves the recording without usable stamps.
  const uint32_t raw = GetRawStampSize(), size = GetTimeStampSize();
  if (size < 24 || raw > frameLength_) return 0;
  // The slot says which record of the area to use. At 12 bits a pixel, slot 3 of a head kind 2
  // area ends at byte 384 and just fits; in a 96-byte area of another head kind, a slot other than
  // 0 fails. ExtractTimeStamp relies on this bound.
  const uint32_t slot = (h.converterParam >> 4) & 3u;
  if (uint64_t(size) * (slot + 1) > raw) return 0;
  return uint16_t(h.version & 0xFF);
}

// Undoes the interleave, in which units of u bytes belong in turn to the first and second half of
// the record. With size 24 and u 4, source bytes 0-3, 8-11 and 16-19 fill the first 12 bytes, the
// others the second 12.
void QxIVSFF::ExtractTimeStamp(const uint8_t* source) {
  const uint32_t size = GetTimeStampSize();
  if (extracted_.size() != size) extracted_.assign(size, 0);
  source += std::size_t(size) * ((Header().converterParam >> 4) & 3u);
  const uint32_t u = Header().timeStampInterleave;
  if (u == 0) {
    std::memcpy(extracted_.data(), source, size);
  } else {
    const uint32_t half = size / 2;
    // A unit that does not divide the halves leaves gaps: start from zero.
    if (half % u != 0) std::fill(extracted_.begin(), extracted_.end(), 0);
    // With half 12 and u 5, n is 2 and the last two bytes of each half stay 0; a unit above 12
    // copies nothing.
    const uint32_t n = half / u;
    for (uint32_t k = 0; k < n; ++k) {
      std::memcpy(extracted_.data() + std::size_t(k) * u, source + 2ull * k * u, u);
      std::memcpy(extracted_.data() + half + std::size_t(k) * u, source + 2ull * k * u + u, u);
    }
  }
  stamp_ = std::span<const uint8_t>(extracted_.data(), size);
}

namespace {
// Stamp areas remembered per recording: 4096 frames of the largest areas
// (four 16-bit records of a head-kind 2 frame) stay under 2 MiB.
constexpr std::size_t kRememberedStamps = 4096;
}  // namespace

// Reads the stamp area without the rest of the frame and puts it at the start of the shared frame
// buffer, overwriting what an earlier ReadFrame left there. A block that does not hold the frame,
// or a short read, gives an empty span and sets the last error.
std::span<const uint8_t> QxIVSFF::GetTimeStamp(int32_t block, int32_t frame) {
  if (!loaded_) return stamp_;
  if (HasTimeStamps() == 0) return {};
  // Blocks are not searched as in ResolveFramePosition: the block given has to hold the frame
  // itself.
  if (!ValidBlock(block) || !index_[std::size_t(block)].Holds(frame)) {
    zen::SetLastError(zen::kErrorReadFault);
    return {};
  }
  const BlockIndex& b = index_[std::size_t(block)];
  const uint32_t raw = GetRawStampSize();
  uint64_t pos = b.DataOffset() + uint64_t(int64_t(frame) - b.PlayRange().First()) * frameLength_;
  if (Header().timeStampFlags & 4u) pos += frameLength_ - raw;
  framePtr_ = frameBuffer_.get();
  // A remembered area goes where the read would have put it.
  const auto known = rawStamps_.find(pos);
  if (known != rawStamps_.end() && known->second.size() == raw) {
    std::memcpy(framePtr_, known->second.data(), raw);
  } else {
    kzvRfile::Seek(int64_t(pos), FILE_BEGIN);
    if (kzvRfile::Read(framePtr_, raw) != raw) {
      zen::SetLastError(zen::kErrorReadFault);
      return {};
    }
    // A full cache is emptied whole before the next area goes in, which bounds it without tracking
    // the age of entries.
    if (rawStamps_.size() >= kRememberedStamps) rawStamps_.clear();
    rawStamps_[pos].assign(framePtr_, framePtr_ + raw);
  }
  ExtractTimeStamp(frameBuffer_.get());
  return stamp_;
}

// The recording's own stamp comes first; one kept by WriteTimeStamp is used only when that is
// empty. It is copied into the extraction buffer, so the result lasts no longer than other stamps
// do.
std::span<const uint8_t> QxIVSFF::ReadTimeStamp(int32_t block, int32_t frame) {
  auto s = GetTimeStamp(block, frame);
  if (!s.empty()) return s;
  auto it = written_.find(BlkFrm(int16_t(block), frame));
  // The key was cut to 16 bits, so block 65536 would look up block 0; the range test throws such a
  // match away.
  if (block < INT16_MIN || block > INT16_MAX || it == written_.end()) return {};
  extracted_ = it->second;
  stamp_ = std::span<const uint8_t>(extracted_.data(), extracted_.size());
  return stamp_;
}

// Keeps the stamp in written_, not in the file. The length must equal GetTimeStampSize, and the
// first stamp for a block and frame stands: a second one is turned down with 0.
int32_t QxIVSFF::WriteTimeStamp(int32_t block, int32_t frame, uint32_t length,
                                const uint8_t* data) {
  if (data == nullptr || length == 0 || length != GetTimeStampSize()) return 0;
  if (block < INT16_MIN || block > INT16_MAX) return 0;
  const BlkFrm key(int16_t(block), frame);
  if (written_.count(key)) return 0;
  written_.emplace(key, std::vector<uint8_t>(data, data + length));
  return 1;
}

bool QxIVSFF::HasWrittenStamp(int32_t block, int32_t frame) const {
  if (block < INT16_MIN || block > INT16_MAX) return false;
  return written_.count(BlkFrm(int16_t(block), frame)) != 0;
}

int16_t QxIVSFF::GetDefaultBlackOffset() const {
  if (!(IsVqSeries() || IsT3Series()) || !gen_) return 0;
  // The low bit of the big-endian word at 74 decides whether the FPN record's black level is used;
  // 76 bytes are needed to hold that word.
  if (fpn_ && (fpn_->Record().size() >= 76) &&
      ((fpn_->Record()[74] << 8 | fpn_->Record()[75]) & 1))
    return int16_t(fpn_->GetBlackLevel());
  if (IsT3Series()) return static_cast<const T3Gen*>(gen_.get())->GetBlackLevel();
  const auto r = gen_->Record();
  return r.size() >= 268 ? int16_t(r[266] << 8 | r[267]) : 0;
}

// Describes the first block. It needs a loaded recording, as the section objects are used without
// a null test; text past 511 characters is cut.
std::string QxIVSFF::SegmentListText() const {
  const BaseGen& g = *gen_;
  const BaseFsz& f = *fsz_;
  const BasePlay& p = *play_;
  const std::string time =
      p.RecordedTimeText(&g, &f, 0, f.GetFrameRate(), f.GetRateUnit(), g.GetBlockMode(), 0);
  const Range<int32_t> r = p.GetBlockRange(0);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s %d %d %d %s %d %d/", g.GetDeviceType().c_str(),
                int(g.GetDrpId()), int(p.GetSceneNumber()), int(f.GetFrameRate()), time.c_str(),
                int(r.First()), int(r.Last()));
  return buf;
}

// Writes the block count, then one entry per block with a time and a frame range: the record range
// when record is true, otherwise the play range. A recording of another series gives an empty
// text.
std::string QxIVSFF::VqBlockText(uint16_t flag, bool record) {
  const auto* vq = dynamic_cast<const VqPlay*>(play_.get());
  if (!vq) return {};
  const BasePlay* ref = ply0_ ? ply0_.get() : play_.get();
  std::string out = std::to_string(vq->GetNumPlayBlocks());
  for (int32_t i = 0; i < vq->GetNumPlayBlocks(); ++i) {
    const int32_t frame = vq->IsTriggerMode4() ? vq->GetRecordStart(i) : 0;
    const int32_t shift = ply0_ ? static_cast<int32_t>(uint32_t(vq->GetRecordStart(i)) -
                                                       uint32_t(ply0_->GetRecordStart(i)))
                                : 0;
    // The stamp stays in the extraction buffer until the next frame is read.
    const uint8_t* stamp = nullptr;
    if (HasTimeStamps() > 0) {
      const int32_t first = vq->GetPlayBegin(i), last = vq->GetPlayEnd(i);
      // GetTimeStamp accepts only frames the block holds: a record start of -100 with play range
      // -50 to 200 is moved to -50. std::clamp needs its bounds in order, hence min and max for an
      // empty block, whose end lies before its begin.
      const int32_t at = std::clamp(frame, std::min(first, last), std::max(first, last));
      const auto s = GetTimeStamp(i, at);
      if (s.size() >= FrameTimeStamp::kMinSize) stamp = s.data();
    }
    PlayTimeStamp t;
    int32_t num = 0, den = 0;
    vq->FrameTime(i, frame, shift, gen_.get(), fsz_.get(), flag, &num, &den, ref, t, stamp);
    char buf[160];
    std::snprintf(buf, sizeof buf, "/%d %02d%02d%02d%02d%02d%02d %03d %03d %ld..%ld", int(i),
                  int(int16_t(t.year)) % 100, int(t.month), int(t.day), int(t.hour),
                  int(t.minute), int(t.second), int(t.millisecond), int(t.subMillisecond),
                  long(record ? vq->GetRecordStart(i) : vq->GetPlayBegin(i)),
                  long(record ? vq->GetRecordEnd(i) : vq->GetPlayEnd(i)));
    out += buf;
  }
  return out;
}

std::string QxIVSFF::BlockInfoText(uint16_t flag) { return VqBlockText(flag, true); }
std::string QxIVSFF::BlockPlayRangeText(uint16_t flag) { return VqBlockText(flag, false); }
