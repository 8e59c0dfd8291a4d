// A camera data magazine: one file holding several scenes (recordings) of a
// camera behind a volume header and a directory. Reports failures as result
// codes: -1 a failed seek, -2 a short read or a value outside what the file
// holds, -4 a failed allocation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "magazine/MagazineVolume.h"
#include "magazine/SceneObjects.h"

class DataMagazine {
 public:
  DataMagazine();
  DataMagazine(std::string auxPath, std::string path, MagazineVolumeEnv volume = {});
  virtual ~DataMagazine();
  DataMagazine(const DataMagazine&) = delete;
  DataMagazine& operator=(const DataMagazine&) = delete;

  virtual const char* RuntimeClassName() const { return "DataMagazine"; }

  // 1 when the volume header and directory are there, else 0. Only a
  // magazine that opens asks for its medium to be held.
  int Open();
  // Loads the records of scene `index` into a descriptor of its kind.
  int CheckScene(int index);
  // Whether the scene's frame data begin inside the file (the scene header's
  // record lengths place them): checked when the scene is chosen, so that a
  // magazine cut short in one scene still opens its others. Non-zero, with
  // the failure text, when they begin past the end.
  int CheckFrameData(int index);
  // The descriptor in the slot (null before CheckScene filled it). Throws
  // std::out_of_range outside 0 .. SceneCount() - 1.
  SceneObject* GetScene(int index) const;

  bool IsD5wScene(int index) const;
  bool IsH8Scene(int index) const;
  bool IsJoScene(int index) const;
  bool IsDav7Scene(int index) const;
  bool IsYplaScene(int index) const;

  // Between host order and the stored (big-endian) order, in place: the
  // descriptor's general, conditions and frame-size records.
  void ToggleSceneByteOrder(JoObject* scene) const;
  // Reads the scene's FPN block into the descriptor's FPN image. A D5w or
  // H8 descriptor is left alone (result 0, no image).
  int LoadSceneFpn(int index, SceneObject* scene);
  // Reads one frame (begin .. end frame of the scene) into the
  // descriptor's frame image.
  int ReadJoFrame(int index, int32_t frame, JoObject* scene);
  int ReadDav7Frame(int index, int32_t frame, JoObject* scene);

  // Whether the file is a magazine whatever else is wrong with it: its
  // volume header is there, the first directory entry's type code is one of
  // the record-type table and the file does not begin with the raw image
  // file's tag. Also when Open returned 0 because the scene count does not
  // describe a directory the file holds.
  bool IsRecognised() const;
  // The volume header's scene count as stored (0 without a volume header).
  uint32_t StoredSceneCount() const;
  // What the last failed load of a scene found (the record, its offset and
  // the file's size, or the field and its value); empty when none failed.
  const std::string& Failure() const { return failure_; }

  std::string SceneListText() const;
  int32_t SceneCount() const { return sceneCount_; }
  const std::string& Path() const { return path_; }
  // The magazine file's size in bytes (0 before Open or when unknown).
  uint64_t FileSize() const { return fileSize_; }

  // The destructor then only releases the medium, without locking and
  // dismounting the volume (for a magazine that is given up while opening).
  void SkipLockAndDismount() { lockAndDismount_ = false; }

 private:
  enum class Kind { None, D5w, H8, Jo, Dav7, Ypla };
  Kind KindOf(int index) const;
  const uint8_t* Entry(int index) const;
  uint64_t ScenePosition(int index) const;
  int ReadAt(uint64_t offset, std::vector<uint8_t>& buf, std::size_t n);

  int LoadJoHeader(int index, JoObject& d);
  int LoadJoGeneral(int index, JoObject& d);
  int LoadJoConditions(int index, JoObject& d);
  int LoadJoFrameSize(int index, JoObject& d);
  int LoadJoMissing(int index, JoObject& d);
  int ReadFrame(int index, int32_t frame, JoObject* d);
  // Offset of the block that follows the scene header and the first
  // `blocks` block sizes of a Jo-family scene.
  uint64_t JoBlock(int index, const JoObject& d, int blocks) const;

  int LoadD5wHeader(int index, D5wObject& d, bool h8);
  int LoadD5wRecord(int index, D5wObject& d, bool h8, int which);
  int LoadH8Extras(int index, H8Object& d);
  const uint8_t* D5wHeader(const D5wObject& d, bool h8) const;
  uint64_t D5wBlock(int index, const D5wObject& d, bool h8, int blocks) const;

  std::string auxPath_;
  std::string path_;
  std::FILE* aux_ = nullptr;
  std::FILE* file_ = nullptr;
  uint64_t fileSize_ = 0;
  std::vector<uint8_t> auxRecord_, volumeHeader_, directory_;
  // The first directory entry, host order, read whatever the scene count.
  std::vector<uint8_t> firstEntry_;
  std::string failure_;
  // Records why a load failed and returns its result code.
  int Failed(int result, std::string why);
  // The failure of reading the `n` bytes of a record at `offset`.
  int ReadFailed(int result, int index, const char* record, uint64_t offset, std::size_t n);
  int32_t sceneCount_ = 0;
  std::vector<std::unique_ptr<SceneObject>> scenes_;
  MagazineVolumeEnv volumeEnv_;
  bool opened_ = false;
  bool lockAndDismount_ = true;
};
