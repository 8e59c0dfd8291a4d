// A magazine opened as a recording: the checks the converter makes on
// opening, the selected scene and the section objects built from its
// records, and frame reads of that scene.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "magazine/DataMagazine.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"

#include "zen/com/kzvException.h"

// The refusal of a file that is recognised as a magazine (its volume header
// and directory are there and the first scene's type code is one of the
// record-type table): the user is told why the magazine does not open, not
// why the file is no raw image file either.
class MagazineRefused : public kzvException {
 public:
  explicit MagazineRefused(const kzvException& e) : kzvException(e) {}
};

struct SceneSections {
  std::unique_ptr<JoGen> gen;
  std::unique_ptr<JoPlay> play;  // Vd6Play for dav7 scenes
  std::unique_ptr<JoFsz> fsz;    // Vd6Fsz for dav7 scenes
  std::unique_ptr<JoFpn> fpn;
};

// The Jo section objects of a Jo or dav7 scene whose records and FPN image
// are loaded. The builders take the records in their stored byte order, so
// the records pass through it and come back in host order.
SceneSections BuildSceneSections(DataMagazine& magazine, int index);

class MagazineRecording {
 public:
  // Opens the magazine, checks every scene and selects scene 0. Throws
  // kzvException 205 ("Not support file format.", "DM-file not found scene
  // index.", "DM-file not found FPN Data.") or 206 ("DM-file not support
  // device type."); a magazine given up here never has its volume locked
  // or dismounted. Once the file is recognised as a magazine
  // (DataMagazine::IsRecognised) the failure is a MagazineRefused.
  static std::unique_ptr<MagazineRecording> Open(const std::string& path, MagazineVolumeEnv env = {});

  // Makes scene `index` the current one. 215 for an index outside the
  // magazine, 205/206 as above; on any failure the current scene stays.
  void SelectScene(int index);
  // The same in two steps, for holders of the current section objects:
  // PrepareScene checks and builds (and may throw), CommitScene replaces
  // the current sections, which callers must no longer use.
  SceneSections PrepareScene(int index);
  void CommitScene(int index, SceneSections sections);
  int CurrentScene() const { return scene_; }
  int32_t SceneCount() const { return magazine_->SceneCount(); }
  std::string SceneListText() const { return magazine_->SceneListText(); }
  bool IsDav7() const { return magazine_->IsDav7Scene(scene_); }
  DataMagazine& Magazine() { return *magazine_; }

  JoGen* GetGen() const { return sections_.gen.get(); }
  JoPlay* GetPlay() const { return sections_.play.get(); }
  JoFsz* GetFsz() const { return sections_.fsz.get(); }
  JoFpn* GetFpn() const { return sections_.fpn.get(); }
  JoObject* Scene() const;

  // The frame's bytes (FrameLength() of them), or null when the scene has
  // no such frame or it cannot be read.
  const uint8_t* ReadFrame(int32_t frame);
  int32_t FrameLength() const;

 private:
  explicit MagazineRecording(std::unique_ptr<DataMagazine> m) : magazine_(std::move(m)) {}

  std::unique_ptr<DataMagazine> magazine_;
  int scene_ = 0;
  SceneSections sections_;
};
