#include "magazine/MagazineRecording.h"

#include <stdexcept>
#include <string>

#include "RecordLayout.h"
#include "zen/com/kzvException.h"

namespace {

// The smallest scene header of any scene kind.
constexpr uint64_t kLeastSceneBytes = 510;

// Where a Jo-family scene's general record holds its camera code.
constexpr std::size_t kCameraCodeAt = 104;

[[noreturn]] void Fail(int32_t code, const char* message, int line) {
  throw kzvException(code, message, 0, "DataMagazine", line);
}

// A fixed message with the file and what the magazine found after it.
[[noreturn]] void FailWith(int32_t code, const char* message, const DataMagazine& m, int line) {
  std::string text = message;
  if (!m.Failure().empty()) text += " " + m.Path() + ": " + m.Failure();
  throw kzvException(code, text, 0, "DataMagazine", line);
}

// A scene count that cannot describe the magazine's scenes (none at all, or
// more than the file can hold, directory entries and scene headers at their
// smallest).
[[noreturn]] void FailSceneCount(const DataMagazine& m, int line) {
  const uint64_t count = m.StoredSceneCount();
  const std::string head = m.Path() + ": the scene count " + std::to_string(count) + " (volume header) ";
  if (count == 0)
    throw kzvException(205, head + "names no scene; the file holds " + std::to_string(m.FileSize()) + " bytes", 0,
                       "DataMagazine", line);
  throw kzvException(205,
                     head + "needs at least " + std::to_string(32 + count * (64 + kLeastSceneBytes)) +
                         " bytes; the file holds " + std::to_string(m.FileSize()),
                     0, "DataMagazine", line);
}

}  // namespace

SceneSections BuildSceneSections(DataMagazine& magazine, int index) {
  auto* d = dynamic_cast<JoObject*>(magazine.GetScene(index));
  SceneSections s;
  if (!d || !d->GeneralRecord() || !d->ConditionsRecord() || !d->FrameSizeRecord()) return s;
  const bool dav7 = magazine.IsDav7Scene(index);
  magazine.ToggleSceneByteOrder(d);
  s.gen = std::make_unique<JoGen>(JoGen::FromScene(d->GeneralRecord(), JoObject::kGeneralSize));
  if (dav7) {
    s.play = std::make_unique<Vd6Play>(Vd6Play::FromScene(d->ConditionsRecord(), JoObject::kConditionsSize));
    s.fsz = std::make_unique<Vd6Fsz>(Vd6Fsz::FromScene(d->FrameSizeRecord(), JoObject::kFrameSizeSize));
  } else {
    s.play = std::make_unique<JoPlay>(JoPlay::FromScene(d->ConditionsRecord(), JoObject::kConditionsSize));
    s.fsz = std::make_unique<JoFsz>(JoFsz::FromScene(d->FrameSizeRecord(), JoObject::kFrameSizeSize));
  }
  s.fpn = std::make_unique<JoFpn>(JoFpn::ForScene());
  if (const IMGObject* img = d->FpnImage()) {
    s.fpn->SetData(int16_t(img->Width()), int16_t(img->Height()), img->Data(),
                   img->Data() ? std::size_t(img->ByteSize()) : 0);
  }
  magazine.ToggleSceneByteOrder(d);
  return s;
}

std::unique_ptr<MagazineRecording> MagazineRecording::Open(const std::string& path, MagazineVolumeEnv env) {
  std::unique_ptr<MagazineRecording> r(
      new MagazineRecording(std::make_unique<DataMagazine>("", path, std::move(env))));
  try {
    if (r->magazine_->Open() == 0) {
      // A volume header and a first directory entry of a magazine whose
      // scene count names no directory the file holds: the magazine's own
      // reason, not the raw image reader's.
      if (r->magazine_->IsRecognised()) {
        try {
          FailSceneCount(*r->magazine_, __LINE__);
        } catch (const kzvException& e) {
          throw MagazineRefused(e);
        }
      }
      Fail(205, "Not support file format.", __LINE__);
    }
    try {
      // Every scene has at least its directory entry and a scene header of
      // its own: a scene table that promises more than the file can hold is
      // refused before the records of each scene are loaded.
      const uint64_t least = 32 + uint64_t(r->magazine_->SceneCount()) * (64 + kLeastSceneBytes);
      if (least > r->magazine_->FileSize()) FailSceneCount(*r->magazine_, __LINE__);
      for (int i = 0; i < r->magazine_->SceneCount(); ++i) {
        if (r->magazine_->CheckScene(i) != 0) FailWith(205, "DM-file not found scene index.", *r->magazine_, __LINE__);
      }
      // Open refuses a count below 1; an empty magazine would have no scene 0.
      if (r->magazine_->SceneCount() < 1) Fail(205, "DM-file not found scene index.", __LINE__);
      r->SelectScene(0);
    } catch (const kzvException& e) {
      if (r->magazine_->IsRecognised()) throw MagazineRefused(e);
      throw;
    }
  } catch (...) {
    // Not kept: the medium is released but neither locked nor dismounted.
    r->magazine_->SkipLockAndDismount();
    throw;
  }
  return r;
}

void MagazineRecording::SelectScene(int index) { CommitScene(index, PrepareScene(index)); }

void MagazineRecording::CommitScene(int index, SceneSections sections) {
  sections_ = std::move(sections);
  scene_ = index;
}

SceneSections MagazineRecording::PrepareScene(int index) {
  if (index < 0 || index >= magazine_->SceneCount()) Fail(215, "DM-file not found scene index.", __LINE__);
  SceneObject* scene = magazine_->GetScene(index);
  // A scene whose frame data the file does not reach (a magazine cut short
  // between its header and its frames) is refused now that it is chosen; the
  // magazine's other scenes open.
  if (magazine_->CheckFrameData(index) != 0)
    FailWith(205, "DM-file not found scene index.", *magazine_, __LINE__);
  if (magazine_->LoadSceneFpn(index, scene) != 0) FailWith(205, "DM-file not found FPN Data.", *magazine_, __LINE__);
  if (!magazine_->IsJoScene(index) && !magazine_->IsDav7Scene(index)) {
    Fail(206, "DM-file not support device type.", __LINE__);
  }
  // A frame the whole file cannot hold comes from a damaged frame-size
  // record; the converter would size its buffers from it.
  if (const auto* jo = dynamic_cast<const JoObject*>(scene);
      jo && jo->FrameSizeRecord() && uint64_t(int64_t(jo->FrameLength())) > magazine_->FileSize()) {
    const std::string why = magazine_->Path() + ": scene " + std::to_string(index) + ": the frame length " +
                            std::to_string(jo->FrameLength()) + " is larger than the whole file (" +
                            std::to_string(magazine_->FileSize()) + " bytes)";
    throw kzvException(205, why, 0, "DataMagazine", __LINE__);
  }
  // A block whose first frame lies more than one past its last is no frame
  // range, not even an empty one (which ends one before it begins).
  if (const auto* jo = dynamic_cast<const JoObject*>(scene); jo && jo->ConditionsRecord()) {
    const int32_t begin = magazine_layout::S32(jo->ConditionsRecord(), 188);
    const int32_t end = magazine_layout::S32(jo->ConditionsRecord(), 192);
    if (int64_t(begin) > int64_t(end) + 1)
      throw kzvException(205,
                         magazine_->Path() + ": scene " + std::to_string(index) + ": the block begin " +
                             std::to_string(begin) + " (conditions record, byte 188) lies after the block end " +
                             std::to_string(end) + " (byte 192)",
                         0, "DataMagazine", __LINE__);
  }
  SceneSections s = BuildSceneSections(*magazine_, index);
  if (!s.gen) Fail(205, "DM-file not found scene index.", __LINE__);
  // The general record's camera code picks the converter; a code that names
  // no camera kind leaves the scene with none.
  if (s.gen->GetDeviceType().empty()) {
    const auto* jo = dynamic_cast<const JoObject*>(scene);
    std::string code;
    for (int i = 0; jo && jo->GeneralRecord() && i < 4; ++i) {
      const uint8_t c = jo->GeneralRecord()[kCameraCodeAt + i];
      code += (c >= 0x20 && c < 0x7F) ? char(c) : '.';
    }
    throw kzvException(205,
                       magazine_->Path() + ": scene " + std::to_string(index) + ": the camera code \"" + code +
                           "\" (general record, bytes " + std::to_string(kCameraCodeAt) + ".." +
                           std::to_string(kCameraCodeAt + 3) + ") names no camera kind",
                       0, "DataMagazine", __LINE__);
  }
  return s;
}

JoObject* MagazineRecording::Scene() const { return dynamic_cast<JoObject*>(magazine_->GetScene(scene_)); }

const uint8_t* MagazineRecording::ReadFrame(int32_t frame) {
  JoObject* d = Scene();
  const int r = IsDav7() ? magazine_->ReadDav7Frame(scene_, frame, d) : magazine_->ReadJoFrame(scene_, frame, d);
  if (r != 0 || !d->FrameImage()) return nullptr;
  return d->FrameImage()->Data();
}

int32_t MagazineRecording::FrameLength() const {
  const JoObject* d = Scene();
  return d ? d->FrameLength() : 0;
}
