/*
 * Reads the directory and scene records of a multi-scene camera file, converts them to host order
 * and hands them to one descriptor per scene. Open must succeed first: it fills the directory
 * through which later calls find a scene and its kind. CheckScene then loads the scene header
 * before the other records, because the block lengths in that header place whatever follows it.
 * Frame and FPN reads use the same offsets and load the records they lack. Failures come back as
 * negative codes, and the scene-loading steps mostly leave a text in failure_ as well.
 */
#include "magazine/DataMagazine.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <new>
#include <stdexcept>

#include "RecordLayout.h"
#include "sections/RecordType.h"
#include "zen/base/trace.h"
#include "zen/base/wholefile.h"

using namespace magazine_layout;

namespace {

constexpr int kSeekFailed = -1, kShortRead = -2, kNoMemory = -4;
constexpr int32_t kMaxFrameLength = 1 << 30;  // as the VSFF reader caps a frame

// Tests the name the lookup writes to out, not the code itself. The lookup has to come first in
// the condition, since out is not initialised.
bool IsJoCreator(const uint8_t* code) {
  char out[5];
  return FindRecordType(reinterpret_cast<const char*>(code), out) == 0 && out[0] == 'j' &&
         out[1] == 'o';
}

}  // namespace

DataMagazine::DataMagazine() = default;

DataMagazine::DataMagazine(std::string auxPath, std::string path, MagazineVolumeEnv volume)
    : auxPath_(std::move(auxPath)), path_(std::move(path)), volumeEnv_(std::move(volume)) {}

// The files are closed first, as they may lie on the volume that is about to be dismounted. A
// magazine whose Open did not succeed leaves its volume alone.
DataMagazine::~DataMagazine() {
  if (aux_) std::fclose(aux_);
  if (file_) std::fclose(file_);
  aux_ = file_ = nullptr;
  if (opened_ && !path_.empty()) {
    MagazineVolume volume(path_, volumeEnv_);
    if (volume.DriveType() == MagazineVolume::kRemovable && lockAndDismount_) {
      volume.Lock();
      if (!volume.Dismount()) {
        char text[256];
        StrFormat256(text, "cannot dismount volume[%u]\n", unsigned(volume.LastError()));
        zen::Trace(text);
      }
    }
    // Undoes the request made in Open. It runs also after SkipLockAndDismount, which only turns
    // off the block above.
    volume.PreventRemoval(false);
    volume.Close();
  }
}

// On success buf holds exactly n bytes, on failure it is empty, so callers can use empty() as "not
// loaded". The file position is left just behind the bytes read, which LoadSceneFpn relies on.
int DataMagazine::ReadAt(uint64_t offset, std::vector<uint8_t>& buf, std::size_t n) {
  try {
    buf.assign(n, 0);
  } catch (const std::bad_alloc&) {
    buf.clear();
    return kNoMemory;
  }
  // off_t is signed, so an offset above INT64_MAX would turn negative. A seek past the end of the
  // file succeeds; it is the read below that then reports a short read.
  if (!file_ || offset > uint64_t(INT64_MAX) || fseeko(file_, off_t(offset), SEEK_SET) != 0) {
    buf.clear();
    return kSeekFailed;
  }
  if (std::fread(buf.data(), 1, n, file_) != n) {
    buf.clear();
    return kShortRead;
  }
  return 0;
}

// Gives 1 only when the auxiliary record, the volume header and the directory are all present.
// After a failure the parts that were read stay, so IsRecognised and StoredSceneCount can still
// answer.
int DataMagazine::Open() {
  // Only regular files are opened: the open of a FIFO would wait for a
  // writer, and a folder or a device holds no magazine.
  if (!auxPath_.empty() && !zen::ExistsButIsNotRegularFile(auxPath_)) aux_ = std::fopen(auxPath_.c_str(), "rb");
  if (!zen::ExistsButIsNotRegularFile(path_)) file_ = std::fopen(path_.c_str(), "rb");
  if (file_) {
    // The size is taken before any record is read because the later bounds checks compare against
    // it. If it cannot be found it stays 0 and no directory is accepted.
    if (fseeko(file_, 0, SEEK_END) == 0) {
      const off_t end = ftello(file_);
      fileSize_ = end > 0 ? uint64_t(end) : 0;
    }
    // The auxiliary record: 50 zero bytes unless a file gives them.
    auxRecord_.assign(50, 0);
    // Without an auxiliary file the zero record stands and the magazine can still open. A file
    // that is there but shorter than 50 bytes clears the record, and Open then fails.
    if (aux_) {
      if (std::fseek(aux_, 0, SEEK_SET) != 0 || std::fread(auxRecord_.data(), 1, 50, aux_) != 50) {
        auxRecord_.clear();
      } else {
        Convert(auxRecord_.data(), 50, AuxRecord());
        // Keeps the last two digits of a signed byte: 103 becomes 3, and a negative value stays
        // negative.
        auxRecord_[16] = uint8_t(int8_t(auxRecord_[16]) % 100);
      }
    }
    if (ReadAt(0, volumeHeader_, 32) == 0) Convert(volumeHeader_.data(), 32, VolumeHeader());
    // The first entry tells a magazine from other files even when the scene
    // count is damaged.
    if (!volumeHeader_.empty() && fileSize_ >= 32 + 64 && ReadAt(32, firstEntry_, 64) == 0)
      Convert(firstEntry_.data(), 64, DirectoryEntry());
    if (!volumeHeader_.empty()) {
      // The count is widened to 64 bits so that the multiplication cannot overflow. Three scenes
      // need 3 * 64 = 192 bytes after the 32-byte header, so the file must have at least 224.
      const int64_t count = S32(volumeHeader_.data(), 24);
      const int64_t size = count * 64;
      // A count the file cannot hold is no directory, whatever it says.
      if (count > 0 && size <= INT32_MAX && uint64_t(32 + size) <= fileSize_ &&
          ReadAt(32, directory_, std::size_t(size)) == 0) {
        for (int64_t i = 0; i < count; ++i) {
          Convert(directory_.data() + i * 64, 64, DirectoryEntry());
        }
      }
    }
  }
  if (!auxRecord_.empty() && !volumeHeader_.empty() && !directory_.empty()) {
    sceneCount_ = S32(volumeHeader_.data(), 24);
    scenes_.clear();
    // The slots start out null; CheckScene creates the descriptor when a scene is first asked for.
    scenes_.resize(std::size_t(sceneCount_));
    opened_ = true;
    MagazineVolume volume(path_, volumeEnv_);
    if (volume.DriveType() == MagazineVolume::kRemovable) volume.PreventRemoval(true);
    volume.Close();
    return 1;
  }
  return 0;
}

// The pointer leads into directory_, whose entries Open has already put in host order. After a
// failed first Open sceneCount_ is still 0, so every index gives null.
const uint8_t* DataMagazine::Entry(int index) const {
  if (!file_ || directory_.empty() || index < 0 || index >= sceneCount_) return nullptr;
  return directory_.data() + std::size_t(index) * 64;
}

// The order of the tests matters: a '5' or '8' as second character decides the kind before any
// name is compared.
DataMagazine::Kind DataMagazine::KindOf(int index) const {
  const uint8_t* e = Entry(index);
  if (!e) return Kind::None;
  if (e[1] == '5') return Kind::D5w;
  if (e[1] == '8') return Kind::H8;
  if (IsJoCreator(e)) return Kind::Jo;
  if (std::memcmp(e, "dav7", 4) == 0) return Kind::Dav7;
  if (std::memcmp(e, "ypla", 4) == 0) return Kind::Ypla;
  return Kind::None;
}

bool DataMagazine::IsRecognised() const {
  // Looks at firstEntry_ and not at directory_, which stays empty when the scene count is damaged.
  if (!file_ || volumeHeader_.size() < 32 || firstEntry_.size() < 64) return false;
  // A raw image file begins with its tag; its header words may spell
  // anything where a directory entry would be.
  if (std::memcmp(volumeHeader_.data(), "vemRAWIM", 8) == 0) return false;
  char creator[5];
  return FindRecordType(reinterpret_cast<const char*>(firstEntry_.data()), creator) == 0;
}

// Unsigned, unlike sceneCount_: a stored count of 0xFFFFFFFF is reported as 4294967295 and not as
// -1.
uint32_t DataMagazine::StoredSceneCount() const {
  return volumeHeader_.size() < 32 ? 0 : U32(volumeHeader_.data(), 24);
}

// Stores the text and passes the code through, so that a caller can record a failure and return it
// in one statement.
int DataMagazine::Failed(int result, std::string why) {
  failure_ = std::move(why);
  return result;
}

int DataMagazine::ReadFailed(int result, int index, const char* record, uint64_t offset, std::size_t n) {
  const std::string scene = "scene " + std::to_string(index) + ": ";
  if (result == kNoMemory)
    return Failed(result, scene + "no memory for the " + std::to_string(n) + " bytes of the " + record);
  return Failed(result, scene + "the " + record + " (" + std::to_string(n) + " bytes at byte " +
                            std::to_string(offset) + ") does not lie within the file (" +
                            std::to_string(fileSize_) + " bytes)");
}

bool DataMagazine::IsD5wScene(int index) const { return KindOf(index) == Kind::D5w; }
bool DataMagazine::IsH8Scene(int index) const { return KindOf(index) == Kind::H8; }
bool DataMagazine::IsJoScene(int index) const { return KindOf(index) == Kind::Jo; }
bool DataMagazine::IsDav7Scene(int index) const { return KindOf(index) == Kind::Dav7; }
bool DataMagazine::IsYplaScene(int index) const { return KindOf(index) == Kind::Ypla; }

// The header's word at 12 places the first scene, and the entries' words at 16 count only by their
// distance from the first entry's. With 1000 in the header, 500 in the first entry and 900 in this
// one, the scene is at 1400. The index must have an entry, which callers check before they get
// here.
uint64_t DataMagazine::ScenePosition(int index) const {
  const uint8_t* e = Entry(index);
  // The stored positions are 32-bit and wrap as the directory defines them.
  uint32_t p = U32(volumeHeader_.data(), 12) + U32(e, 16) - U32(directory_.data(), 16);
  const Kind k = KindOf(index);
  // For these two kinds the entry's word at 32 is a further offset to the scene header.
  if (k == Kind::D5w || k == Kind::H8) p += U32(e, 32);
  return p;
}

SceneObject* DataMagazine::GetScene(int index) const {
  if (index < 0 || index >= sceneCount_ || std::size_t(index) >= scenes_.size()) {
    throw std::out_of_range("DataMagazine::GetScene: scene index out of range");
  }
  return scenes_[std::size_t(index)].get();
}

// A repeated call keeps the descriptor and reads its records again. Loading stops at the first
// failure, and the descriptor then stays in its slot with what it has. A D5w or H8 scene with a
// wrong type digit still gives 0, with its descriptor marked invalid.
int DataMagazine::CheckScene(int index) {
  failure_.clear();
  const Kind kind = KindOf(index);
  if (kind == Kind::None) {
    const uint8_t* e = Entry(index);
    std::string code;
    // Bytes that cannot be printed become dots; an index outside the directory has no entry and
    // gives an empty code.
    for (int i = 0; e && i < 4; ++i) code += (e[i] >= 0x20 && e[i] < 0x7F) ? char(e[i]) : '.';
    return Failed(kShortRead, "scene " + std::to_string(index) + ": the directory entry's type code \"" + code +
                                  "\" names no scene kind");
  }
  auto& slot = scenes_[std::size_t(index)];
  if (!slot) {
    SceneObject* d = nullptr;
    switch (kind) {
      case Kind::D5w: d = new (std::nothrow) D5wObject; break;
      case Kind::H8: d = new (std::nothrow) H8Object; break;
      case Kind::Jo: d = new (std::nothrow) JoObject; break;
      case Kind::Dav7: d = new (std::nothrow) Vd6Object; break;
      default: d = new (std::nothrow) yplaObject; break;
    }
    if (!d) return kNoMemory;
    slot.reset(d);
  }
  // The casts below rest on the slot having been created from the same directory entry, so
  // descriptor type and kind agree.
  if (kind == Kind::D5w || kind == Kind::H8) {
    auto& d = static_cast<D5wObject&>(*slot);
    const bool h8 = kind == Kind::H8;
    int r = LoadD5wHeader(index, d, h8);
    // Conditions must be loaded before the H8 extras, whose lengths are stored in that record.
    for (int which = 0; r == 0 && which < 3; ++which) r = LoadD5wRecord(index, d, h8, which);
    if (r == 0 && h8) r = LoadH8Extras(index, static_cast<H8Object&>(d));
    return r;
  }
  auto& d = static_cast<JoObject&>(*slot);
  int r = LoadJoHeader(index, d);
  if (r == 0) r = LoadJoGeneral(index, d);
  if (r == 0) r = LoadJoConditions(index, d);
  if (r == 0) r = LoadJoFrameSize(index, d);
  return r;
}

// ---- Jo family -----------------------------------------------------------

int DataMagazine::LoadJoHeader(int index, JoObject& d) {
  // The buffer is taken out, refilled and handed back even when the read failed. It is empty then,
  // so the descriptor drops the record and does not keep an old one. The other Jo loaders work the
  // same way.
  SceneRecord buf = d.TakeSceneHeader();
  const int r = ReadAt(ScenePosition(index), buf, JoObject::kSceneHeaderSize);
  if (r == 0) Convert(buf.data(), buf.size(), JoSceneHeader());
  d.SetSceneHeader(std::move(buf));
  if (r != 0) return ReadFailed(r, index, "scene header", ScenePosition(index), JoObject::kSceneHeaderSize);
  return r;
}

// Block 0 is the general record, 1 the conditions, 2 the FPN block, 3 the frame-size record and 4
// the frame data. With lengths 1960, 1632 and 5000 the FPN block starts at scene + 514 + 1960 +
// 1632 = scene + 4106, and the frame-size record at scene + 9106. The scene header must be loaded
// and in host order.
uint64_t DataMagazine::JoBlock(int index, const JoObject& d, int blocks) const {
  const uint8_t* h = const_cast<JoObject&>(d).SceneHeader();
  uint64_t off = ScenePosition(index) + JoObject::kSceneHeaderSize;
  // The lengths are the 32-bit words at bytes 6, 10, 14 and 18; the sum is 64-bit and does not
  // wrap as the scene position does.
  for (int b = 0; b < blocks; ++b) off += U32(h, 6 + 4 * std::size_t(b));
  return off;
}

int DataMagazine::LoadJoGeneral(int index, JoObject& d) {
  if (!d.SceneHeader()) {
    if (int r = LoadJoHeader(index, d)) return r;
  }
  SceneRecord buf = d.TakeGeneral();
  const int r = ReadAt(JoBlock(index, d, 0), buf, JoObject::kGeneralSize);
  if (r == 0) Convert(buf.data(), buf.size(), JoGeneral());
  d.SetGeneralRecord(std::move(buf));
  if (r != 0) return ReadFailed(r, index, "general record", JoBlock(index, d, 0), JoObject::kGeneralSize);
  return r;
}

int DataMagazine::LoadJoConditions(int index, JoObject& d) {
  if (!d.SceneHeader()) {
    if (int r = LoadJoHeader(index, d)) return r;
  }
  SceneRecord buf = d.TakeConditions();
  const int r = ReadAt(JoBlock(index, d, 1), buf, JoObject::kConditionsSize);
  if (r == 0) {
    // Dav7 scenes have a conversion table of their own for loading this record.
    Convert(buf.data(), buf.size(), KindOf(index) == Kind::Dav7 ? Dav7ConditionsLoad() : JoConditions());
  }
  d.SetConditionsRecord(std::move(buf));
  if (r != 0) return ReadFailed(r, index, "conditions record", JoBlock(index, d, 1), JoObject::kConditionsSize);
  return r;
}

int DataMagazine::LoadJoFrameSize(int index, JoObject& d) {
  if (!d.SceneHeader()) {
    if (int r = LoadJoHeader(index, d)) return r;
  }
  SceneRecord buf = d.TakeFrameSize();
  const int r = ReadAt(JoBlock(index, d, 3), buf, JoObject::kFrameSizeSize);
  if (r == 0) Convert(buf.data(), buf.size(), JoFrameSize());
  d.SetFrameSizeRecord(std::move(buf));
  if (r != 0) return ReadFailed(r, index, "frame-size record", JoBlock(index, d, 3), JoObject::kFrameSizeSize);
  // The descriptor derives the length from the record, so it can only be judged after the
  // hand-over. A refused record is dropped again, which makes LoadJoMissing treat it as not
  // loaded.
  if (d.FrameLength() < 1 || d.FrameLength() > kMaxFrameLength) {
    // Copied first, because handing over the empty record sets the geometry anew and the message
    // needs the refused value.
    const int32_t length = d.FrameLength();
    d.SetFrameSizeRecord({});
    return Failed(kShortRead, "scene " + std::to_string(index) + ": the frame length " + std::to_string(length) +
                                  " (frame-size record) is not usable");
  }
  return 0;
}

// Gives 0 also for an index without an entry and for a slot that CheckScene has not filled. Only
// the start of the data is tested: data that would begin exactly at the end of the file pass here,
// and ReadFrame then refuses the frames.
int DataMagazine::CheckFrameData(int index) {
  failure_.clear();
  auto* d = Entry(index) ? dynamic_cast<JoObject*>(scenes_[std::size_t(index)].get()) : nullptr;
  if (!d) return 0;  // D5w and H8 scenes place their frames otherwise
  if (int r = LoadJoMissing(index, *d)) return r;
  // The record lengths of the scene header place the frame data: a block
  // that begins past the end of the file holds no frame of the scene.
  if (const uint64_t data = JoBlock(index, *d, 4); data > fileSize_) {
    const uint8_t* h = d->SceneHeader();
    return Failed(kShortRead, "scene " + std::to_string(index) + ": the frame data would begin at byte " +
                                  std::to_string(data) + ", past the end of the file (" + std::to_string(fileSize_) +
                                  " bytes): the scene header's record lengths (bytes 6, 10, 14 and 18) are " +
                                  std::to_string(U32(h, 6)) + ", " + std::to_string(U32(h, 10)) + ", " +
                                  std::to_string(U32(h, 14)) + " and " + std::to_string(U32(h, 18)));
  }
  return 0;
}

// Loads only what is absent, so repeated frame reads do not read the records again. The general
// record is left out, as neither offsets nor frame ranges need it.
int DataMagazine::LoadJoMissing(int index, JoObject& d) {
  if (!d.SceneHeader()) {
    if (int r = LoadJoHeader(index, d)) return r;
  }
  if (!d.ConditionsRecord()) {
    if (int r = LoadJoConditions(index, d)) return r;
  }
  if (!d.FrameSizeRecord()) {
    if (int r = LoadJoFrameSize(index, d)) return r;
  }
  return 0;
}

// Two calls bring the records back to where they were. Between them ReadFrame and SceneListText
// must not be used on the scene, because they take the fields in host order. The scene header is
// not touched, so block offsets stay valid.
void DataMagazine::ToggleSceneByteOrder(JoObject* scene) const {
  if (!scene) return;
  if (uint8_t* g = scene->GeneralRecord()) Convert(g, JoObject::kGeneralSize, JoGeneral());
  if (uint8_t* c = scene->ConditionsRecord()) Convert(c, JoObject::kConditionsSize, JoConditions());
  if (uint8_t* f = scene->FrameSizeRecord()) Convert(f, JoObject::kFrameSizeSize, JoFrameSize());
}

int DataMagazine::LoadSceneFpn(int index, SceneObject* scene) {
  failure_.clear();
  auto* d = dynamic_cast<JoObject*>(scene);
  if (!d) return 0;  // D5w and H8 scenes have no FPN block to read
  if (!Entry(index)) return Failed(kSeekFailed, "scene " + std::to_string(index) + " is not in the directory");
  if (int r = LoadJoMissing(index, *d)) return r;
  const uint64_t at = JoBlock(index, *d, 2);
  std::vector<uint8_t> header;
  if (int r = ReadAt(at, header, 32)) return ReadFailed(r, index, "FPN header", at, 32);
  Convert(header.data(), 32, FpnHeader());
  const int32_t w = S16(header.data(), 14);
  const int32_t h = S16(header.data(), 16);
  // The header's third length word is the size of the whole FPN block, including its own 32-byte
  // header.
  const uint64_t blockSize = U32(d->SceneHeader(), 14);
  // The FPN data must lie in the block, and the block in the file, before
  // anything is allocated for it.
  const std::string inScene = "scene " + std::to_string(index) + ": ";
  if (w < 0 || h < 0)
    return Failed(kShortRead, inScene + "the FPN size " + std::to_string(w) + " x " + std::to_string(h) +
                                  " (FPN header) is not usable");
  // A 1024 x 512 FPN needs 524288 bytes, so the block must be at least 524320 long. Testing for 32
  // first keeps the subtraction from wrapping.
  if (blockSize < 32 || uint64_t(w) * uint64_t(h) > blockSize - 32)
    return Failed(kShortRead, inScene + "the FPN block size " + std::to_string(blockSize) +
                                  " (scene header) does not hold the " + std::to_string(w) + " x " +
                                  std::to_string(h) + " FPN data");
  if (at + blockSize > fileSize_)
    return Failed(kShortRead, inScene + "the FPN block (" + std::to_string(blockSize) + " bytes at byte " +
                                  std::to_string(at) + ") does not lie within the file (" +
                                  std::to_string(fileSize_) + " bytes)");
  auto img = std::make_unique<IMGObject>(w, h, int16_t(1), int16_t(16), int16_t(1), int16_t(1));
  if (!img->Data()) return Failed(kNoMemory, inScene + "no memory for the FPN data");
  const std::size_t n = std::size_t(w) * std::size_t(h);
  // Continues where ReadAt stopped, right behind the FPN header, so nothing may move the position
  // of file_ in between. A width or height of 0 reads nothing and counts as success.
  if (n > 0 && std::fread(img->Data(), 1, n, file_) != n) {
    d->SetFpnImage(nullptr);
    return ReadFailed(kShortRead, index, "FPN data", at + 32, n);
  }
  d->SetFpnImage(std::move(img));
  return 0;
}

int DataMagazine::ReadJoFrame(int index, int32_t frame, JoObject* scene) {
  return ReadFrame(index, frame, scene);
}

int DataMagazine::ReadDav7Frame(int index, int32_t frame, JoObject* scene) {
  return ReadFrame(index, frame, scene);
}

// Frames lie one after another from block 4 on, each FrameLength() bytes long, with the begin
// frame first. The refusals made here return only a code; failure_ gets a text only when a missing
// record fails to load.
int DataMagazine::ReadFrame(int index, int32_t frame, JoObject* d) {
  if (!d || !Entry(index)) return kSeekFailed;
  if (int r = LoadJoMissing(index, *d)) return r;
  // The previous frame's image is reused when it has the frame's length:
  // every byte is read again, and no caller keeps an image past the next
  // read. A failed read leaves no frame image.
  std::unique_ptr<IMGObject> img = d->TakeFrameImage();
  const int32_t begin = S32(d->ConditionsRecord(), 188);
  const int32_t end = S32(d->ConditionsRecord(), 192);
  // Both ends belong to the range. The image has already been taken from the descriptor, so this
  // return and the ones below leave it without a frame.
  if (frame < begin || frame > end) return kShortRead;
  const int32_t len = d->FrameLength();
  // Begin frames may be negative: with begin -100, frame -98 is 2 lengths into the data. The
  // difference is taken in 64 bits because the two ends may be further apart than an int32_t can
  // hold.
  const uint64_t at = JoBlock(index, *d, 4) + uint64_t(int64_t(frame) - begin) * uint64_t(len);
  if (at + uint64_t(len) > fileSize_) return kShortRead;  // never allocate past the file
  if (!img || img->ByteSize() != len || !img->Data()) {
    img.reset();
    img = std::make_unique<IMGObject>(len);
  }
  if (!img->Data()) return kNoMemory;
  // One positioned read straight into the image: no seek, no stdio buffer
  // between the file and the frame. A read the kernel cuts short (a signal,
  // a very large frame) continues where it stopped; end of file is a short
  // read.
  const int fd = fileno(file_);
  if (fd < 0 || at > uint64_t(INT64_MAX)) return kSeekFailed;
  uint8_t* p = img->Data();
  off_t pos = off_t(at);
  for (std::size_t left = std::size_t(len); left > 0;) {
    const ssize_t n = ::pread(fd, p, left, pos);
    // An interrupted call is simply repeated. EINVAL is reported like a failed seek, while end of
    // file (0) and other errors count as a short read.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) return kSeekFailed;
    if (n <= 0) return kShortRead;
    p += n;
    pos += n;
    left -= std::size_t(n);
  }
  d->SetFrameImage(std::move(img));
  return 0;
}

// ---- D5w and H8 ----------------------------------------------------------

const uint8_t* DataMagazine::D5wHeader(const D5wObject& d, bool) const {
  // The virtual call already selects the H8 header for an H8 descriptor, so the flag is not needed
  // here.
  const SceneRecord& h = d.SceneHeaderRecord();
  return h.empty() ? nullptr : h.data();
}

// Works like JoBlock with a header of 510 or 514 bytes: block 0 is the general record, 1 the
// conditions, 2 the camera settings, and 3 the first extra record of an H8 scene.
uint64_t DataMagazine::D5wBlock(int index, const D5wObject& d, bool h8, int blocks) const {
  const uint8_t* h = D5wHeader(d, h8);
  uint64_t off = ScenePosition(index) + (h8 ? H8Object::kSceneHeaderSize : D5wObject::kSceneHeaderSize);
  for (int b = 0; b < blocks; ++b) off += U32(h, 6 + 4 * std::size_t(b));
  return off;
}

int DataMagazine::LoadD5wHeader(int index, D5wObject& d, bool h8) {
  SceneRecord buf;
  const std::size_t n = h8 ? H8Object::kSceneHeaderSize : D5wObject::kSceneHeaderSize;
  const int r = ReadAt(ScenePosition(index), buf, n);
  if (r != 0) {
    d.MarkInvalid();
    return ReadFailed(r, index, "scene header", ScenePosition(index), n);
  }
  Convert(buf.data(), n, h8 ? H8SceneHeader() : D5wSceneHeader());
  // The second character of the type code must fit the kind. A wrong one marks the descriptor
  // invalid but is no failure, so the result is still 0.
  const bool digitOk = h8 ? buf[1] == '8' : (buf[1] == '5' || buf[1] == '8');
  if (!digitOk) d.MarkInvalid();
  if (h8) {
    static_cast<H8Object&>(d).SetH8SceneHeader(std::move(buf));
  } else {
    d.SetSceneHeader(std::move(buf));
  }
  return 0;
}

// which: 0 general, 1 conditions, 2 camera settings.
int DataMagazine::LoadD5wRecord(int index, D5wObject& d, bool h8, int which) {
  // Hands a record to the setter that belongs to `which`; an empty one drops what the descriptor
  // held.
  auto store = [&](SceneRecord r) {
    if (which == 0) d.SetGeneralRecord(std::move(r));
    else if (which == 1) d.SetConditionsRecord(std::move(r));
    else d.SetCameraSettings(std::move(r));
  };
  // An invalid descriptor keeps no records and reports success. Nothing in this file clears the
  // mark, so later calls end here as well.
  if (d.Invalid()) {
    store({});
    return 0;
  }
  if (!D5wHeader(d, h8)) {
    if (int r = LoadD5wHeader(index, d, h8)) return r;
    // Recurses once at most, since the invalid branch at the top returns immediately after
    // dropping the record.
    if (d.Invalid()) return LoadD5wRecord(index, d, h8, which);
  }
  static const std::size_t kSizes[] = {D5wObject::kGeneralSize, D5wObject::kConditionsSize,
                                       D5wObject::kSettingsSize};
  SceneRecord buf = which == 0 ? d.TakeGeneral() : which == 1 ? d.TakeConditions() : d.TakeSettings();
  const int r = ReadAt(D5wBlock(index, d, h8, which), buf, kSizes[which]);
  if (r != 0) {
    static const char* const kNames[] = {"general record", "conditions record", "camera settings record"};
    const uint64_t at = D5wBlock(index, d, h8, which);
    d.MarkInvalid();
    store({});
    return ReadFailed(r, index, kNames[which], at, kSizes[which]);
  }
  if (which == 0) {
    Convert(buf.data(), buf.size(), D5wGeneral());
    // Byte 105 is the second character of the type code at 104, the same code SceneListText looks
    // up.
    const bool digitOk = h8 ? buf[105] == '8' : (buf[105] == '5' || buf[105] == '8');
    if (!digitOk) {
      d.MarkInvalid();
      store({});
      return 0;
    }
  } else if (which == 1) {
    Convert(buf.data(), buf.size(), h8 ? H8Conditions() : D5wConditions());
  } else {
    Convert(buf.data(), buf.size(), h8 ? H8Settings() : D5wSettings());
  }
  store(std::move(buf));
  return 0;
}

int DataMagazine::LoadH8Extras(int index, H8Object& d) {
  if (d.Invalid()) {
    d.SetExtraRecord({}, 0);
    d.SetExtraRecord({}, 1);
    return 0;
  }
  if (d.Conditions().empty()) {
    if (int r = LoadD5wRecord(index, d, true, 1)) return r;
    if (d.Invalid()) return 0;
  }
  // Position and length come from different records: the conditions give the bytes to read (words
  // at 700 and 704), the scene header gives the distance from one block to the next.
  uint64_t at = D5wBlock(index, d, true, 3);
  for (int i = 0; i < 2; ++i) {
    const uint32_t len = U32(d.Conditions().data(), i == 0 ? 700 : 704);
    SceneRecord buf;
    // A length the file cannot hold is a short read before any allocation.
    int r = at + len > fileSize_ ? kShortRead : ReadAt(at, buf, len);
    if (r != 0) {
      // The two extras are kept or dropped together, so a failure of the second also removes the
      // first.
      d.MarkInvalid();
      d.SetExtraRecord({}, 0);
      d.SetExtraRecord({}, 1);
      return ReadFailed(r, index, i == 0 ? "first extra record" : "second extra record", at, len);
    }
    // Only the first 48 bytes have fields to convert; a shorter record is converted up to its own
    // end.
    Convert(buf.data(), buf.size() < 48 ? buf.size() : 48, H8Extra());
    d.SetExtraRecord(std::move(buf), i);
    // Moves on by the header's length word at 18 and not by len, so a record shorter than its
    // block does not shift the next one.
    at += U32(D5wHeader(d, true), 6 + 4 * std::size_t(3 + i));
  }
  return 0;
}

// ---- scene list ----------------------------------------------------------

std::string DataMagazine::SceneListText() const {
  // The text is the scene count and then one entry per scene, each closed by a slash. A scene that
  // is not loaded still gets an entry, so the position in the list remains the scene index.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d/", sceneCount_);
  std::string out = buf;
  for (int i = 0; i < sceneCount_; ++i) {
    const Kind kind = KindOf(i);
    const SceneObject* s = i < int(scenes_.size()) ? scenes_[std::size_t(i)].get() : nullptr;
    const uint8_t* gen = nullptr;
    const uint8_t* cond = nullptr;
    int rate = 0;
    if (auto* jo = dynamic_cast<const JoObject*>(s)) {
      gen = jo->GeneralRecord();
      cond = jo->ConditionsRecord();
      if (jo->FrameSizeRecord()) rate = S16(jo->FrameSizeRecord(), 6);
      // The rate comes from the frame-size record, so without it the scene is listed as not
      // loaded.
      if (!jo->FrameSizeRecord()) gen = nullptr;
    } else if (auto* d5 = dynamic_cast<const D5wObject*>(s)) {
      // A D5w or H8 scene is shown in full only when all three records are there and the
      // descriptor is valid.
      if (!d5->Invalid() && !d5->General().empty() && !d5->Conditions().empty() &&
          !d5->Settings().empty()) {
        gen = d5->General().data();
        cond = d5->Conditions().data();
        rate = S16(d5->Settings().data(), 2);
      }
    }
    if (kind != Kind::None && gen && cond) {
      char creator[5] = "????";
      FindRecordType(reinterpret_cast<const char*>(gen + 104), creator);
      const char id[2] = {char(gen[136]), 0};
      // Date and time are single signed bytes at 196 to 201, so a negative value is printed with
      // its sign.
      auto sb = [&](int o) { return int(int8_t(cond[o])); };
      std::snprintf(buf, sizeof buf, "%s %s %d %d %02d/%02d/%02d %02d:%02d:%02d %d %d/", creator, id,
                    S32(cond, 204), rate, sb(196), sb(197), sb(198), sb(199), sb(200), sb(201),
                    S32(cond, 188), S32(cond, 192));
    } else {
      // No records to show: the directory's creator code when it has one.
      char creator[5] = "???";
      const uint8_t* e = Entry(i);
      if (kind == Kind::None || !e || FindRecordType(reinterpret_cast<const char*>(e), creator) != 0) {
        std::strcpy(creator, "???");
      }
      // Has the same fields as a full entry, so a reader can split both alike. The frame range 0
      // to -1 is an empty one.
      std::snprintf(buf, sizeof buf, "%s %s %d %d %02d/%02d/%02d %02d:%02d:%02d %d %d/", creator, "-1",
                    -1, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    }
    out += buf;
  }
  return out;
}
