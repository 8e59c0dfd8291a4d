// recinfo [--no-crc] [--times [--exposure]] FILE [--scene K]: key=value lines
// describing a recording (for a magazine, its scene list and scene K); with
// --times also its time texts and frame times. Given several files it
// reports on each in turn.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "object/Recording.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "times.h"
#include "zen/base/tool_main.h"

namespace {

// A cast also succeeds for classes derived from the one tested, so the first match wins: a class
// that derives from another in this list must be tested before it. Anything unmatched is reported
// as BasePlay.
const char* PlayClass(const BasePlay* p) {
  if (dynamic_cast<const QxPlay*>(p)) return "QxPlay";
  if (dynamic_cast<const T3Play*>(p)) return "T3Play";
  if (dynamic_cast<const VqPlay*>(p)) return "VqPlay";
  if (dynamic_cast<const z8Play*>(p)) return "z8Play";
  if (dynamic_cast<const Vd6Play*>(p)) return "Vd6Play";
  if (dynamic_cast<const JoPlay*>(p)) return "JoPlay";
  if (dynamic_cast<const RawPlay*>(p)) return "RawPlay";
  return "BasePlay";
}

// Replaces each byte outside 0x20 to 0x7E with a dot, so a zero byte or newline in a device name
// cannot break the one-line key=value form. Reading through unsigned char keeps bytes of 0x80 and
// above from turning negative and passing the first test by mistake on either side.
std::string Chars(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += (c >= 0x20 && c < 0x7F) ? char(c) : '.';
  return out;
}

void Line(const char* key, long long v) { std::printf("%s=%lld\n", key, v); }
void Line(const std::string& key, long long v) { Line(key.c_str(), v); }

// Prints the same getters for the PLAY section and for the saved one, told apart by the prefix.
// The tests diff recinfo's whole standard output against expected files, so adding, renaming or
// reordering a line here changes what they must contain.
void DumpPlay(const char* prefix, const BasePlay& p) {
  const std::string pre = std::string(prefix) + ".";
// Builds the key from the getter's own name, so key and value cannot drift apart: G(GetTag) with
// prefix "play" prints "play.GetTag=" and the number. The cast lets flags, enumerations and
// integers of different widths share one format, flags showing as 0 or 1.
#define G(name) Line(pre + #name, (long long)(p.name()))
  G(GetTag); G(GetSize); G(GetVersion); G(GetTotalFrames); G(GetSceneNumber); G(GetTimeBase);
  G(GetRecMethod); G(GetAutoExposure); G(GetTriggerSelect); G(GetTriggerValue); G(GetLutSel);
  G(GetShutterCode); G(GetShutterSpeed); G(GetShutterNumerator); G(GetShutterDenominator);
  G(GetSensorTemp); G(GetCameraSN); G(IsMultiBlock); G(GetUsedBlockCount); G(GetNumBlocks);
  G(GetNumPlayBlocks); G(IsTriggerMode4); G(GetExposureTimming); G(GetAEMode);
  G(GetAERateLow); G(GetAERateHigh); G(GetAELevel); G(GetAEMarea); G(GetExposureTimming2);
  G(GetDresMode); G(GetExposureTimmingCode); G(ExposureTimmingCode); G(GetBBSel);
  G(GetImageTrigMode); G(GetImageTrigLevel); G(GetLiveRotate); G(GetLiveFlip);
  G(GetColorType); G(GetESTMode); G(GetESTModeVq); G(GetESTModeJ1EST1Polar);
  G(GetESTModeJ3EST2Polar); G(GetWhiteBalance); G(GetGain); G(GetEnhance); G(GetGamma);
  G(GetKnee); G(GetChroma); G(IsMatrixCorrect); G(IsIISupported); G(GetIIGate);
  G(GetIIExposure); G(GetIIExposureInterval); G(GetIIExposureCount); G(GetIIGain);
  G(GetIIFlags); G(GetIIProtect); G(GetIIAutoShutDown); G(GetIIWarningLevel);
  G(GetIIProtectLevel); G(GetIITimeoutProtect); G(IsESTModeValid); G(GetVqByte1);
  G(GetVqByte2); G(GetTimeStampStatus); G(GetExpPhase); G(CheckModeFlags); G(IsTriggerReset);
  G(IsESTActive); G(IsAEST);
#undef G
  for (int preset = 1; preset <= 4; ++preset) {
    std::printf("%sGetWBPreset(%d)=%u,%u,%u\n", pre.c_str(), preset, p.GetWBPresetR(preset),
                p.GetWBPresetG(preset), p.GetWBPresetB(preset));
  }
  const auto v = p.GetValidBlockRange();
  std::printf("%sGetValidBlockRange=%d..%d\n", pre.c_str(), v.First(), v.Last());
  // These getters belong to single classes, so their lines appear only when the object has that
  // type; for other recordings the keys are absent, not zero.
  if (auto* vq = dynamic_cast<const VqPlay*>(&p)) {
    Line(pre + "GetHeadKind", vq->GetHeadKind());
    Line(pre + "IsFineExposure", vq->IsFineExposure());
    Line(pre + "IsVariableFrameRate", vq->IsVariableFrameRate());
    Line(pre + "GetExposureOffset", vq->GetExposureOffset());
    Line(pre + "UsesAETiming", vq->UsesAETiming());
  }
  if (auto* jo = dynamic_cast<const JoPlay*>(&p)) Line(pre + "GetShutterIndex", jo->GetShutterIndex());
  if (auto* raw = dynamic_cast<const RawPlay*>(&p))
    Line(pre + "GetShutterIndex", raw->GetShutterIndex());
}

// One of three overloads, one per kind of recording, which std::visit in Report chooses between.
// The play and size sections are used without a test and so must be present, while the saved play,
// defect and exposure sections may be null and are tested first.
int Info(QxIVSFF& r) {
  const BasePlay& play = *r.GetPlay();
  std::printf("kind=vsff\nseries=%s\nplay_class=%s\n", r.SeriesName(), PlayClass(&play));
  std::printf("device_type=%s\n", Chars(r.GetGen()->GetDeviceType()).c_str());
  std::printf("version=0x%08" PRIx32 "\n", r.Header().version);
  Line("stamps", r.HasTimeStamps());
  // Prints 0 without asking for a size when the file has no stamps, so the key is present either
  // way.
  Line("stamp_size", r.HasTimeStamps() ? r.GetTimeStampSize() : 0);
  const BaseFsz& f = *r.GetFsz();
  Line("width", f.GetWidth());
  Line("height", f.GetHeight());
  Line("frame_length", r.GetFrameLength());
  Line("image_length", r.GetImageLength());
  Line("pixel_bits", f.GetPixelBitLength());
  Line("packing_code", f.GetPackingCode());
  Line("half_line_offset", f.GetFirstLineOffset());
  Line("num_blocks", play.GetNumBlocks());
  Line("num_play_blocks", play.GetNumPlayBlocks());
  Line("multi_block", play.IsMultiBlock());
  Line("trigger_mode4", play.IsTriggerMode4());
  const auto v = play.GetValidBlockRange();
  std::printf("valid_blocks=%d..%d\n", v.First(), v.Last());
  Line("total_frames", play.GetTotalFrames());
  for (std::size_t b = 0; b < r.GetBlockCount(); ++b) {
    const BlockIndex& bi = r.GetBlockIndex(int32_t(b));
    // Two 32-bit record starts differ by up to 33 bits.
    const int64_t trig = r.GetSavedPlay() ? int64_t(play.GetRecordStart(int32_t(b))) -
                                                int64_t(r.GetSavedPlay()->GetRecordStart(int32_t(b)))
                                          : 0;
    // The trigger is the record start in PLAY less the one in the saved play section, or 0 when
    // there is no saved section. With starts of -10 and 0x7FFFFFFF it is -2147483657, which 32
    // bits cannot hold, hence the widening before the subtraction and the 64-bit format.
    std::printf("block%zu=play %d..%d record %d..%d offset %" PRIu64 " trigger %" PRId64 "\n", b,
                bi.PlayRange().First(), bi.PlayRange().Last(), bi.RecordRange().First(),
                bi.RecordRange().Last(), bi.DataOffset(), trig);
  }
  DumpPlay("play", play);
  if (r.GetSavedPlay()) DumpPlay("ply0", *r.GetSavedPlay());
  if (const BaseDefect* d = r.GetDefect()) {
    Line("defect_count", d->GetCount());
    std::printf("defect_ref=%d,%d\n", d->GetRefWidth(), d->GetRefHeight());
    for (const auto& pt : d->GetPoints()) std::printf("defect=%d,%d\n", pt.x, pt.y);
  } else {
    // "none" marks a missing section, which differs from a section that is present with a count of
    // 0.
    std::printf("defect_count=none\n");
  }
  if (const BaseETime* e = r.GetETime()) {
    Line("exposure_records", e->GetRecordCount());
    for (int32_t i = 0; i < e->GetRecordCount(); ++i) {
      int32_t first, last, num, den;
      e->GetRecord(i, first, last, num, den);
      std::printf("exposure=%d..%d %d/%d\n", first, last, num, den);
    }
  } else {
    std::printf("exposure_records=none\n");
  }
  return 0;
}

// A raw file has no blocks, stamps, defects or exposure records to list, so its report gives the
// data start and the frame range instead.
int Info(vemRowFile& r) {
  const BasePlay& play = *r.GetPlay();
  std::printf("kind=raw\nseries=raw\nplay_class=%s\n", PlayClass(&play));
  std::printf("device_type=%s\n", Chars(r.GetGen()->GetDeviceType()).c_str());
  Line("width", r.GetFsz()->GetWidth());
  Line("height", r.GetFsz()->GetHeight());
  Line("frame_length", r.GetFrameLength());
  Line("data_start", (long long)r.GetDataStart());
  Line("first_frame", r.GetFirstFrame());
  Line("frame_count", r.GetFrameCount());
  Line("total_frames", play.GetTotalFrames());
  DumpPlay("play", play);
  return 0;
}

// Describes the scene that is current on entry. Report selects it beforehand; this function only
// reads it.
int Info(MagazineRecording& r) {
  const BasePlay& play = *r.GetPlay();
  // The key carries a complete line before the newline, so this one call prints both
  // "kind=magazine" and "scenes=N".
  Line("kind=magazine\nscenes", r.SceneCount());
  std::printf("scene_list=%s\n", r.SceneListText().c_str());
  Line("scene", r.CurrentScene());
  std::printf("series=jo\nplay_class=%s\n", PlayClass(&play));
  std::printf("device_type=%s\n", Chars(r.GetGen()->GetDeviceType()).c_str());
  const BaseFsz& f = *r.GetFsz();
  Line("width", f.GetWidth());
  Line("height", f.GetHeight());
  // Frame and image length come from the same call here, but both keys are printed so that a
  // magazine scene can be read like an ordinary recording.
  Line("frame_length", r.FrameLength());
  Line("image_length", r.FrameLength());
  Line("pixel_bits", f.GetPixelBitLength());
  Line("packing_code", f.GetPackingCode());
  Line("half_line_offset", f.GetFirstLineOffset());
  Line("num_blocks", play.GetNumBlocks());
  Line("num_play_blocks", play.GetNumPlayBlocks());
  Line("multi_block", play.IsMultiBlock());
  Line("trigger_mode4", play.IsTriggerMode4());
  const auto v = play.GetValidBlockRange();
  std::printf("valid_blocks=%d..%d\n", v.First(), v.Last());
  Line("total_frames", play.GetTotalFrames());
  // A scene is reported as block 0 alone, without the data offset and trigger columns that the
  // other kind of report has.
  std::printf("block0=play %d..%d record %d..%d\n", play.GetBlockBegin(0), play.GetBlockEnd(0),
              play.GetRecordStart(0), play.GetRecordEnd(0));
  DumpPlay("play", play);
  return 0;
}

}  // namespace

namespace {

// One file's report; its status as the tool's.
int Report(const char* path, bool crc, bool times, bool exposure, long scene) {
  // Every failure ends inside this function as a message and status 1, so with several files one
  // bad recording does not stop the reports on the rest.
  try {
    Recording rec = openRecording(path, crc, 1);
    // The scene is chosen before the notices are gathered, so that both the warnings and the
    // report speak of that scene. For other recordings only scene 0, the default, is accepted.
    if (auto* m = std::get_if<std::unique_ptr<MagazineRecording>>(&rec)) {
      (*m)->SelectScene(int(scene));
    } else if (scene != 0) {
      std::fprintf(stderr, "recinfo: %s is not a magazine: it has no scene %ld\n", path, scene);
      return 1;
    }
    // Warnings go to the error stream and leave the status alone, so the key=value lines stay
    // readable by a program.
    for (const std::string& note : ReaderNotices(rec))
      std::fprintf(stderr, "recinfo: warning: %s: %s\n", path, note.c_str());
    return std::visit(
        [&](auto& r) {
          // The generic lambda is compiled once per alternative of the variant, and overload
          // resolution picks the matching Info. A new recording type therefore needs its own Info
          // and a PrintTimes that accepts it.
          const int rc = Info(*r);
          if (rc == 0 && times) PrintTimes(*r, exposure);
          return rc;
        },
        rec);
  } catch (const kzvException& e) {
    // The file is named unless the message names it already.
    const std::string file = path;
    // Some messages already contain the path; adding it only when it is absent avoids naming the
    // file twice.
    const std::string in = e.GetMessage().find(file) == std::string::npos ? " in " + file : std::string();
    std::fprintf(stderr, "recinfo: error %d (%s line %d): %s%s\n", e.GetCode(), e.GetSourceFile(),
                 e.GetLine(), e.What(), in.c_str());
    if (const std::string why = RefusalReason(e); !why.empty())
      std::fprintf(stderr, "recinfo: %s\n", why.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recinfo: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "recinfo: unknown failure\n");
  }
  return 1;
}

}  // namespace

// Options and paths may come in any order, since nothing is acted on until all arguments are read.
// The status is 0 for success, 1 for a file that failed and 2 for bad usage.
static int RunTool(int argc, char** argv) {
  bool crc = true, times = false, exposure = false, bad = false;
  std::vector<const char*> paths;
  long scene = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-crc") == 0) crc = false;
    else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
      char* end = nullptr;
      scene = std::strtol(argv[++i], &end, 10);
      // Rejects an empty value, trailing characters as in "3x", and numbers beyond 32 bits,
      // because Report later narrows the scene to int.
      if (!*argv[i] || *end || scene < INT32_MIN || scene > INT32_MAX) bad = true;
    }
    else if (std::strcmp(argv[i], "--times") == 0) times = true;
    else if (std::strcmp(argv[i], "--exposure") == 0) exposure = true;
    else if (argv[i][0] != '-') paths.push_back(argv[i]);
    else bad = true;
  }
  // Several files (not with --scene): each report between a "file=PATH" and
  // a "status=N" line, N the status that file alone would give; the tool's
  // status is the highest.
  if (paths.empty() || bad || (exposure && !times) || (paths.size() > 1 && scene != 0)) {
    std::fprintf(stderr, "usage: recinfo [--no-crc] [--times [--exposure]] FILE [--scene K]\n"
                         "       recinfo [--no-crc] [--times [--exposure]] FILE FILE...\n");
    return 2;
  }
  // A single file is reported bare, without the "file=" and "status=" lines.
  if (paths.size() == 1) return Report(paths[0], crc, times, exposure, scene);
  int worst = 0;
  for (const char* path : paths) {
    std::printf("file=%s\n", path);
    const int rc = Report(path, crc, times, exposure, 0);
    std::fflush(stderr);
    std::printf("status=%d\n", rc);
    // Standard output may be buffered. Flushing after each file puts its report out before the
    // next file's warnings when both streams go to the same place.
    std::fflush(stdout);
    // Keeps the highest status, so a file that succeeds later does not hide an earlier failure.
    worst = std::max(worst, rc);
  }
  return worst;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("recinfo", [&] { return RunTool(argc, argv); });
}
