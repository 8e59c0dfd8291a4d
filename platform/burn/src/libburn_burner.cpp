// DiscBurner over libburn (drives, media, writing), libisofs (the image
// tree) and libisoburn (sessions on every kind of medium, stdio: files
// included, and erasing them).
//
// libisofs.h forward-declares a global struct burn_source while libburn.h
// puts its declarations in namespace burn: include libisofs, then libburn,
// then bring the namespace in, then libisoburn.
#include <cinttypes>
#include <cstdint>

#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
using namespace burn;
#include <libisoburn/libisoburn.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "disc_layout.h"
#include "placement.h"
#include "probe.h"
#include "zen/burn/burner.h"
#include "zen/burn/media.h"

namespace zen::burn {
namespace {

constexpr int kFifoBytes = 4 * 1024 * 1024;

// The mark of this writer's sessions, with each session's start block in
// their application identifier (layout::SessionMark). A session with it
// whose checksum tag is missing is the rest of a write that did not reach
// its end; sessions without it (another program's, and this writer's from
// before it marked them) are kept as they are.
constexpr char kMark[] = "ZENTARO DISC WRITER";
// Sessions are read without their checksums: the writer's own tags are for
// telling a whole session from the rest of a write, and a head whose size
// was cut or moved (its own tag then no longer matches) is still read.
constexpr int kReadExtensions =
    isoburn_ropt_noaaip | isoburn_ropt_noacl | isoburn_ropt_noea | isoburn_ropt_nomd5tag;

// libburn's write worker posts this (at DEBUG severity) as its very last
// message: "Write thread on drive N ended". burn_drive_get_status() turns to
// BURN_DRIVE_IDLE before that, while the worker still drops its reference to
// the write options and its buffer; the drive is the burner's again only
// after the message.
constexpr int kWriteThreadEnded = 0x00020178;
// How long an image generator that outlives the write is waited for before
// it is cancelled, as xorriso does (its pacifier loop gives it 5 s).
constexpr auto kGeneratorGrace = std::chrono::seconds(5);
// How long an idle drive waits for the worker's end message. A job libburn
// refused at once started no worker, but one that failed at once looks the
// same on return and may still be finishing: its message gets a moment. A
// started worker always posts it; should it not come within the limit, the
// result is not held back for ever (the worker's options are then left to
// it, and the medium stays locked). ZENTARO_BURN_WORKER_END_MS sets the
// limit in milliseconds (the tests hold a worker past it).
constexpr auto kQuickEndGrace = std::chrono::milliseconds(1000);
std::chrono::milliseconds WorkerEndLimit() {
  const char* v = std::getenv("ZENTARO_BURN_WORKER_END_MS");
  const long ms = v ? std::strtol(v, nullptr, 10) : 0;
  return std::chrono::milliseconds(ms > 0 ? ms : 30000);
}

// SIGINT and SIGTERM held while an erase runs: a signal between
// libisoburn's erase of the head and the marks would leave every session's
// own descriptors to be found again. What arrives meanwhile is noted and
// raised again once the hold ends, under the dispositions the process had
// before; a complete erase, which may take an hour, stops at it once its
// marks are written (NotedSignal). Holds nest (one burner per drive).
std::mutex signalHoldMutex;
int signalHolds = 0;
struct sigaction signalsBefore[2];
std::atomic<int> signalsNoted{0};
constexpr int kHeldSignals[2] = {SIGINT, SIGTERM};

extern "C" void NoteSignal(int sig) { signalsNoted.fetch_or(sig == SIGINT ? 1 : 2); }

void HoldSignals() {
  std::lock_guard<std::mutex> lock(signalHoldMutex);
  if (signalHolds++ > 0) return;
  struct sigaction note {};
  note.sa_handler = NoteSignal;
  sigemptyset(&note.sa_mask);
  note.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kHeldSignals[i], &note, &signalsBefore[i]);
}

void ReleaseSignals() {
  std::lock_guard<std::mutex> lock(signalHoldMutex);
  if (signalHolds == 0 || --signalHolds > 0) return;
  for (int i = 0; i < 2; ++i) sigaction(kHeldSignals[i], &signalsBefore[i], nullptr);
  const int noted = signalsNoted.exchange(0);
  for (int i = 0; i < 2; ++i)
    if (noted & (1 << i)) ::kill(::getpid(), kHeldSignals[i]);
}

// The signal a hold has noted and not yet raised again: SIGINT, SIGTERM, or
// 0 for none.
int NotedSignal() {
  const int noted = signalsNoted.load();
  return noted & 1 ? SIGINT : noted & 2 ? SIGTERM : 0;
}

bool IsWriteThreadEnd(int code, const char* text) {
  return code == kWriteThreadEnded && std::strstr(text, "Write thread") && std::strstr(text, "ended");
}

// Severities below NOTE are read for the job's end only, not reported.
bool Reported(const std::string& severity) {
  return severity != "DEBUG" && severity != "UPDATE" && severity != "ERRFILE" && severity != "ALL";
}

// Marks nodes that came from a session on the disc; libisofs records an
// old-image address for files only, and the list shows folders as well.
// The mark's data says which import read the node (each import is a
// generation of its own), or kCopiedHere for a file whose data was read
// from the disc into a copy on this computer.
int LoadedFromDisc(void* /*data*/, int /*flag*/) { return 1; }
constexpr intptr_t kCopiedHere = 1;

// Entries an import keeps beside the session's tree are cloned into it, the
// mark of those that came from an earlier session with them, generation
// and all.
int CloneLoadedMark(void* old, void** copy, int /*flag*/) {
  *copy = old;
  return 0;
}

bool IsLoaded(IsoNode* n) {
  void* data = nullptr;
  return iso_node_get_xinfo(n, LoadedFromDisc, &data) == 1;
}

// The import that read `n` (kCopiedHere: its data is a copy here); 0 when
// it did not come from the disc.
intptr_t LoadedBy(IsoNode* n) {
  void* data = nullptr;
  return iso_node_get_xinfo(n, LoadedFromDisc, &data) == 1 ? reinterpret_cast<intptr_t>(data) : 0;
}

void MarkLoaded(IsoNode* n, intptr_t generation) {
  iso_node_add_xinfo(n, LoadedFromDisc, reinterpret_cast<void*>(generation));
  if (iso_node_get_type(n) != LIBISO_DIR) return;
  IsoDirIter* it = nullptr;
  if (iso_dir_get_children(reinterpret_cast<IsoDir*>(n), &it) != 1) return;
  IsoNode* child = nullptr;
  while (iso_dir_iter_next(it, &child) == 1) MarkLoaded(child, generation);
  iso_dir_iter_free(it);
}

// "\a\b" or "a/b/" -> "/a/b"; the root is "/".
std::string NormalPath(const std::string& p) {
  std::string out = "/";
  for (char c : p) {
    if (c == '\\' || c == '/') {
      if (out.back() != '/') out += '/';
    } else {
      out += c;
    }
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string BaseName(const std::string& local) {
  std::string s = local;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool LibrariesUp(std::string& error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string message;
  std::call_once(once, [] {
    char msg[1024] = {0};
    ok = isoburn_initialize(msg, 0) == 1;
    if (!ok) {
      message = msg;
      return;
    }
    // Names are UTF-8 whatever the locale; under the C locale libisofs
    // would mangle every non-ASCII character.
    char utf8[] = "UTF-8";
    iso_set_local_charset(utf8, 0);
    // Messages are queued for Poll(), never printed. DEBUG is queued for
    // the one message that tells the end of a write job (see Poll); Poll
    // reports NOTE and above as before.
    char queue[] = "DEBUG", print[] = "NEVER", id[] = "zentaro : ";
    burn_msgs_set_severities(queue, print, id);
    // libisofs keeps a queue of its own: what it says while it reads a
    // session or generates one (a file it could not read, a tree it could
    // not load) is read by Poll too.
    char isoQueue[] = "NOTE", isoId[] = "libisofs : ";
    iso_set_msgs_severities(isoQueue, print, isoId);
    iso_node_xinfo_make_clonable(LoadedFromDisc, CloneLoadedMark, 0);
  });
  error = message;
  return ok;
}

struct DriveSlot {
  std::string address;
  std::string name;
};

class LibburnBurner final : public DiscBurner {
 public:
  explicit LibburnBurner(std::vector<DriveSlot> drives) : drives_(std::move(drives)) {
    NewImage();
  }
  ~LibburnBurner() override {
    hasLoaded_ = false;
    if (state_ == State::Writing) {
      burn_drive_cancel(drive_);
      WaitJobEnd(60000);
      FinishWrite();
    } else if (state_ == State::Erasing) {
      // The erase ends with its marks (a complete erase with its zeros),
      // also when the burner goes first.
      if (eraseWorker_.joinable()) eraseWorker_.join();
      Poll();
    }
    Release();
    UnlockMedium();
    if (image_) iso_image_unref(image_);
    CloseScratch();
  }

  std::vector<std::string> DriveNames() override {
    std::vector<std::string> out;
    for (const DriveSlot& d : drives_) out.push_back(d.name);
    return out;
  }

  std::vector<std::string> DriveAddresses() override {
    std::vector<std::string> out;
    for (const DriveSlot& d : drives_) out.push_back(d.address);
    return out;
  }

  bool SelectDrive(int index) override {
    if (index < 0 || index >= static_cast<int>(drives_.size()) || Busy()) return false;
    if (index == selected_ && drive_) return true;
    Release();
    selected_ = index;
    return Acquire(false);
  }

  std::string DriveAddress() override {
    return selected_ >= 0 ? drives_[static_cast<size_t>(selected_)].address : std::string();
  }

  DriveCaps Capabilities() override {
    // The erase's worker has the drive: what it was when the erase began.
    if (state_ == State::Erasing) return shown_.caps;
    if (!drive_) return {};
    if (FileDrive()) return FileDriveCaps();
    DriveInfoFlags f;
    const burn_drive_info& i = info_[0];
    f.readDvdRam = i.read_dvdram;
    f.readDvdR = i.read_dvdr;
    f.readDvdRom = i.read_dvdrom;
    f.readCdr = i.read_cdr;
    f.readCdrw = i.read_cdrw;
    f.writeDvdRam = i.write_dvdram;
    f.writeDvdR = i.write_dvdr;
    f.writeCdr = i.write_cdr;
    f.writeCdrw = i.write_cdrw;
    f.writeSimulate = i.write_simulate;
    std::vector<int> profiles;
    int num = 0;
    int codes[64] = {0};
    char current[64] = {0};
    if (burn_drive_get_all_profiles(drive_, &num, codes, current) == 1)
      for (int k = 0; k < num && k < 64; ++k) profiles.push_back(codes[k]);
    bool underrun = false;
    if (burn_write_opts* o = burn_write_opts_new(drive_)) {
      underrun = burn_write_opts_set_underrun_proof(o, 1) == 1;
      burn_write_opts_free(o);
    }
    return CapsFrom(f, profiles, Speeds(), underrun);
  }

  void SetWriteSpeed(int kb) override {
    askedSpeed_ = kb > 0 ? kb : 0;
    if (drive_ && !FileDrive() && !Busy()) burn_drive_set_speed(drive_, 0, askedSpeed_);
  }
  int WriteSpeed() override {
    if (state_ == State::Erasing) return shown_.speed;
    if (!drive_ || FileDrive()) return 0;
    return AcceptedWriteSpeed(Speeds(), askedSpeed_);
  }

  bool TestUnitReady(int timeoutMs) override {
    if (!Busy() && !drive_) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (!Busy()) {
        if (!drive_) return false;
        const burn_disc_status s = isoburn_disc_get_status(drive_);
        if (s == BURN_DISC_BLANK || s == BURN_DISC_APPENDABLE || s == BURN_DISC_FULL) return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  int DiscType() override {
    if (state_ == State::Erasing) return shown_.type;
    if (!drive_) return kNoDisc;
    if (FileDrive()) return kDvdRam;
    if (isoburn_disc_get_status(drive_) == BURN_DISC_EMPTY) return kNoDisc;
    int profile = 0;
    char name[80] = {0};
    if (burn_disc_get_profile(drive_, &profile, name) != 1) return kNoDisc;
    return DiscTypeFromProfile(profile);
  }

  std::string DiscTypeName() override {
    if (state_ == State::Erasing) return shown_.typeName;
    if (!drive_) return {};
    if (FileDrive()) return "stdio file";
    int profile = 0;
    char name[80] = {0};
    if (burn_disc_get_profile(drive_, &profile, name) != 1) return {};
    return name;
  }

  bool DiscErasable() override { return !Busy() && drive_ && isoburn_disc_erasable(drive_) == 1; }

  int64_t FreeBlocks() override {
    if (Busy() || !drive_) return 0;
    const burn_disc_status s = isoburn_disc_get_status(drive_);
    if (s != BURN_DISC_BLANK && s != BURN_DISC_APPENDABLE) return 0;
    return static_cast<int64_t>(isoburn_disc_available_space(drive_, nullptr) / 2048);
  }

  int64_t CapacityBlocks() override {
    if (Busy() || !drive_) return 0;
    int lba = 0, nwa = 0;
    int64_t used = 0;
    if (isoburn_disc_track_lba_nwa(drive_, nullptr, 0, &lba, &nwa) == 1) used = nwa;
    return used + FreeBlocks();
  }

  // A medium libisoburn reads as neither blank nor appendable, written
  // through emulation (an image file, a block device, an overwriteable
  // disc), holds what the writer keeps: the write would be refused for it
  // (PrepareWrite), whatever its size.
  std::string HeldDataRefusal() override {
    if (Busy() || !drive_) return {};
    const burn_disc_status status = isoburn_disc_get_status(drive_);
    if ((isoburn_needs_emulation(drive_) != 1 && !FileDrive()) || status == BURN_DISC_BLANK ||
        status == BURN_DISC_APPENDABLE)
      return {};
    return ForeignData();
  }

  // The sessions the table lists, and after them a session it does not
  // list that the disc's head presents as the newest.
  int SessionCount() override {
    if (Busy()) return 0;
    const std::vector<ListedSession> listed = Listed();
    return static_cast<int>(listed.size()) + (HeadPresents(listed).kind == Presented::kUnlisted ? 1 : 0);
  }

  bool ImportSession(int session, std::vector<NotAdded>* left = nullptr) override {
    if (Busy() || !drive_) return false;
    if (session < 1 || session > SessionCount()) {
      Debug("No session " + std::to_string(session) + " on the disc");
      return false;
    }
    // Reading the image replaces what the drive holds; start from a fresh
    // view of the medium so the session table is current.
    if (!Reassess()) return false;
    // A head that misstates the medium's size makes libisoburn list a
    // session that is not there (at block 0, as large as the head says);
    // what the table then says is not read, as the write would not be made.
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(drive_, nullptr, 0, &lba, &nwa) == 1) {
      if (std::string why = DamagedTable(nwa, Listed()); !why.empty()) {
        DrainMessages();
        Debug(why);
        return false;
      }
    }
    // The last session is the one the head presents: read at its own
    // start when the table does not list it; refused when the writer finds
    // no session of that tree (the last one listed is then not the newest).
    const std::vector<ListedSession> listed = Listed();
    const Presented presented = HeadPresents(listed);
    std::string adr = std::to_string(session);
    int mode = 1;
    if (presented.kind == Presented::kUnlisted && session == static_cast<int>(listed.size()) + 1) {
      mode = 3;
      adr = std::to_string(presented.start);
    } else if (presented.kind == Presented::kNowhere && session == static_cast<int>(listed.size())) {
      DrainMessages();
      Debug("Session " + adr + " was not imported: the disc's head presents a tree (its root folder at block " +
            std::to_string(presented.root) +
            ") that is in no session found on the disc, so session " + adr + " is not the disc's newest");
      return false;
    }
    if (isoburn_set_msc1(drive_, mode, adr.data(), 0) != 1) {
      Debug("Cannot address session " + adr);
      return false;
    }
    int from = -1;
    if (isoburn_disc_get_msc1(drive_, &from) != 1) from = -1;
    isoburn_read_opts* ro = nullptr;
    if (isoburn_ropt_new(&ro, 0) != 1) return false;
    isoburn_ropt_set_extensions(ro, kReadExtensions);
    IsoImage* loaded = nullptr;
    DrainMessages();
    lastError_.clear();
    firstError_.clear();
    const int r = isoburn_read_image(drive_, ro, &loaded);
    isoburn_ropt_destroy(&ro, 0);
    if (r != 1 || !loaded) {
      if (loaded) iso_image_unref(loaded);
      DrainMessages();
      Debug("Session " + std::to_string(session) + " could not be read" +
            (lastError_.empty() ? "" : ": " + lastError_));
      return false;
    }
    IsoDir* root = iso_image_get_root(loaded);
    // A file whose data lies past what the medium can give would be
    // written into the new session as zeros and told written.
    if (std::string why = PastReadableEnd(root); !why.empty()) {
      iso_image_unref(loaded);
      DrainMessages();
      Debug("Session " + std::to_string(session) + " was not imported: " + why);
      return false;
    }
    const intptr_t generation = ++lastGeneration_;
    MarkLoaded(reinterpret_cast<IsoNode*>(root), generation);
    iso_node_remove_xinfo(reinterpret_cast<IsoNode*>(root), LoadedFromDisc);
    // What the project held stays, merged into the loaded tree; the
    // project itself is replaced only once all of it is placed.
    std::vector<NotAdded> out;
    if (!MergeInto(loaded, root, iso_image_get_root(image_), "/", out)) {
      iso_image_unref(loaded);
      DrainMessages();
      Debug("The project could not be kept beside session " + std::to_string(session) +
            ": the session was not imported");
      return false;
    }
    for (const NotAdded& n : out) Debug("Not kept beside the session: " + n.discPath + " (" + n.reason + ")");
    if (left) left->insert(left->end(), out.begin(), out.end());
    ConfigureImage(loaded);
    iso_image_unref(image_);
    image_ = loaded;
    iso_image_set_volume_id(image_, volumeId_.c_str());
    hasLoaded_ = true;
    loadedFrom_ = from;
    loadedGeneration_ = generation;
    return true;
  }

  bool StartErase(bool quick) override {
    if (Busy() || !drive_) return false;
    DrainMessages();
    SettleStranded();
    if (isoburn_disc_erasable(drive_) != 1 && DiscType() != kDvdRam) {
      Debug("Disc is not erasable");
      return false;
    }
    // libisoburn writes the erased head over the first 64 KiB; on a smaller
    // device it would fail with a short write.
    if (const int64_t bytes = DeviceBytes(); bytes >= 0 && bytes < 32 * 2048) {
      Debug("The disc is not erased: the device holds " + std::to_string(bytes) +
            " bytes, fewer than the 65536 (blocks 0 to 31) of the head an erase writes");
      return false;
    }
    DrainMessages();
    failed_ = false;
    lastError_.clear();
    firstError_.clear();
    if (std::string why = LockMedium(); !why.empty()) {
      Debug("The disc is not erased: " + why);
      return false;
    }
    HoldSignals();
    signalsHeld_ = true;
    // The old sessions are going: what the project loaded from them has no
    // data any more.
    if (hasLoaded_) DropLoaded();
    // What the window shows of the drive while the worker has it.
    shown_ = {Capabilities(), DiscType(), DiscTypeName(), WriteSpeed()};
    erasing_.clear();
    markErase_ = isoburn_needs_emulation(drive_) == 1 || FileDrive();
    eraseQuick_ = quick;
    eraseStop_ = false;
    eraseDone_ = false;
    blocksRead_ = 0;
    blocksZeroed_ = 0;
    erasePercent_ = 0;
    eraseZeroing_ = false;
    // About the blocks the erase reads (the walk for the sessions it marks,
    // at most 64 MiB past them, and a block device whole) and those it
    // writes zeros over.
    const int64_t device = DeviceBlocks();
    eraseReads_ = device > 0 ? device + std::min<int64_t>(device, 32768) : 0;
    eraseZeros_ = device > 32 && !quick ? device - 32 : 0;
    state_ = State::Erasing;
    // Reading a whole device and writing it takes minutes on a large stick:
    // the caller's thread (the window's) goes on meanwhile, and touches the
    // drive only once the worker has ended (Poll).
    eraseWorker_ = std::thread([this] { Erase(); });
    return true;
  }

  int EraseProgress() override {
    if (state_ != State::Erasing) return 0;
    if (eraseDone_ && eraseOk_) return 100;
    int done = erasePercent_;
    // The reads take their share of the gauge, the zeros the rest: reads
    // past the estimate wait at the end of theirs.
    if (eraseReads_ + eraseZeros_ > 0) {
      const int64_t read = eraseZeroing_ ? eraseReads_ : std::min<int64_t>(blocksRead_, eraseReads_);
      done = std::max<int>(done, static_cast<int>((read + blocksZeroed_) * 100 / (eraseReads_ + eraseZeros_)));
    }
    return std::clamp(done, 0, 99);
  }

  bool Load() override {
    if (selected_ < 0 || Busy()) return false;
    Release();
    return Acquire(true);
  }

  void SetVolumeId(const std::string& id) override {
    volumeId_ = id.substr(0, 32);
    iso_image_set_volume_id(image_, volumeId_.c_str());
  }

  bool CreateFolder(const std::string& discPath) override {
    const std::string p = NormalPath(discPath);
    IsoDir* dir = iso_image_get_root(image_);
    size_t pos = 1;
    while (pos < p.size()) {
      const size_t next = p.find('/', pos);
      const std::string name = p.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      pos = next == std::string::npos ? p.size() : next + 1;
      if (name.empty()) continue;
      IsoNode* n = nullptr;
      if (iso_dir_get_node(dir, name.c_str(), &n) == 1) {
        if (iso_node_get_type(n) != LIBISO_DIR) {
          Debug("Not a folder: " + name);
          return false;
        }
        dir = reinterpret_cast<IsoDir*>(n);
        continue;
      }
      IsoDir* made = nullptr;
      if (iso_image_add_new_dir(image_, dir, name.c_str(), &made) < 0) {
        Debug("Cannot create folder " + name);
        return false;
      }
      dir = made;
    }
    return true;
  }

  bool AddFile(const std::string& discFolder, const std::string& localPath,
               std::vector<NotAdded>* left = nullptr) override {
    std::vector<NotAdded> out;
    const std::string folder = NormalPath(discFolder);
    if (IsoDir* dir = Folder(discFolder, true)) {
      IsoNode* existing = nullptr;
      const std::string name = BaseName(localPath);
      if (iso_dir_get_node(dir, name.c_str(), &existing) == 1) {
        out.push_back({Join(folder, name), Clash(existing)});
      } else {
        IsoNode* n = nullptr;
        const int r = iso_tree_add_node(image_, dir, localPath.c_str(), &n);
        if (r < 0) out.push_back({Join(folder, name), ErrorText(r)});
      }
    } else {
      out.push_back({Join(folder, BaseName(localPath)), "there is no folder " + folder + " in the project"});
    }
    return HandOver(out, left);
  }

  bool AddFolder(const std::string& discFolder, const std::string& localPath,
                 std::vector<NotAdded>* left = nullptr) override {
    std::vector<NotAdded> out;
    const std::string folder = NormalPath(discFolder);
    if (IsoDir* dir = Folder(discFolder, true)) {
      struct stat st {};
      // The folder named may be a link to one; what lies inside is taken
      // as it is (links stay links).
      if (::stat(localPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        out.push_back({Join(folder, BaseName(localPath)), "not a folder: " + localPath});
      else
        AddTree(dir, folder, localPath, st, out);
    } else {
      out.push_back({Join(folder, BaseName(localPath)), "there is no folder " + folder + " in the project"});
    }
    return HandOver(out, left);
  }

  bool RemoveEntry(const std::string& discPath) override {
    const std::string p = NormalPath(discPath);
    if (p == "/") return false;
    IsoNode* n = nullptr;
    if (iso_tree_path_to_node(image_, p.c_str(), &n) != 1 || !n) return false;
    // Unreferencing a folder frees everything below it.
    return iso_node_remove(n) == 1;
  }

  bool IsFolder(const std::string& discPath) override { return Folder(discPath, false) != nullptr; }

  std::vector<ImageEntry> List(const std::string& discFolder) override {
    std::vector<ImageEntry> out;
    IsoDir* dir = Folder(discFolder, false);
    if (!dir) return out;
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(dir, &it) != 1) return out;
    IsoNode* n = nullptr;
    while (iso_dir_iter_next(it, &n) == 1) {
      ImageEntry e;
      e.name = iso_node_get_name(n);
      e.folder = iso_node_get_type(n) == LIBISO_DIR;
      if (iso_node_get_type(n) == LIBISO_FILE) e.size = iso_file_get_size(reinterpret_cast<IsoFile*>(n));
      e.fromDisc = IsLoaded(n);
      out.push_back(std::move(e));
    }
    iso_dir_iter_free(it);
    return out;
  }

  void ClearImage() override {
    iso_image_unref(image_);
    image_ = nullptr;
    NewImage();
  }

  int64_t ImageBlocks() override {
    if (Busy()) return write_.blocks;
    DrainMessages();
    int64_t blocks = -1;
    if (drive_) blocks = SizeOnDrive();
    if (blocks < 0) blocks = SizeAlone();
    DrainMessages();
    return blocks < 0 ? 0 : blocks;
  }

  bool StartWrite() override {
    if (Busy() || !drive_) return false;
    DrainMessages();
    SettleStranded();
    // A session of nothing would cost room on a write-once disc and show an
    // empty disc where it is mounted.
    if (List("/").empty()) {
      Debug("Nothing to write: the project is empty");
      return false;
    }
    write_ = Write{};
    // Entries the project holds from an earlier session than the one the
    // write builds on are copied into the session: their data is read now,
    // while the drive is idle, never through the drive while it writes.
    std::string why = CopyEarlierSessions();
    if (why.empty()) why = NoteLocalSources();
    if (!why.empty()) {
      DrainMessages();
      Debug("The session is not written: " + why);
      return false;
    }
    failed_ = false;
    lastError_.clear();
    firstError_.clear();
    FreeRefusedJobs();
    // Another write to this medium, from this program or another, is not
    // disturbed, and what it has written so far is not taken for the rest
    // of a write that did not end.
    if (std::string why = LockMedium(); !why.empty()) {
      Debug("The session is not written: " + why);
      return false;
    }
    burn_disc* disc = nullptr;
    if (!PrepareWrite(disc)) {
      write_.kept.reset();
      UnlockMedium();
      return false;
    }
    write_.blocks = DiscSectors(disc);
    burn_write_opts* w = burn_write_opts_new(drive_);
    burn_write_opts_set_perform_opc(w, 0);
    burn_write_opts_set_multi(w, 1);
    burn_write_opts_set_simulate(w, 0);
    burn_write_opts_set_underrun_proof(w, 1);
    if (!FileDrive()) burn_drive_set_speed(drive_, 0, askedSpeed_);
    disc_ = disc;
    wopts_ = w;
    finalizing_ = false;
    bytesWritten_ = 0;
    workerEnded_ = false;
    generatorSince_.reset();
    idleSince_.reset();
    // The image libisofs generates the session from: its generator thread
    // may outlive libburn's part of the job.
    writeImage_ = isoburn_get_attached_image(drive_);
    state_ = State::Writing;
    isoburn_disc_write(w, disc);
    // A job libburn refused at once (it says why) started no worker, and no
    // end message will come (see kQuickEndGrace); a started one leaves the
    // drive busy (spawning) on return.
    DrainMessages();
    workerStarted_ = burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE || !failed_;
    return true;
  }

  bool Busy() override { return state_ != State::Idle; }

  int64_t BytesWritten() override {
    if (state_ == State::Writing) {
      burn_progress p{};
      const burn_drive_status s = burn_drive_get_status(drive_, &p);
      if (s == BURN_DRIVE_WRITING && p.sector > 0) bytesWritten_ = int64_t{p.sector} * 2048;
    }
    return bytesWritten_;
  }

  int BufferFill() override {
    if (state_ != State::Writing) return 0;
    int size = 0, free = 0;
    char* text = nullptr;
    if (isoburn_get_fifo_status(drive_, &size, &free, &text) < 0 || size <= 0) return 0;
    return static_cast<int>((int64_t{size} - free) * 100 / size);
  }

  int64_t DeviceBufferSize() override { return Progress().buffer_capacity; }
  int64_t DeviceBufferFree() override { return Progress().buffer_available; }

  void Abort() override {
    if (state_ == State::Writing) {
      aborted_ = true;
      burn_drive_cancel(drive_);
    } else if (state_ == State::Erasing) {
      // A complete erase stops once its marks are written (the disc then
      // reads blank, but is not erased); a quick one ends at once anyway.
      if (eraseQuick_)
        Debug("An erase cannot be stopped");
      else
        eraseStop_ = true;
    }
  }

  bool WaitForDrive(int timeoutMs) override {
    if (state_ == State::Erasing) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      while (!eraseDone_) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return true;
    }
    if (!drive_) return false;
    return state_ == State::Writing ? WaitJobEnd(timeoutMs) : WaitIdle(timeoutMs);
  }

  bool Eject() override {
    if (selected_ < 0 || Busy() || !drive_) return false;
    Release(true);
    // Keep the drive selected; a file drive comes straight back, a real one
    // is back once a disc is loaded again.
    Acquire(false);
    return true;
  }

  std::vector<BurnEvent> Poll() override {
    // While the erase's worker runs, the drive and the libraries' messages
    // are its own.
    if (state_ == State::Erasing) {
      if (eraseDone_) EndErase();
      return TakeEvents();
    }
    DrainMessages();
    SettleStranded();
    if (state_ == State::Writing) {
      const burn_drive_status s = burn_drive_get_status(drive_, nullptr);
      if (!finalizing_ && (s == BURN_DRIVE_CLOSING_TRACK || s == BURN_DRIVE_CLOSING_SESSION ||
                           s == BURN_DRIVE_WRITING_LEADOUT || s == BURN_DRIVE_WRITING_SYNC)) {
        finalizing_ = true;
        Event({BurnEvent::FinalizingTrack, true, ""});
      }
      if (s == BURN_DRIVE_IDLE && WriteJobEnded()) FinishWrite();
    }
    return TakeEvents();
  }

 private:
  enum class State { Idle, Writing, Erasing };

  void NewImage() {
    // Nothing refers to the copies of an earlier project's files any more.
    CloseScratch();
    loadedGeneration_ = 0;
    if (iso_image_new("CD", &image_) < 0) image_ = nullptr;
    ConfigureImage(image_);
    iso_image_set_volume_id(image_, volumeId_.c_str());
    hasLoaded_ = false;
    loadedFrom_ = -1;
  }

  static void ConfigureImage(IsoImage* img) {
    // Added names never replace what a folder already holds; links stay
    // links; devices, FIFOs and sockets are left out.
    iso_tree_set_replace_mode(img, ISO_REPLACE_NEVER);
    iso_tree_set_follow_symlinks(img, 0);
    iso_tree_set_ignore_hidden(img, 0);
    iso_tree_set_ignore_special(img, 1 | 2 | 4 | 8);
    iso_tree_set_report_callback(img, Report);
  }

  // Called by libisofs for every file it considers while adding a folder.
  static int Report(IsoImage* /*image*/, IsoFileSource* src) {
    struct stat st{};
    if (iso_file_source_lstat(src, &st) == 0 &&
        (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
      char* path = iso_file_source_get_path(src);
      skipped_.push_back(std::string("Skipped (not a file, folder or link): ") + (path ? path : "?"));
      std::free(path);
    }
    return 1;
  }

  // Why an entry of the name an add wanted is in the way: what it is and
  // where it came from.
  static std::string Clash(IsoNode* existing) {
    return std::string(iso_node_get_type(existing) == LIBISO_DIR ? "a folder" : "a file") +
           " of that name is already in that folder " + (IsLoaded(existing) ? "on the disc" : "of the project");
  }

  static std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
  }

  // Hands what an add left out to the caller and to the log; true when
  // nothing was left out.
  bool HandOver(const std::vector<NotAdded>& out, std::vector<NotAdded>* left) {
    for (const NotAdded& n : out) Debug("Not added: " + n.discPath + " (" + n.reason + ")");
    if (left) left->insert(left->end(), out.begin(), out.end());
    return out.empty();
  }

  // Copies the project's entries of `from` into the session's folder `into`
  // (disc path `at`): a folder meeting a folder of its name merges into it,
  // any other entry whose name `into` holds is left out (the disc's entry
  // is kept) and named in `out`. False when an entry could not be copied.
  bool MergeInto(IsoImage* session, IsoDir* into, IsoDir* from, const std::string& at, std::vector<NotAdded>& out) {
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(from, &it) != 1) return false;
    bool ok = true;
    IsoNode* child = nullptr;
    while (ok && iso_dir_iter_next(it, &child) == 1) {
      const std::string name = iso_node_get_name(child);
      IsoNode* existing = nullptr;
      if (iso_dir_get_node(into, name.c_str(), &existing) == 1) {
        if (iso_node_get_type(existing) == LIBISO_DIR && iso_node_get_type(child) == LIBISO_DIR)
          ok = MergeInto(session, reinterpret_cast<IsoDir*>(existing), reinterpret_cast<IsoDir*>(child),
                         Join(at, name), out);
        else
          out.push_back({Join(at, name), Clash(existing)});
        continue;
      }
      IsoNode* copy = nullptr;
      ok = iso_image_tree_clone(session, child, into, const_cast<char*>(name.c_str()), &copy, 0) >= 0;
    }
    iso_dir_iter_free(it);
    return ok;
  }

  // The files of the project whose data an earlier import read from the
  // disc than the one the write builds on: libisofs would copy them into
  // the session by reading the drive while libburn writes to it, which a
  // drive cannot do: libburn's reads and its writer share the drive, and
  // such a write crashed in libburn's writer or landed inside older
  // sessions.
  std::vector<IsoFile*> EarlierFiles() {
    std::vector<IsoFile*> out;
    ForEachFile(iso_image_get_root(image_), [&](IsoFile* f) {
      const intptr_t by = LoadedBy(reinterpret_cast<IsoNode*>(f));
      if (by != 0 && by != kCopiedHere && by != loadedGeneration_) out.push_back(f);
    });
    return out;
  }

  // Where copies of files read from the disc are kept: an unnamed file in
  // the temporary folder, open for as long as the project may name it, so
  // that nothing is left behind however the program ends.
  static std::string ScratchFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
  }

  // Reads `file`'s data into a scratch file and puts a file of the same
  // name and attributes, fed by that copy, in its place. Empty when done,
  // else why not (the project is then as it was).
  static int OpenScratch() {
    const std::string folder = ScratchFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::string tmpl = folder + "/zentaro-burn-XXXXXX";
      fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(tmpl.c_str());
    }
    return fd;
  }

  std::string CopyHere(IsoFile* file, const std::string& discPath) {
    IsoNode* old = reinterpret_cast<IsoNode*>(file);
    const std::string folder = ScratchFolder();
    const int fd = OpenScratch();
    if (fd < 0) return "no copy of " + discPath + " can be made in " + folder + ": " + std::strerror(errno);
    IsoStream* stream = iso_file_get_stream(file);
    const off_t size = iso_stream_get_size(stream);
    std::string why;
    if (iso_stream_open(stream) < 0) {
      why = discPath + " cannot be read from the disc";
    } else {
      std::vector<char> buf(1 << 20);
      off_t copied = 0;
      for (;;) {
        const int n = iso_stream_read(stream, buf.data(), buf.size());
        if (n < 0) {
          why = discPath + " cannot be read from the disc at byte " + std::to_string(copied);
          break;
        }
        if (n == 0) break;
        for (size_t done = 0; done < size_t(n);) {
          const ssize_t w = ::pwrite(fd, buf.data() + done, size_t(n) - done, copied + off_t(done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            why = "the copy of " + discPath + " cannot be written in " + folder + ": " + std::strerror(errno);
            break;
          }
          done += size_t(w);
        }
        if (!why.empty()) break;
        copied += n;
      }
      iso_stream_close(stream);
      if (why.empty() && copied != size)
        why = discPath + " reads " + std::to_string(copied) + " bytes from the disc, not its " + std::to_string(size);
    }
    if (why.empty()) why = ReplaceWithCopy(old, fd);
    if (!why.empty()) {
      ::close(fd);
      return why;
    }
    scratch_.push_back(fd);
    return {};
  }

  // Puts a file fed by the open scratch file `fd` in the place of `old`,
  // with its name and attributes. Empty when done, else why not: no entry
  // of the project then reads `fd`, which the caller closes.
  std::string ReplaceWithCopy(IsoNode* old, int fd) {
    IsoDir* parent = iso_node_get_parent(old);
    const std::string name = iso_node_get_name(old);
    std::string temp;
    IsoNode* probe = nullptr;
    for (int k = 0; temp.empty() || iso_dir_get_node(parent, temp.c_str(), &probe) == 1; ++k)
      temp = ".zentaro-copy-" + std::to_string(k);
    // The copy is named through this process's descriptor table; the link
    // is followed so that the entry is the file, not the link.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    IsoNode* copy = nullptr;
    iso_tree_set_follow_symlinks(image_, 1);
    const int r = iso_tree_add_new_node(image_, parent, temp.c_str(), path.c_str(), &copy);
    iso_tree_set_follow_symlinks(image_, 0);
    if (r < 0 || !copy) return "the copy of " + name + " cannot be put in the project: " + ErrorText(r);
    if (iso_node_get_type(copy) != LIBISO_FILE) {
      iso_node_remove(copy);
      return "the copy of " + name + " is not a file";
    }
    iso_node_set_permissions(copy, iso_node_get_permissions(old));
    iso_node_set_uid(copy, iso_node_get_uid(old));
    iso_node_set_gid(copy, iso_node_get_gid(old));
    iso_node_set_mtime(copy, iso_node_get_mtime(old));
    iso_node_set_atime(copy, iso_node_get_atime(old));
    iso_node_set_ctime(copy, iso_node_get_ctime(old));
    iso_node_set_hidden(copy, iso_node_get_hidden(old));
    iso_node_set_sort_weight(copy, iso_file_get_sort_weight(reinterpret_cast<IsoFile*>(old)));
    iso_node_add_xinfo(copy, LoadedFromDisc, reinterpret_cast<void*>(kCopiedHere));
    // The entry is taken out, not freed, so that it can go back.
    iso_node_take(old);
    if (iso_image_set_node_name(image_, copy, name.c_str(), 0) < 0) {
      // Not expected: the name was just freed. The project goes back to
      // the entry it had, and the copy leaves it before the caller closes
      // the scratch file it reads: no entry may read a descriptor number
      // that a later open can take.
      iso_node_remove(copy);
      if (iso_dir_add_node(parent, old, ISO_REPLACE_NEVER) < 0) {
        iso_node_unref(old);
        return "the copy of " + name + " could not be given its name, and " + name +
               " could not be put back in the project";
      }
      return "the copy of " + name + " could not be given its name";
    }
    iso_node_unref(old);
    return {};
  }

  // Copies every file of the project read from an earlier session than
  // the one the write builds on (see EarlierFiles). Empty when done, else
  // why the write cannot go ahead.
  std::string CopyEarlierSessions() {
    const std::vector<IsoFile*> files = EarlierFiles();
    if (files.empty()) return {};
    if (!drive_) return "the drive the project's files from the disc are read through is gone";
    uint64_t need = 0;
    for (IsoFile* f : files) need += uint64_t(std::max<off_t>(0, iso_file_get_size(f)));
    const std::string folder = ScratchFolder();
    struct statvfs vs {};
    if (::statvfs(folder.c_str(), &vs) == 0) {
      const uint64_t room = uint64_t(vs.f_bavail) * vs.f_frsize;
      // A margin, so that the copies do not fill the folder to the last
      // byte; the refusal names it, or a folder with more room than the
      // copies take would read as if it had enough.
      const uint64_t margin = 64u << 20;
      if (need + margin > room)
        return "its files from an earlier session than the one imported last (" + std::to_string(need) +
               " bytes) are copied from the disc before the write, which needs them and a margin of " +
               std::to_string(margin) + " bytes free in " + folder + ", and " + folder + " has only " +
               std::to_string(room) + " bytes free";
    }
    for (IsoFile* f : files) {
      if (std::string why = CopyHere(f, DiscPathOf(reinterpret_cast<IsoNode*>(f))); !why.empty())
        return why + " (files from an earlier session than the one imported last are read before the write)";
    }
    return {};
  }

  // A file of this computer in the project, as it was when the write
  // began. libisofs takes a file's size when the session is prepared and
  // reads its data while the session is written: a file cut short
  // meanwhile is padded with zeros, one that changed is written as it was
  // read, and libisofs says nothing of either.
  struct LocalSource {
    std::string discPath, path;
    off_t size = 0;
    struct stat st {};
  };

  template <typename Visit>
  static void ForEachFile(IsoDir* dir, const Visit& visit) {
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(dir, &it) != 1) return;
    IsoNode* n = nullptr;
    while (iso_dir_iter_next(it, &n) == 1) {
      if (iso_node_get_type(n) == LIBISO_DIR)
        ForEachFile(reinterpret_cast<IsoDir*>(n), visit);
      else if (iso_node_get_type(n) == LIBISO_FILE)
        visit(reinterpret_cast<IsoFile*>(n));
    }
    iso_dir_iter_free(it);
  }

  static std::string DiscPathOf(IsoNode* n) {
    char* p = iso_tree_get_node_path(n);
    const std::string out = p ? p : iso_node_get_name(n);
    std::free(p);
    return out;
  }

  // Notes every file of this computer the session takes, at its size now
  // (the file as it is when the write begins, not when it was added).
  // Empty when done, else why the write cannot go ahead.
  std::string NoteLocalSources() {
    write_.localSources.clear();
    std::string why;
    ForEachFile(iso_image_get_root(image_), [&](IsoFile* f) {
      const intptr_t by = LoadedBy(reinterpret_cast<IsoNode*>(f));
      if (!why.empty() || (by != 0 && by != kCopiedHere)) return;
      IsoStream* stream = iso_file_get_stream(f);
      char* p = iso_stream_get_source_path(stream, 0);
      if (!p) return;  // data the project holds itself
      LocalSource l;
      l.path = p;
      std::free(p);
      l.discPath = DiscPathOf(reinterpret_cast<IsoNode*>(f));
      iso_stream_update_size(stream);
      l.size = iso_stream_get_size(stream);
      if (::stat(l.path.c_str(), &l.st) != 0)
        why = l.discPath + " cannot be read: " + l.path + ": " + std::strerror(errno);
      else
        write_.localSources.push_back(std::move(l));
    });
    return why;
  }

  // Why the session's data is not what the project's files held when the
  // write began, or empty: a file that is gone, or whose size, identity,
  // time of modification or time of change is another now. The reason
  // names the first of these that differs: a size that stayed says
  // nothing of what changed.
  std::string LocalSourcesChanged() const {
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    for (const LocalSource& l : write_.localSources) {
      struct stat now {};
      if (::stat(l.path.c_str(), &now) != 0)
        return "The session's data is not whole: " + l.discPath + " could no longer be read during the write (" +
               l.path + ": " + std::strerror(errno) + ")";
      std::string what;
      if (now.st_size != l.size)
        what = std::to_string(l.size) + " bytes when it began, " + std::to_string(now.st_size) + " at its end";
      else if (now.st_dev != l.st.st_dev || now.st_ino != l.st.st_ino)
        what = "another file of its size took its place: inode " + std::to_string(l.st.st_ino) + " on device " +
               std::to_string(l.st.st_dev) + " when it began, inode " + std::to_string(now.st_ino) + " on device " +
               std::to_string(now.st_dev) + " at its end";
      else if (!same(now.st_mtim, l.st.st_mtim))
        what = "it was rewritten at its size: its time of modification is another than when it began";
      else if (!same(now.st_ctim, l.st.st_ctim))
        what = "its time of change is another than when it began: it was rewritten at its size and its time of "
               "modification set back, or its attributes changed";
      if (!what.empty())
        return "The session's data is not whole: " + l.discPath + " changed during the write (" + what + ")";
    }
    return {};
  }

  // A write under way may still open a copy by its name: the copies go
  // once it has ended.
  void CloseScratch() {
    if (state_ == State::Writing) {
      closeAfterWrite_.insert(closeAfterWrite_.end(), scratch_.begin(), scratch_.end());
    } else {
      for (int fd : scratch_) ::close(fd);
      for (int fd : closeAfterWrite_) ::close(fd);
      closeAfterWrite_.clear();
    }
    scratch_.clear();
  }

  // A session as libisoburn lists it. Sessions written here on
  // overwriteable media and image files carry a copy of their own volume
  // descriptors; an image another program made starts at block 0 and has
  // only the medium's head at blocks 16-17.
  struct ListedSession {
    int start = 0;
    int blocks = 0;
    bool ownCopy = false;
  };

  std::vector<ListedSession> Listed() {
    std::vector<ListedSession> out;
    if (!drive_) return out;
    const burn_disc_status s = isoburn_disc_get_status(drive_);
    if (s != BURN_DISC_APPENDABLE && s != BURN_DISC_FULL) return out;
    isoburn_toc_disc* toc = isoburn_toc_drive_get_disc(drive_);
    if (!toc) return out;
    int n = 0;
    isoburn_toc_session** sessions = isoburn_toc_disc_get_sessions(toc, &n);
    for (int i = 0; sessions && i < n; ++i) {
      ListedSession l;
      l.blocks = isoburn_toc_session_get_sectors(sessions[i]);
      int tracks = 0;
      isoburn_toc_track** t = isoburn_toc_session_get_tracks(sessions[i], &tracks);
      if (t && tracks > 0) {
        burn_toc_entry e{};
        isoburn_toc_track_get_entry(t[0], &e);
        l.start = e.start_lba;
        int lba = 0, blocks = 0;
        char volid[33] = {0};
        l.ownCopy = isoburn_toc_track_get_emul(t[0], &lba, &blocks, volid, 0) == 1;
      }
      out.push_back(l);
    }
    isoburn_toc_disc_free(toc);
    return out;
  }

  // One 2048-byte block of the medium; false when it cannot be read (libburn
  // is told not to report that: a block that is not there is an answer).
  bool ReadBlock(int lba, std::string& out) { return ReadBlocks(lba, 1, out); }

  static bool IsVolumeDescriptor(const std::string& block) {
    return block.size() == 2048 && block.compare(1, 5, "CD001") == 0;
  }

  // Where the root folder of the volume descriptor at a session's block 16
  // (the primary one) lies: its directory record is at byte 156, the
  // extent's block at +2 (little-endian first).
  static std::optional<uint32_t> RootExtent(const std::string& block) {
    if (!IsVolumeDescriptor(block)) return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(block[158 + i]);
    return v;
  }

  // Why no session may start at block `start` on this medium, or empty.
  // On overwriteable media and image files libisoburn reads the table of
  // sessions from the medium's own head, which a damaged image makes say
  // anything; a session written where such a table puts it overwrites what
  // the disc holds.
  std::string DamagedTable(int start, const std::vector<ListedSession>& listed) {
    const std::string damaged = "The disc's table of sessions is damaged: ";
    const std::string at = "the next session would start at block " + std::to_string(start);
    // Blocks 0-31 are the head, rewritten for every session; only a blank
    // medium's first session starts below them (on sequential media).
    const bool holdsData = isoburn_disc_get_status(drive_) != BURN_DISC_BLANK;
    if (start < (holdsData ? 32 : 0)) return damaged + at;
    for (size_t i = 0; i < listed.size(); ++i) {
      const int64_t first = listed[i].start, end = first + listed[i].blocks;
      if (start >= first && start < end)
        return damaged + at + ", inside session " + std::to_string(i + 1) + " (blocks " + std::to_string(first) +
               " to " + std::to_string(end - 1) + ")";
    }
    // The head's size is where the disc's data ends; a session it lists
    // that ends later says the head is not the disc's.
    std::string head;
    const bool headRead = ReadBlock(16, head);
    const std::optional<uint32_t> size =
        isoburn_needs_emulation(drive_) == 1 && headRead ? layout::PrimarySize(head) : std::nullopt;
    for (size_t i = 0; size && i < listed.size(); ++i) {
      const int64_t end = int64_t{listed[i].start} + listed[i].blocks;
      if (end > *size)
        return damaged + "its head gives the disc's size as " + std::to_string(*size) + " blocks, ending at block " +
               std::to_string(int64_t{*size} - 1) + ", yet session " + std::to_string(i + 1) + " ends at block " +
               std::to_string(end - 1);
    }
    // A quick erase leaves "CDXX1" there; "CD001" is a session the table
    // does not show.
    if (listed.empty() && headRead && IsVolumeDescriptor(head))
      return damaged + "it lists no session, yet block 16 holds an ISO 9660 volume descriptor";
    return {};
  }

  // Blocks of the medium, read the same way.
  bool ReadBlocks(int64_t lba, int count, std::string& out) {
    if (lba < 0 || count <= 0) return false;
    // An erase's progress.
    blocksRead_ += count;
    out.assign(static_cast<size_t>(count) * 2048, '\0');
    off_t got = 0;
    return burn_read_data(drive_, off_t{lba} * 2048, out.data(), static_cast<off_t>(out.size()), &got, 2 | 4) == 1 &&
           got == static_cast<off_t>(out.size());
  }

  layout::ReadBlocks Reader() {
    return [this](int64_t lba, int count, std::string& out) { return ReadBlocks(lba, count, out); };
  }

  bool HoldsUdf() { return drive_ && layout::HoldsUdf(Reader()); }

  // The image file a stdio: drive writes, when it is a regular file.
  std::string ImageFile() {
    const std::string adr = DriveAddress();
    if (!FileDrive() || adr.rfind("stdio:", 0) != 0) return {};
    struct stat st {};
    const std::string path = adr.substr(6);
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
  }

  // A block device's size in whole 2048-byte blocks, read from the device:
  // libburn reads none on a device that reads blank, and counts a last
  // block of which the device holds only some sectors. -1 when the drive
  // is no block device.
  int64_t DeviceBlocks() {
    const int64_t bytes = DeviceBytes();
    return bytes < 0 ? -1 : bytes / 2048;
  }

  // The block device's path, when the drive is one; else empty.
  std::string DevicePath() {
    const std::string adr = DriveAddress();
    if (!FileDrive() || adr.rfind("stdio:", 0) != 0) return {};
    const std::string path = adr.substr(6);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? path : std::string();
  }

  // A block device's size in bytes; -1 when the drive is no block device.
  int64_t DeviceBytes() {
    const std::string path = DevicePath();
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    uint64_t bytes = 0;
    const bool ok = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
    ::close(fd);
    return ok ? static_cast<int64_t>(bytes) : -1;
  }

  // The blocks of the medium that can be read: a block device's whole
  // blocks, else what libburn reads; -1 when not known.
  int64_t ReadCapacity() {
    if (const int64_t device = DeviceBlocks(); device >= 0) return device;
    int capacity = 0;
    return burn_get_read_capacity(drive_, &capacity, 0) == 1 && capacity > 0 ? capacity : -1;
  }

  // Why a session of `blocks` from block `start` is not written on a block
  // device, or empty: libburn would write up to the device's end and fail
  // there, leaving what it wrote.
  std::string PastTheDevicesEnd(int64_t start, int64_t blocks) {
    const int64_t end = DeviceBlocks();
    if (end < 0 || start + blocks <= end) return {};
    return "The session is not written: it takes " + std::to_string(blocks) + " blocks from block " +
           std::to_string(start) + ", and the disc ends at block " + std::to_string(end - 1);
  }

  // The files of a loaded tree, with the blocks their data lies in on the
  // medium (files added from this computer have none).
  template <typename Visit>
  static void ForEachOldFile(IsoDir* dir, const std::string& at, const Visit& visit) {
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(dir, &it) != 1) return;
    IsoNode* n = nullptr;
    while (iso_dir_iter_next(it, &n) == 1) {
      const std::string path = Join(at, iso_node_get_name(n));
      if (iso_node_get_type(n) == LIBISO_DIR) {
        ForEachOldFile(reinterpret_cast<IsoDir*>(n), path, visit);
        continue;
      }
      if (iso_node_get_type(n) != LIBISO_FILE) continue;
      int count = 0;
      struct iso_file_section* sections = nullptr;
      if (iso_file_get_old_image_sections(reinterpret_cast<IsoFile*>(n), &count, &sections, 0) != 1) continue;
      int64_t end = 0;
      for (int i = 0; i < count; ++i)
        if (sections[i].size > 0)
          end = std::max<int64_t>(end, int64_t{sections[i].block} + (int64_t{sections[i].size} + 2047) / 2048);
      std::free(sections);
      if (end > 0) visit(path, end);
    }
    iso_dir_iter_free(it);
  }

  // Why a loaded tree cannot be taken into a session: files whose data
  // lies past what the medium can give (an image cut short); empty when
  // there are none.
  std::string PastReadableEnd(IsoDir* root) {
    const int64_t capacity = ReadCapacity();
    if (capacity <= 0) return {};
    std::vector<std::string> beyond;
    size_t count = 0;
    ForEachOldFile(root, "/", [&](const std::string& path, int64_t end) {
      if (end <= capacity) return;
      if (beyond.size() < 3) beyond.push_back(path);
      ++count;
    });
    if (count == 0) return {};
    std::string names;
    for (const std::string& b : beyond) names += (names.empty() ? "" : ", ") + b;
    if (count > beyond.size()) names += " and " + std::to_string(count - beyond.size()) + " more";
    return std::to_string(count) + (count == 1 ? " of its files lies" : " of its files lie") +
           " past the end of what the disc can give (block " + std::to_string(capacity) + "): " + names;
  }

  // A lock on the medium (its image file or device), held from the start
  // of a write or erase to its end: empty when held, else why not. A medium
  // that cannot be opened here has nothing to keep (an image file not made
  // yet) or is kept by its drive. The lock (flock) keeps out this program's
  // other burns and programs that take such a lock. A block device given as
  // a stdio: address is also held open exclusively (O_EXCL), as mkfs and
  // mount hold it: Linux then refuses to mount it or any partition of it,
  // and refuses every other program that asks to hold it so, for the
  // write's length; one mounted or held already refuses the write. An
  // optical drive libburn opens exclusively itself. A program that opens
  // the device plainly and writes (dd, xorriso) is kept out by neither:
  // the check after the write finds its changes (WrittenSessionLacks).
  std::string LockMedium() {
    UnlockMedium();
    std::string path = DriveAddress();
    const bool stdio = path.rfind("stdio:", 0) == 0;
    if (stdio) path = path.substr(6);
    if (path.empty()) return {};
    // An image file not made yet is made here, as the write would make it,
    // so that a second burn finds the lock.
    const bool device = path.rfind("/dev/", 0) == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (device ? 0 : O_CREAT), 0666);
    if (fd < 0) return {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return held ? "another write or erase of this disc is under way" : "";
    }
    lockFd_ = fd;
    struct stat st {};
    if (stdio && ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
      const int excl = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_EXCL);
      if (excl < 0) {
        const int err = errno;
        UnlockMedium();
        return err == EBUSY ? DeviceInUse(path, st.st_rdev)
                            : "the device " + path + " cannot be held for the write: " + std::strerror(err);
      }
      exclFd_ = excl;
    }
    return {};
  }
  void UnlockMedium() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (exclFd_ >= 0) ::close(exclFd_);
    lockFd_ = exclFd_ = -1;
  }

  // Why the block device `path` (`dev`) cannot be held exclusively: what
  // the system says holds it, a file system of it or of a partition of it
  // mounted, or another device built on it.
  static std::string DeviceInUse(const std::string& path, dev_t dev) {
    auto number = [](dev_t d) { return std::to_string(major(d)) + ":" + std::to_string(minor(d)); };
    auto firstLine = [](const std::string& file) {
      std::string line;
      if (FILE* f = std::fopen(file.c_str(), "re")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, f)) line = buf;
        std::fclose(f);
      }
      while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
      return line;
    };
    // The device and its partitions, by number and name.
    const std::string sys = "/sys/dev/block/" + number(dev);
    std::vector<std::pair<std::string, std::string>> parts = {{number(dev), path}};
    std::vector<std::string> holders;
    auto holdersOf = [&](const std::string& dir) {
      if (DIR* d = ::opendir((dir + "/holders").c_str())) {
        while (const dirent* e = ::readdir(d))
          if (e->d_name[0] != '.') holders.push_back(e->d_name);
        ::closedir(d);
      }
    };
    holdersOf(sys);
    if (DIR* d = ::opendir(sys.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string sub = sys + "/" + e->d_name;
        if (e->d_name[0] == '.' || ::access((sub + "/partition").c_str(), F_OK) != 0) continue;
        parts.push_back({firstLine(sub + "/dev"), std::string("/dev/") + e->d_name});
        holdersOf(sub);
      }
      ::closedir(d);
    }
    std::string said;
    if (FILE* f = std::fopen("/proc/self/mountinfo", "re")) {
      char line[4096];
      while (said.empty() && std::fgets(line, sizeof line, f)) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
        char numbers[64], root[1024], at[2048];
        if (std::sscanf(line, "%*s %*s %63s %1023s %2047s", numbers, root, at) != 3) continue;
        for (const auto& [n, name] : parts)
          if (n == numbers) {
            said = (name == path ? std::string("it is mounted at ") : "its partition " + name + " is mounted at ") + at;
            break;
          }
      }
      std::fclose(f);
    }
    if (said.empty() && !holders.empty()) said = "it is held by /dev/" + holders.front();
    if (said.empty()) said = "another program holds it for itself";
    return "the device " + path + " is in use (" + said + ")";
  }

  // Makes what a write or an erase changed reach the medium itself, before
  // it is told done: the cache of the image file or device (one for all its
  // descriptors) is written out through the lock's descriptor, opened before
  // anything was written, so that Linux reports to it a write-back error of
  // any descriptor; then the cache is dropped, so that what is read next
  // comes from the medium, not from the kernel's copy. Empty when done, else
  // why not. Optical drives are flushed by libburn itself.
  std::string FlushMedium() {
    if (lockFd_ < 0 || !FileDrive()) return {};
    if (::fsync(lockFd_) != 0)
      return std::string("what was written could not be flushed to the disc: ") + std::strerror(errno);
    DropCache(0, 0);
    return {};
  }

  // Empty when the medium itself, read past the kernel's copy (which
  // FlushMedium dropped), holds what the write wrote: the head as `head`
  // (blocks 0-31 as the write left them in that copy) and the session whole
  // up to its own session checksum tag. A flush that succeeds is not enough:
  // a device may take writes it does not keep (a loop device whose backing
  // file's file system is full reports a write-back it could do only in
  // part as done; a stick that holds less than it says drops what lies past
  // its real end), and the blocks then read zeros or what they held before.
  // Else why not.
  std::string NotAsWritten(const std::string& head) {
    if (!FileDrive() || write_.start < 32) return {};
    std::string now;
    if (head.size() == 32 * 2048 && (!ReadBlocks(0, 32, now) || now != head))
      return "the disc's head (blocks 0 to 31) does not read back as it was written";
    const layout::AnnouncedTags tags = layout::TagsOf(Reader(), write_.start, -1);
    if (tags.unreadable >= 0) return "block " + std::to_string(tags.unreadable) + " cannot be read back";
    if (!tags.announced || !tags.holds)
      return "the session's blocks from block " + std::to_string(write_.start) +
             " do not read back as they were written (" +
             (!tags.announced      ? std::string("its first checksum tag is not there")
              : tags.sessionTag < 0 ? std::string("its checksum tags are not there")
                                    : "its session checksum tag at block " + std::to_string(tags.sessionTag) +
                                          " does not match them") +
             ")";
    return {};
  }

  // Drops the kernel's copy of blocks [from, from + count) of the medium
  // (count 0: all of it), so that they are read from the medium next.
  void DropCache(int64_t from, int64_t count) {
    if (lockFd_ >= 0) (void)::posix_fadvise(lockFd_, off_t{from} * 2048, off_t{count} * 2048, POSIX_FADV_DONTNEED);
  }

  // After one step of a take-back: true once the blocks [from, from +
  // count) it wrote are on the medium. A flush that fails (a device whose
  // writes fail as the kernel writes them out) is not the last word: the
  // blocks, read again past the kernel's copy, may hold what the step
  // wanted (a block a failed write never reached reads as before);
  // `holds` says of each block read whether it does.
  bool Reached(int64_t from, int64_t count, const std::function<bool(int64_t, std::string_view)>& holds) {
    if (lockFd_ < 0 || !FileDrive() || ::fsync(lockFd_) == 0) return true;
    DropCache(from, count);
    std::string buf;
    for (int64_t lba = from; lba < from + count;) {
      const int n = static_cast<int>(std::min<int64_t>(512, from + count - lba));
      if (!ReadBlocks(lba, n, buf)) return false;
      for (int i = 0; i < n; ++i)
        if (!holds(lba + i, std::string_view(buf).substr(static_cast<size_t>(i) * 2048, 2048))) return false;
      lba += n;
    }
    return true;
  }

  // Writes `bytes` at block `lba` for a take-back, and makes them reach
  // the medium (Reached): true when the medium holds them. libburn's own
  // flush of its descriptor reports a write-back error of any write before
  // (the write the take-back is for): where it says the write failed, the
  // blocks are read again past the kernel's copy.
  bool Put(int64_t lba, const std::string& bytes) {
    const int64_t n = static_cast<int64_t>(bytes.size() / 2048);
    auto holds = [&](int64_t b, std::string_view got) {
      return got == std::string_view(bytes).substr(size_t(b - lba) * 2048, 2048);
    };
    if (burn_random_access_write(drive_, off_t{lba} * 2048, const_cast<char*>(bytes.data()), off_t(bytes.size()), 1) == 1)
      return Reached(lba, n, holds);
    if (lockFd_ >= 0) (void)::fsync(lockFd_);
    DropCache(lba, n);
    std::string buf;
    if (!ReadBlocks(lba, static_cast<int>(n), buf)) return false;
    for (int64_t b = lba; b < lba + n; ++b)
      if (!holds(b, std::string_view(buf).substr(size_t(b - lba) * 2048, 2048))) return false;
    return true;
  }

  // Why a medium holding data other than an ISO 9660 disc is not written
  // (placement::ForeignData), from its first blocks (at most 64 MiB).
  std::string ForeignData() {
    int fd = -1;
    const placement::Medium m = MediumToRead(0, fd);
    const int64_t capacity = ReadCapacity();
    std::string why = placement::ForeignData(m, capacity > 0 ? std::min<int64_t>(capacity, 32768) : 32768);
    if (fd >= 0) ::close(fd);
    return why;
  }

  // Why a medium libisoburn reads as blank is not written from block 32
  // (placement::PlaceOnBlank), or empty; what an erase left is noted for
  // FinishErase.
  std::string BlankButHeld(int64_t sessionBlocks) {
    int fd = -1;
    const placement::Medium m = MediumToRead(sessionBlocks, fd);
    const placement::BlankPlacement p = placement::PlaceOnBlank(m);
    if (fd >= 0) ::close(fd);
    write_.erased = p.erased;
    return p.refusal;
  }

  // True when block 16 holds an erase's mark.
  bool ErasedHead() {
    std::string block;
    return ReadBlock(16, block) && block.compare(1, 5, "CDXX1") == 0;
  }

  // True when the placement on a medium that reads blank writes the
  // session at block 32 over the rest of a killed first write of the
  // writer's there, and nothing else holds it.
  static bool OverTheRestAtTheStart(const placement::Placement& p) {
    return p.refusal.empty() && p.start == 32 && p.remains.start == 32 && !p.clearRest;
  }

  // The first write on a medium an erase marked finishes the erase before
  // the head that lists its session is written: the descriptors of every
  // session the erase left are marked, and on an image file its blocks past
  // the new session become holes, as the program's own erase leaves them.
  // Later writes then go on along the chain of sessions, and no erased
  // session is found again. Empty when done, else why not.
  std::string FinishErase(int64_t sessionEnd) {
    if (!write_.erased.marked) return {};
    for (const int64_t s : ErasedStarts())
      if (!MarkSessionErased(s)) return "the erased session at block " + std::to_string(s) + " could not be marked";
    // What the erase left past the session in an image file is emptied once
    // the write is told written (EmptyWhatTheEraseLeft): a write that is not
    // leaves it as it was.
    if (!ImageFile().empty() && write_.erased.end > sessionEnd) {
      write_.emptyFrom = sessionEnd;
      write_.emptyTo = write_.erased.end;
    }
    write_.erased = {};
    return {};
  }

  // The sessions an erase left that FinishErase marks.
  std::set<int64_t> ErasedStarts() {
    std::set<int64_t> starts;
    if (!write_.erased.marked) return starts;
    starts.insert(write_.erased.sessions.begin(), write_.erased.sessions.end());
    for (const int64_t s : SessionsOnMedium())
      if (s < write_.erased.end) starts.insert(s);
    return starts;
  }

  // After a write told written on an image file an erase left data in:
  // that data past the new session becomes holes, so that no later look at
  // the image counts it. Not done is said in the log only: the write is on
  // the disc whatever lies past it.
  void EmptyWhatTheEraseLeft() {
    const std::string path = ImageFile();
    struct stat st {};
    if (path.empty() || write_.emptyTo <= write_.emptyFrom || ::stat(path.c_str(), &st) != 0) return;
    const off_t to = std::min<off_t>(off_t{write_.emptyTo} * 2048, st.st_size);
    if (to <= off_t{write_.emptyFrom} * 2048) return;
    if (std::string why = ZeroTail(path, off_t{write_.emptyFrom} * 2048, to, false); !why.empty())
      Debug("What the erase left past the new session could not be emptied: " + why);
  }

  // The sessions the medium holds from block 32 on, listed or not
  // (placement::SessionsOnMedium).
  std::vector<int64_t> SessionsOnMedium() {
    int fd = -1;
    const placement::Medium m = MediumToRead(0, fd);
    std::vector<int64_t> out = placement::SessionsOnMedium(m);
    if (fd >= 0) ::close(fd);
    return out;
  }

  // Marks the volume descriptors of the session at `start` (from start + 16
  // up to their terminator) erased; false when one could not be written.
  bool MarkSessionErased(int64_t start) {
    std::string block;
    for (int64_t lba = start + 16; lba < start + 16 + 32 && ReadBlock(lba, block); ++lba) {
      if (block.compare(1, 5, "CD001") != 0) break;
      const bool last = static_cast<unsigned char>(block[0]) == 255;
      block.replace(1, 5, "CDXX1");
      if (burn_random_access_write(drive_, off_t{lba} * 2048, block.data(), 2048, 1) != 1) return false;
      if (last) break;
    }
    return true;
  }

  // Notes where a device's partition tables put partitions, and a GPT's
  // backup header, before the erase: libisoburn's erase rewrites blocks
  // 0-31, the tables with them, and the clearing (WipeFileSystems) clears
  // what starts each partition and that backup.
  void NoteTables() {
    erasedPartitions_.clear();
    erasedGptBackup_ = -1;
    if (DeviceBlocks() < 0) return;
    const layout::ReadBlocks read = Reader();
    erasedPartitions_ = layout::MbrPartitions(read, true);
    const layout::GptTable gpt = layout::GptPartitions(read);
    erasedPartitions_.insert(erasedPartitions_.end(), gpt.partitions.begin(), gpt.partitions.end());
    std::string block0;
    if (gpt.present && ReadBlocks(0, 1, block0))
      for (const layout::Copy& c : layout::Copies("gpt", block0, 0, -1)) erasedGptBackup_ = c.at;
  }

  // Writes whole blocks for the erase's clearing. A device whose size is
  // not a whole number of 2048-byte blocks ends in a part block, which
  // libburn (it writes whole blocks) cannot write; a GPT's backup header,
  // an NTFS boot sector's copy and such lie in its sectors. They are the
  // device's: written through a descriptor of the device, past the
  // kernel's cache where the device takes it, so that a sector the device
  // refuses is told at once. What the blocks hold past the device's end
  // (zeros, as they were read) is not written.
  bool WriteForErase(int64_t lba, const std::string& blocks, int64_t deviceBytes) {
    const int64_t whole = deviceBytes >= 0 ? deviceBytes / 2048 : -1;
    const int64_t count = static_cast<int64_t>(blocks.size() / 2048);
    auto libburn = [&](int64_t n) {
      return burn_random_access_write(drive_, off_t{lba} * 2048, const_cast<char*>(blocks.data()), off_t{n} * 2048,
                                      1) == 1;
    };
    if (whole < 0 || lba + count <= whole) return libburn(count);
    if (lba < whole && !libburn(whole - lba)) return false;
    const int64_t from = std::max(lba, whole) * 2048;
    if (from >= deviceBytes) return true;
    return WriteSectors(from, std::string_view(blocks).substr(static_cast<size_t>(from - lba * 2048),
                                                              static_cast<size_t>(deviceBytes - from)));
  }

  // Writes `bytes` (whole 512-byte sectors) at byte `at` of the block
  // device, past the kernel's cache (O_DIRECT) where it takes that, else
  // through it and flushed. True when written.
  bool WriteSectors(int64_t at, std::string_view bytes) {
    const std::string path = DevicePath();
    if (path.empty() || bytes.empty()) return bytes.empty();
    const size_t size = (bytes.size() + 4095) / 4096 * 4096;
    std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(4096, size), &std::free);
    if (!buffer) return false;
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    for (const bool direct : {true, false}) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
      if (fd < 0) continue;
      ssize_t w = -1;
      do {
        w = ::pwrite(fd, buffer.get(), bytes.size(), static_cast<off_t>(at));
      } while (w < 0 && errno == EINTR);
      const bool invalid = w < 0 && errno == EINVAL;
      const bool done = w == static_cast<ssize_t>(bytes.size()) && (direct || ::fdatasync(fd) == 0);
      ::close(fd);
      // A device that takes no direct writes (or not of this alignment) is
      // written through the cache.
      if (done || !(direct && invalid)) return done;
    }
    return false;
  }

  // A block device's file systems, containers, swap areas, RAID members
  // and partition tables are erased with it, as a later write would refuse
  // any as made after the erase: every signature libblkid names on it is
  // cleared as `wipefs -a` clears it (only the bytes of each magic), at
  // block 0, at the start of every partition its tables name, and at every
  // 512-byte sector where a kind's magic lies, with the copies a kind keeps
  // that its tools fall back to (a GPT's backup header, ext2/3/4's backup
  // superblocks, ...). The places are found before anything is written
  // (SurveyDevice): the whole device is read, to its last sector. Each
  // place is then asked again: what libblkid still names there fails the
  // erase. Empty when done, else why not.
  probe::Places SurveyDevice() {
    // A complete erase stopped part way reads no further (Erase).
    const layout::ReadBlocks read = [this](int64_t lba, int count, std::string& out) {
      return !StopAsked() && ReadBlocks(lba, count, out);
    };
    return probe::Survey(read, DeviceBytes(), erasedPartitions_, erasedGptBackup_);
  }
  std::string WipeFileSystems() {
    const int64_t bytes = DeviceBytes();
    if (bytes != eraseSurvey_.end) return "The erase could not clear the device's signatures: its size changed";
    auto write = [this, bytes](int64_t lba, const std::string& blocks) { return WriteForErase(lba, blocks, bytes); };
    return probe::ClearAll(Reader(), write, eraseSurvey_, [this](const std::string& line) { Debug(line); });
  }

  // After libisoburn's erase through emulation: every session the erase
  // found has its volume descriptors marked erased ("CD001" becomes
  // "CDXX1", as libisoburn marks the head), and block 16 holds that mark
  // whatever libisoburn made of the head. Empty when done, else why not.
  std::string MarkErased() {
    for (const int64_t start : erasing_)
      if (!MarkSessionErased(start))
        return "the session at block " + std::to_string(start) + " could not be marked erased";
    std::string head;
    if (!ReadBlock(16, head)) return "the disc's head could not be read";
    // On a block device the head's size becomes the device's, in whole
    // blocks, whatever head the erase found, but only once the erase has
    // cleared the device (SignErasedHead): all of what the erase leaves is
    // then erased, and a later write tells it from what is made after
    // (placement::PlaceOnBlank). Until then it keeps the size the disc had
    // (none where libisoburn found a blank device), so that an erase that
    // stops part way leaves nothing past the old sessions counted as the
    // erase's, which a later write would go over.
    const int64_t device = DeviceBlocks();
    const bool marked = head.compare(1, 5, "CDXX1") == 0;
    if ((!marked && head.compare(1, 5, "CD001") != 0) || (marked && device >= 0)) {
      std::string mark = marked ? head : std::string(2048, '\0');
      mark[0] = 1;
      mark.replace(1, 5, "CDXX1");
      mark[6] = 1;
      if (!marked) {
        int64_t size = 0;
        int capacity = 0;
        if (device < 0 && burn_get_read_capacity(drive_, &capacity, 0) == 1 && capacity > 0) size = capacity;
        PutSize(mark, size);
      }
      // The identifier an earlier erase or session left goes: the erase
      // signs the head only once it has cleared the device.
      if (device >= 0) mark.replace(574, 128, 128, ' ');
      if (burn_random_access_write(drive_, 16 * 2048, mark.data(), 2048, 1) != 1)
        return "the disc's head could not be marked erased";
    }
    return {};
  }

  // A volume descriptor's size in blocks (both byte orders), at most what
  // the field holds.
  static void PutSize(std::string& descriptor, int64_t size) {
    const uint32_t blocks = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX));
    for (int i = 0; i < 4; ++i) {
      descriptor[80 + static_cast<size_t>(i)] = static_cast<char>(blocks >> (8 * i));
      descriptor[87 - static_cast<size_t>(i)] = static_cast<char>(blocks >> (8 * i));
    }
  }

  // What the sessions' marks leave of the old disc: on a block device every
  // signature (WipeFileSystems), on an image file its blocks 32 to its end,
  // made holes (its length kept), and what libblkid names in its head but a
  // partition table (a file system made at block 0 would else be named
  // after "Erase successful", and refused by the next write as made after
  // the erase). Empty when done, else why not.
  std::string ClearPastTheMarks() {
    if (DeviceBytes() >= 0) {
      if (std::string why = WipeFileSystems(); !why.empty()) return why;
      return SignErasedHead();
    }
    const std::string path = ImageFile();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    if (st.st_size > 32 * 2048)
      if (std::string why = ZeroTail(path, 32 * 2048, st.st_size, false); !why.empty())
        return "the image file could not be emptied past its head: " + why;
    const int64_t head = std::min<int64_t>(st.st_size, 32 * 2048);
    auto write = [this](int64_t lba, const std::string& blocks) { return WriteForErase(lba, blocks, -1); };
    return probe::ClearFileSystems(Reader(), write, head, [this](const std::string& line) { Debug(line); });
  }

  // Once every table and signature on a block device is gone, the head
  // says that this writer's erase cleared it, so that a later write counts
  // every partition table it finds as made after the erase
  // (placement::PlaceOnBlank). Empty when done, else why not.
  // The sessions the erase marked are signed the same way: what libblkid
  // names in their files later was made after the erase, not data of theirs
  // (layout::Walk).
  std::string SignErasedHead() {
    const std::string id = layout::EraseMark(kMark);
    std::string block;
    for (const int64_t start : erasing_) {
      if (start < 32 || !ReadBlock(start + 16, block) || block.compare(1, 5, "CDXX1") != 0 || block[0] != 1) continue;
      block.replace(574, 128, id + std::string(128 - id.size(), ' '));
      if (burn_random_access_write(drive_, off_t{start + 16} * 2048, block.data(), 2048, 1) != 1)
        return "the erased session at block " + std::to_string(start) + " could not be signed as erased";
    }
    if (!ReadBlock(16, block) || block.compare(1, 5, "CDXX1") != 0) return "the disc's head could not be read";
    PutSize(block, DeviceBlocks());
    block.replace(574, 128, id + std::string(128 - id.size(), ' '));
    if (burn_random_access_write(drive_, 16 * 2048, block.data(), 2048, 1) != 1)
      return "the disc's head could not be signed as erased";
    return {};
  }

  // Why an erase whose head libisoburn did not write (or whose write did
  // not reach the medium) did not erase the disc, and what the disc holds:
  // the blocks 0-31 that changed are put back as they were before the
  // erase, read past the kernel's copy, so that the disc is as it was.
  std::string NotErased(const std::string& why) {
    const std::string said = "The disc is not erased: " + why;
    if (eraseHead_.size() != 32 * 2048) return said;
    if (lockFd_ >= 0) (void)::fsync(lockFd_);
    DropCache(0, 32);
    std::string now;
    bool back = ReadBlocks(0, 32, now);
    for (int64_t b = 0; back && b < 32; ++b) {
      const std::string was = eraseHead_.substr(static_cast<size_t>(b) * 2048, 2048);
      if (now.compare(static_cast<size_t>(b) * 2048, 2048, was) != 0) back = Put(b, was);
    }
    if (back) return said + "; it is as it was";
    return said + "; its head (blocks 0 to 31) could not be put back as it was, so the disc may list none of its "
                  "sessions: erase it again or use another disc";
  }

  // Why an erase that marked the disc's head (so that the disc reads
  // blank) went no further, and what it left.
  static std::string Unfinished(const std::string& why, bool sessionsMarked) {
    return "The erase did not end: " + why +
           (sessionsMarked ? "; the disc's sessions are marked erased, so it reads blank, but not all of what it "
                             "held is cleared: erase it again or use another disc"
                           : "; the disc's head is marked erased, so it reads blank, but its sessions are not all "
                             "marked and nothing else is cleared: erase it again or use another disc");
  }

  // The erase, on its own thread (StartErase). Through emulation (image
  // files, block devices) it goes in steps, each flushed to the medium
  // before the next, so that an erase that fails or is stopped leaves the
  // medium as it was or erased as far as its result says:
  // 1. reads only: the sessions the medium holds (read afresh), its tables,
  //    blocks 0-31, and on a block device the places of every signature on
  //    it (the whole device read); a complete erase stopped here writes
  //    nothing;
  // 2. libisoburn's erase marks the head: the disc reads blank (where that
  //    fails, what of the head changed is put back);
  // 3. the sessions' own descriptors marked, the head given the device's
  //    size (MarkErased);
  // 4. every signature cleared, or an image file emptied past its head
  //    (ClearPastTheMarks);
  // 5. a complete erase's zeros past the head (ZeroPastTheHead).
  // The result is kept for Poll (EndErase). What is reported is what the
  // medium, read afresh, says.
  void Erase() {
    bool ok = true;
    std::string text;
    eraseHead_.clear();
    eraseSurvey_ = {};
    if (markErase_) {
      // libisoburn erases a medium written through emulation by marking its
      // head; the sessions' own descriptors are marked too, so that nothing
      // that looks for sessions past the head finds them again: every
      // session the medium holds, read afresh now (another program may have
      // written since the drive was taken), listed or not.
      Reassess();
      std::set<int64_t> found;
      const std::vector<ListedSession> listed = Listed();
      for (const ListedSession& l : listed)
        if (l.ownCopy && l.start > 0) found.insert(l.start);
      const Presented presented = HeadPresents(listed);
      if (presented.kind == Presented::kUnlisted) found.insert(presented.start);
      for (const int64_t start : SessionsOnMedium()) found.insert(start);
      erasing_.assign(found.begin(), found.end());
      erasing_.push_back(0);  // the head, whatever libisoburn made of it
      NoteTables();
      if (!ReadBlocks(0, 32, eraseHead_)) eraseHead_.clear();
      if (DeviceBytes() >= 0) eraseSurvey_ = SurveyDevice();
      if (StopAsked()) {
        // What it did not read it could not clear: nothing is written.
        ok = false;
        text = Stopped(false, 0);
      }
    }
    // libisoburn erases image files and overwriteable media (DVD+RW,
    // DVD-RAM, formatted DVD-RW, BD-RE) in the call itself, by overwriting
    // the first session's head, so the drive is idle at once; CD-RW and
    // sequential DVD-RW are blanked by libburn's erase worker, which is
    // waited for here.
    if (ok && drive_) {
      isoburn_disc_erase(drive_, eraseQuick_ ? 1 : 0);
      burn_progress p{};
      while (burn_drive_get_status(drive_, &p) != BURN_DRIVE_IDLE) {
        if (p.sectors > 0) erasePercent_ = static_cast<int>(std::min<int64_t>(100, int64_t{p.sector} * 100 / p.sectors));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p = burn_progress{};
      }
      DrainMessages();
      if (failed_) {
        ok = false;
        text = markErase_ ? NotErased(Reason()) : Reason();
      } else if (markErase_) {
        if (std::string why = FlushMedium(); !why.empty()) {
          ok = false;
          text = NotErased(why);
        }
      }
    }
    if (ok) Reassess();
    // A head libisoburn's erase did not mark (a write it was refused and did
    // not report): what of the head changed is put back.
    if (ok && markErase_ && drive_ && isoburn_disc_get_status(drive_) != BURN_DISC_BLANK) {
      ok = false;
      text = NotErased("it does not read blank after the erase of its head");
    }
    // What the erase leaves is marked only on a medium that reads blank
    // after it.
    if (ok && markErase_ && drive_ && isoburn_disc_get_status(drive_) == BURN_DISC_BLANK) {
      std::string why = MarkErased();
      if (why.empty()) why = FlushMedium();
      if (!why.empty()) {
        ok = false;
        text = Unfinished(why, false);
      }
      if (ok) {
        why = ClearPastTheMarks();
        if (why.empty()) why = FlushMedium();
        if (!why.empty()) {
          ok = false;
          text = Unfinished(why, true);
        }
      }
      if (ok && !eraseQuick_ && !DevicePath().empty()) {
        if (std::string zeros = ZeroPastTheHead(); !zeros.empty()) {
          ok = false;
          text = zeros;
        }
      }
    }
    erasing_.clear();
    // Done means on the medium: each step above was flushed, and the
    // medium is read afresh past the kernel's copy.
    DropCache(0, 0);
    Reassess();
    if (ok && drive_ && isoburn_disc_get_status(drive_) != BURN_DISC_BLANK) {
      ok = false;
      text = "The disc is not blank after the erase";
    }
    if (ok) text = "Erase successful: the disc reads blank";
    DrainMessages();
    eraseOk_ = ok;
    eraseText_ = text;
    eraseDone_ = true;
  }

  // The end of the erase's worker, on the caller's thread: the signals
  // noted meanwhile are raised again, the medium's lock goes, and the
  // result is told.
  void EndErase() {
    if (eraseWorker_.joinable()) eraseWorker_.join();
    state_ = State::Idle;
    if (signalsHeld_) ReleaseSignals();
    signalsHeld_ = false;
    UnlockMedium();
    Event({BurnEvent::EraseDone, eraseOk_, eraseText_});
  }

  // True when the erase is to stop: Abort, or for a complete erase a
  // signal its hold noted.
  bool StopAsked() const { return eraseStop_ || (!eraseQuick_ && NotedSignal() != 0); }

  // Why a complete erase that stopped did not erase the disc: while it read
  // the device, before it wrote anything; or in its zeros, at `block`.
  std::string Stopped(bool inZeros, int64_t block) {
    const int signal = NotedSignal();
    const std::string by = signal == SIGINT ? " by SIGINT" : signal == SIGTERM ? " by SIGTERM" : "";
    if (!inZeros)
      return "The complete erase was stopped" + by + " while it read the device, before it wrote anything: the disc "
             "is not erased, it is as it was";
    const int64_t blocks = DeviceBlocks();
    return "The complete erase was stopped" + by + " at block " + std::to_string(block) + " of " +
           std::to_string(blocks) + ": blocks " + std::to_string(block) + " to " + std::to_string(blocks - 1) +
           " still hold what they held, the disc is not erased";
  }

  // A complete erase of a block device: zeros over every byte past the head
  // (block 32 to the device's end, a last part block included), written
  // past the cache (O_DIRECT where the device takes it), so that what the
  // progress shows is on the device and a block that cannot be written is
  // named. It stops when asked (StopAsked). Empty when every byte was
  // written, else why not.
  std::string ZeroPastTheHead() {
    // What a complete erase that fails in its zeros leaves: all the quick
    // erase does.
    static constexpr char kQuickOnly[] =
        ": the disc reads blank, as after a quick erase, but is not erased completely: erase it again or use another "
        "disc";
    eraseZeroing_ = true;
    const std::string path = DevicePath();
    constexpr size_t kChunk = 1 << 20;
    constexpr off_t kFrom = 32 * 2048;
    bool direct = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0) {
      direct = false;
      fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) return "The complete erase could not open " + path + " to write its zeros: " + std::strerror(errno);
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return "The complete erase could not read the size of " + path + ": " + why;
    }
    const int64_t blocks = static_cast<int64_t>(bytes / 2048);
    std::unique_ptr<void, decltype(&std::free)> zeros(std::aligned_alloc(4096, kChunk), &std::free);
    if (!zeros) {
      ::close(fd);
      return "The complete erase has no memory for its zeros";
    }
    std::memset(zeros.get(), 0, kChunk);
    std::string why;
    off_t at = kFrom, synced = kFrom;
    while (at < static_cast<off_t>(bytes)) {
      if (StopAsked()) {
        why = Stopped(true, at / 2048);
        break;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - static_cast<uint64_t>(at)));
      const ssize_t w = ::pwrite(fd, zeros.get(), n, at);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EINVAL && direct) {
        // The device takes no direct writes: through the cache, flushed as
        // it goes.
        ::close(fd);
        direct = false;
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return "The complete erase could not open " + path + " to write its zeros: " + std::strerror(errno);
        continue;
      }
      if (w <= 0) {
        const int64_t block = at / 2048;
        why = "The complete erase could not write zeros at block " + std::to_string(block) + " of " +
              std::to_string(blocks) + ": " + (w < 0 ? std::strerror(errno) : "the device took nothing") +
              "; blocks " + std::to_string(block) + " to " + std::to_string(blocks - 1) + " still hold what they held" +
              kQuickOnly;
        break;
      }
      at += w;
      blocksZeroed_ = (at - kFrom) / 2048;
      if (!direct && at - synced >= (off_t{64} << 20)) {
        if (::fdatasync(fd) != 0) {
          why = std::string("The complete erase could not flush its zeros to the device: ") + std::strerror(errno) +
                "; the blocks past the head may still hold what they held" + kQuickOnly;
          break;
        }
        synced = at;
      }
    }
    if (why.empty() && ::fdatasync(fd) != 0)
      why = std::string("The complete erase could not flush its zeros to the device: ") + std::strerror(errno) +
            "; the blocks past the head may still hold what they held" + kQuickOnly;
    ::close(fd);
    return why;
  }

  // The steps of a write up to the job itself: the medium checked, the
  // session placed where it overwrites and hides nothing the medium holds,
  // the head moved there, and the session prepared at that block. False
  // (the reason the last line the caller reads) when it is not written; the
  // medium is then as it was.
  bool PrepareWrite(burn_disc*& disc) {
    disc = nullptr;
    // A session updates the ISO 9660 tree only: a reader that takes UDF
    // first would show the disc without it.
    if (HoldsUdf()) {
      Debug("The disc holds a UDF file system, which a new session would not update: readers that read UDF would "
            "not show what is written");
      return false;
    }
    const bool emulated = isoburn_needs_emulation(drive_) == 1;
    const burn_disc_status status = isoburn_disc_get_status(drive_);
    // libisoburn reads a medium with no ISO 9660 head as blank, or cannot
    // use it at all; what it holds is then not written over unasked.
    if ((emulated || FileDrive()) && status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE) {
      Debug(ForeignData());
      return false;
    }
    // What the new session is checked against once it is written, and the
    // head put back when it is not found as written.
    write_.listedBefore = Listed();
    if ((emulated || FileDrive()) && !ReadBlocks(0, 32, write_.headAtStart)) write_.headAtStart.clear();
    for (const ImageEntry& e : List("/")) write_.names.push_back(e.name);
    // A medium that reads blank but holds data libisoburn does not know
    // (which it may also refuse to prepare a session on), unless what it
    // holds is the rest of a first write of the writer's that a kill cut
    // short, which the session is written over as on any medium.
    if (emulated && status == BURN_DISC_BLANK) {
      // The session's size as libisoburn prepares it (libisofs alone counts
      // a few blocks more); where it cannot, libisofs' count.
      int64_t size = SizeOnDrive();
      if (size < 0) size = std::max<int64_t>(SizeAlone(), 0);
      placement::Survey ignored;
      write_.overBlankRest = !ErasedHead() && OverTheRestAtTheStart(Placed(32, size, ignored, true));
      if (!write_.overBlankRest)
        if (std::string why = BlankButHeld(size); !why.empty()) {
          Debug(why);
          return false;
        }
    }
    // The session as libisoburn would write it: its start and its size.
    // Its generator runs ahead meanwhile, reading what the session takes
    // from the disc before the write needs the drive.
    int start = -1;
    if (!Prepare(disc, start)) return false;
    auto refuse = [&](const std::string& why) {
      DropPrepared(disc);
      Debug(why);
      return false;
    };
    // Nothing is written where it would overwrite or hide what the disc
    // holds.
    if (std::string why = DamagedTable(start, write_.listedBefore); !why.empty()) return refuse(why);
    const int64_t blocks = DiscSectors(disc);
    placement::Survey survey;
    const placement::Placement place = Placed(start, blocks, survey, write_.overBlankRest);
    if (!place.refusal.empty()) return refuse(place.refusal);
    // The session as prepared may no longer fit over that rest.
    if (write_.overBlankRest && !OverTheRestAtTheStart(place)) return refuse(BlankButHeld(blocks));
    // The sessions the table lists are checked as those past it: the new
    // head would list one that was cut short again. An image file is read
    // through its own descriptor, as the survey reads it.
    if (survey.done) {
      std::vector<placement::Medium::Listed> listed;
      for (const ListedSession& l : write_.listedBefore) listed.push_back({l.start, l.blocks});
      // So is the session the head presents past the table (its size cut
      // back): the new session imports its tree, or leaves it hidden.
      if (const Presented shown = HeadPresents(write_.listedBefore); shown.kind == Presented::kUnlisted)
        listed.push_back({shown.start, 0});
      int fd = -1;
      const placement::Medium m = MediumToRead(blocks, fd);
      const std::string why = placement::CutListed(m.read, survey.fileEnd, survey.capacity, listed);
      if (fd >= 0) ::close(fd);
      if (!why.empty()) return refuse(why);
    }
    if (std::string why = HiddenByTheWrite(write_.listedBefore); !why.empty()) return refuse(why);
    if (std::string why = PastTheDevicesEnd(place.start, blocks); !why.empty()) return refuse(why);
    if (place.clearRest) {
      if (std::string why = ClearRest(place.remains); !why.empty())
        return refuse("The session is not written: the rest of a write that did not reach its end, at block " +
                      std::to_string(place.remains.start) + ", could not be taken back: " + why);
    } else {
      write_.rest = place.remains;
      write_.restRoom = place.room;
      write_.restToTheEnd = survey.fileEnd >= 0 && write_.rest.bound >= survey.fileEnd;
      // On a device a failed write over the rest cannot make it holes: the
      // blocks the rest begins with (its descriptors and first tags) are
      // kept, to be put back so that the medium holds that one rest again.
      if (write_.rest.start > 0 && ImageFile().empty() &&
          !ReadBlocks(write_.rest.start, int(std::min<int64_t>(kRestHeadBlocks, write_.rest.bound - write_.rest.start)),
                      write_.restHead))
        write_.restHead.clear();
    }
    write_.imageBefore = place.zerosFrom >= 0 && place.zerosFrom <= place.start ? place.fileBytes : -1;
    write_.putBack = place.putBack;
    // A medium that reads blank was not placed: an image file that holds
    // nothing from the session's start on gets its old length back too,
    // other media their zeros (what the erase left, or free blocks).
    if (status == BURN_DISC_BLANK && !write_.overBlankRest) {
      if (write_.imageBefore < 0) write_.imageBefore = ZerosFrom(start);
      write_.putBack = !ImageFile().empty() ? (write_.imageBefore >= 0 ? placement::PutBack::kImageHoles
                                                                       : placement::PutBack::kNothing)
                       : emulated ? placement::PutBack::kZeros
                                  : placement::PutBack::kNothing;
    }
    if (place.start == start) {
      if (!place.what.empty()) Debug(place.what + place.how + std::to_string(place.start));
      write_.start = start;
      write_.blocks = blocks;
      // Before anything of the image file is changed (FinishErase empties
      // what an erase left past the session and marks its sessions).
      if (std::string why = KeepImageBytes(); !why.empty()) return refuse(NotKept(why));
      if (std::string why = FinishErase(int64_t{start} + DiscSectors(disc)); !why.empty())
        return refuse("The session is not written: " + why);
      TakeBackRemains(int64_t{start} + blocks);
      NoteBlocksBefore();
      return true;
    }
    // Prepared again once the head is moved; what the first preparation
    // says as it is revoked is not the write's.
    DropPrepared(disc);
    failed_ = false;
    lastError_.clear();
    firstError_.clear();
    {
      std::string why = MoveNextSessionTo(place.start);
      if (!why.empty()) {
        if (std::string head = PutHeadBack(); !head.empty()) why += "; its head " + head;
        DrainMessages();
        Debug(place.what + "; the session cannot be written at block " + std::to_string(place.start) + ": " + why);
        return false;
      }
      Debug(place.what + place.how + std::to_string(place.start));
    }
    int prepared = -1;
    std::string why;
    if (!Prepare(disc, prepared)) {
      why = "the session could not be prepared there";
    } else if (prepared != place.start) {
      why = "libisoburn would start it at block " + std::to_string(prepared);
      DropPrepared(disc);
    }
    if (!why.empty()) {
      if (std::string head = PutHeadBack(); !head.empty()) why += "; its head " + head;
      DrainMessages();
      Debug("The session is not written at block " + std::to_string(place.start) + ": " + why);
      return false;
    }
    write_.start = prepared;
    if (std::string end = PastTheDevicesEnd(prepared, DiscSectors(disc)); !end.empty()) {
      DropPrepared(disc);
      std::string head = PutHeadBack();
      DrainMessages();
      Debug(end + (head.empty() ? "" : "; the disc's head " + head));
      write_.rest = {};
      return false;
    }
    // A session prepared again may have grown past what bounds the rest
    // it is written over.
    if (write_.rest.start > 0 && prepared + DiscSectors(disc) > write_.restRoom) {
      DropPrepared(disc);
      std::string head = PutHeadBack();
      DrainMessages();
      Debug("The session is not written at block " + std::to_string(place.start) +
            ": it would pass what follows the rest of the earlier write (block " + std::to_string(write_.restRoom) + ")" +
            (head.empty() ? "" : "; the disc's head " + head));
      write_.rest = {};
      return false;
    }
    write_.blocks = DiscSectors(disc);
    if (std::string why = KeepImageBytes(); !why.empty()) {
      DropPrepared(disc);
      std::string head = PutHeadBack();
      DrainMessages();
      Debug(NotKept(why) + (head.empty() ? "" : "; the disc's head " + head));
      write_.rest = {};
      return false;
    }
    TakeBackRemains(int64_t{prepared} + DiscSectors(disc));
    NoteBlocksBefore();
    return true;
  }

  static std::string NotKept(const std::string& why) {
    return "The session is not written: what the image file holds where it would go cannot be kept, to be put "
           "back should the write fail: " +
           why;
  }

  // Blocks of an image file; what lies past its end reads as zeros.
  static bool ReadFileBlocks(int fd, int64_t lba, int count, std::string& out) {
    if (lba < 0 || count <= 0) return false;
    out.assign(static_cast<size_t>(count) * 2048, '\0');
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(lba * 2048 + off_t(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  // The medium as the placement reads it: an image file through its own
  // descriptor (`fd`, which the caller closes; holes skipped), other media
  // through the drive, their end read from the device where there is one.
  placement::Medium MediumToRead(int64_t sessionBlocks, int& fd) {
    placement::Medium m;
    const std::string path = ImageFile();
    fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      m.fileBytes = st.st_size;
      m.fileEnd = (int64_t{st.st_size} + 2047) / 2048;
    }
    if (m.fileEnd >= 0) {
      const int file = fd;
      m.read = [file](int64_t lba, int count, std::string& out) { return ReadFileBlocks(file, lba, count, out); };
      m.nextData = [file, end = m.fileEnd](int64_t lba) -> int64_t {
        const off_t at = ::lseek(file, static_cast<off_t>(lba * 2048), SEEK_DATA);
        if (at < 0) return errno == ENXIO ? end : lba;
        return std::max<int64_t>(lba, at / 2048);
      };
    } else {
      m.capacity = ReadCapacity();
      m.read = Reader();
    }
    m.mark = kMark;
    m.sessionBlocks = sessionBlocks;
    return m;
  }

  // Where the session goes (placement::Settled), the medium read as the
  // placement reads it; on a medium that reads blank only with `blank`
  // (the session at block 32 over the rest of a killed first write).
  placement::Placement Placed(int start, int64_t sessionBlocks, placement::Survey& survey, bool blank = false) {
    survey = {};
    if (isoburn_needs_emulation(drive_) != 1 || (isoburn_disc_get_status(drive_) == BURN_DISC_BLANK && !blank))
      return placement::Place(start, survey);
    int fd = -1;
    placement::Medium m = MediumToRead(sessionBlocks, fd);
    // The last session is the last of the chain of sessions with their own
    // descriptors; the head, listed beside them when the chain ends before
    // its size, says only where the head's size ends.
    const std::vector<ListedSession> listed = Listed();
    auto last = listed.end();
    for (auto it = listed.begin(); it != listed.end(); ++it)
      if (it->ownCopy && (last == listed.end() || it->start > last->start)) last = it;
    if (last == listed.end())
      last = std::max_element(listed.begin(), listed.end(), [](const ListedSession& a, const ListedSession& b) {
        return int64_t{a.start} + a.blocks < int64_t{b.start} + b.blocks;
      });
    if (last != listed.end()) m.last = placement::Medium::Listed{last->start, last->blocks};
    for (const ListedSession& l : listed) m.listed.push_back({l.start, l.blocks});
    const placement::Placement p = placement::Settled(m, start, &survey);
    if (fd >= 0) ::close(fd);
    return p;
  }

  // What a take-back could not do: with its blocks, and with the head (as
  // the reason goes on after "the disc's head "); empty: done.
  struct TakenBack {
    std::string blocks, head;
  };

  // Takes back what a write not told written changed (`activated`: its
  // session was made the disc's newest), one step after another in the
  // placement's order (placement::TakeBackSteps), each made to reach the
  // medium before the next is taken, so that a take-back cut at any moment
  // leaves a medium the next write writes: the session's own checksum tags,
  // the head as it was, then its blocks as its plan says (placement::
  // PutBack). Without this the next session would go after what the write
  // left, and list it. In an image file, from the session's start, which
  // held zeros only, holes again and the file's old length; a write over
  // the rest of an earlier one takes back what it wrote up to that rest's
  // bound (what lies past the bound is not the writer's, and no second rest
  // is left). On other media the blocks it changed become zeros again (they
  // held nothing the writer keeps: free blocks, what an erase left), those
  // it never reached stay as they were; over the rest of an earlier write,
  // that rest's first blocks come back. Where the head cannot be put back,
  // nothing more is changed (it would present what is no longer there);
  // where the blocks cannot be, the session's own descriptors are marked as
  // an erase marks them.
  TakenBack TakeBack(bool activated) {
    TakenBack out;
    if (!drive_) {
      // Nothing can be read or written without the drive: a head moved
      // for the write is put back the next time the drive is taken.
      if (activated) Debug("The drive could not be taken again: the write is not taken back");
      else out.head = PutHeadBack();
      return out;
    }
    if (isoburn_needs_emulation(drive_) != 1 && !FileDrive()) return out;
    const std::string path = ImageFile();
    placement::TakeBackOf t;
    t.putBack = write_.putBack;
    t.file = !path.empty();
    t.start = write_.start;
    t.blocks = write_.blocks;
    t.headChanged = activated || write_.headPatched;
    t.rest = write_.rest;
    t.restRoom = write_.restRoom;
    t.restToTheEnd = write_.restToTheEnd;
    t.restHeadBlocks = static_cast<int64_t>(write_.restHead.size() / 2048);
    t.imageBefore = write_.imageBefore;
    t.mark = kMark;
    std::vector<placement::TakeBackStep> steps;
    {
      int fd = -1;
      const placement::Medium m = MediumToRead(0, fd);
      t.end = m.fileEnd >= 0 ? m.fileEnd : m.capacity;
      steps = placement::TakeBackSteps(m.read, t);
      if (fd >= 0) ::close(fd);
    }
    const std::string& head = write_.headAtStart.size() == 32 * 2048 ? write_.headAtStart : write_.headBefore;
    const std::string zeros(2048, '\0');
    bool tagsLeft = false, headBack = !t.headChanged, marked = false;
    std::string why;
    // The file's own blocks are what a new reader reads: they are flushed.
    auto flushed = [&] {
      return lockFd_ < 0 || ::fsync(lockFd_) == 0 ? std::string()
                                                  : std::string("the image file could not be flushed: ") + std::strerror(errno);
    };
    for (const placement::TakeBackStep& step : steps) {
      using S = placement::TakeBackStep;
      switch (step.kind) {
        case S::kClearTag:
          if (!Put(step.from, zeros)) tagsLeft = true;
          break;
        case S::kHead:
          if (head.size() != 32 * 2048) {
            out.head = "as it was before the write is not known";
            return out;
          }
          if (!Put(0, head)) {
            out.head = "could not be put back as it was";
            return out;
          }
          HeadHoles(head);
          write_.headPatched = false;
          headBack = true;
          break;
        case S::kLength:
          why = ZeroTail(path, step.bytes, step.bytes, true);
          if (why.empty()) why = flushed();
          break;
        case S::kHoles: {
          struct stat st {};
          const off_t end = ::stat(path.c_str(), &st) == 0 ? std::min<off_t>(off_t{step.to} * 2048, st.st_size) : 0;
          if (end > off_t{step.from} * 2048) why = ZeroTail(path, off_t{step.from} * 2048, end, false);
          if (why.empty()) why = flushed();
          break;
        }
        case S::kZeros:
          why = Unwrite(step.from, step.to);
          break;
        case S::kRestHead:
          if (!Put(step.from, write_.restHead.substr(0, size_t(step.to - step.from) * 2048)))
            why = "the first blocks of the rest of the earlier write at block " + std::to_string(step.from) +
                  " could not be written back";
          break;
        case S::kBytes:
          why = PutImageBytesBack(step.from, step.to);
          if (why.empty()) why = flushed();
          break;
        case S::kMark:
          marked = true;
          if (!MarkSessionErased(write_.start))
            why = "its descriptors at block " + std::to_string(int64_t{write_.start} + 16) + " could not be marked";
          break;
      }
      if (!why.empty()) break;
    }
    const bool blocksStep = std::any_of(steps.begin(), steps.end(), [](const placement::TakeBackStep& s) {
      return s.kind != placement::TakeBackStep::kClearTag && s.kind != placement::TakeBackStep::kHead;
    });
    // What is left of the session is no session anything finds: its own
    // descriptors marked, now that the head no longer presents it.
    if (headBack && !marked && (!why.empty() || (tagsLeft && !blocksStep)) && write_.start >= 32) {
      if (why.empty()) why = "its checksum tags could not be cleared";
      if (!MarkSessionErased(write_.start))
        why += "; its descriptors at block " + std::to_string(int64_t{write_.start} + 16) + " could not be marked";
    }
    if (!why.empty()) out.blocks = "what the write wrote from block " + std::to_string(write_.start) + ": " + why;
    return out;
  }

  // A hash of a 2048-byte block; 0 for a block of zeros only.
  static uint64_t BlockHash(std::string_view b) {
    uint64_t h = 0x9E3779B97F4A7C15ull, any = 0;
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      uint64_t v = 0;
      std::memcpy(&v, b.data() + i, 8);
      any |= v;
      h = (h ^ v) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    return any ? (h | 1) : 0;
  }

  // On media other than image files, before the write: what the blocks its
  // session takes hold (their hashes), so that a write not told written
  // makes zeros only of the blocks it changed. Not known where they cannot
  // be read.
  void NoteBlocksBefore() {
    write_.before.clear();
    write_.beforeKnown = false;
    if (!ImageFile().empty() || isoburn_needs_emulation(drive_) != 1 || write_.start < 32) return;
    std::string buf;
    std::vector<uint64_t> hashes;
    bool any = false;
    for (int64_t lba = write_.start; lba < int64_t{write_.start} + write_.blocks;) {
      const int n = static_cast<int>(std::min<int64_t>(512, int64_t{write_.start} + write_.blocks - lba));
      if (!ReadBlocks(lba, n, buf)) return;
      for (int i = 0; i < n; ++i) {
        hashes.push_back(BlockHash(std::string_view(buf).substr(static_cast<size_t>(i) * 2048, 2048)));
        any = any || hashes.back() != 0;
      }
      lba += n;
    }
    if (any) write_.before = std::move(hashes);
    write_.beforeKnown = true;
  }

  // True when block `lba` holds what it held before the write (as far as
  // NoteBlocksBefore knows; a block of zeros not known is zeros).
  bool AsBefore(int64_t lba, std::string_view b) const {
    const uint64_t now = BlockHash(b);
    if (!write_.beforeKnown) return now == 0;
    const int64_t i = lba - write_.start;
    const uint64_t was = write_.before.empty() || i < 0 || i >= int64_t(write_.before.size()) ? 0 : write_.before[size_t(i)];
    return now == was;
  }

  // On media other than image files, after a write that is not told
  // written: of the blocks [from, to), those the write changed become zeros
  // again (read first, so that only what it changed is written); those it
  // never reached keep what they held. Empty when done, else why not.
  std::string Unwrite(int64_t from, int64_t to) {
    if (from < 32 || to <= from) return {};
    const std::string zeros(512 * 2048, '\0');
    std::string buf;
    // libburn's own flush of its descriptor reports a write-back error of
    // any write before (the write taken back): what it says failed is
    // looked at on the medium below.
    bool reported = false;
    auto zero = [&](int64_t lba, int64_t n) {
      if (burn_random_access_write(drive_, off_t{lba} * 2048, const_cast<char*>(zeros.data()), off_t(n) * 2048, 1) != 1)
        reported = true;
    };
    for (int64_t lba = from; lba < to;) {
      const int n = static_cast<int>(std::min<int64_t>(512, to - lba));
      if (!ReadBlocks(lba, n, buf)) {
        // Past a device's end, or a block that cannot be read: written over.
        zero(lba, n);
        lba += n;
        continue;
      }
      for (int i = 0; i < n;) {
        auto changed = [&](int k) {
          const std::string_view b = std::string_view(buf).substr(static_cast<size_t>(k) * 2048, 2048);
          return b.find_first_not_of('\0') != std::string_view::npos && !AsBefore(lba + k, b);
        };
        if (!changed(i)) {
          ++i;
          continue;
        }
        int e = i + 1;
        while (e < n && changed(e)) ++e;
        zero(lba + i, e - i);
        i = e;
      }
      lba += n;
    }
    auto back = [&](int64_t lba, std::string_view b) {
      return b.find_first_not_of('\0') == std::string_view::npos || AsBefore(lba, b);
    };
    if (reported) {
      if (lockFd_ >= 0) (void)::fsync(lockFd_);
      DropCache(from, to - from);
    }
    for (int64_t lba = from; reported && lba < to;) {
      const int n = static_cast<int>(std::min<int64_t>(512, to - lba));
      bool ok = ReadBlocks(lba, n, buf);
      for (int i = 0; ok && i < n; ++i) ok = back(lba + i, std::string_view(buf).substr(static_cast<size_t>(i) * 2048, 2048));
      if (!ok) return "blocks " + std::to_string(lba) + " to " + std::to_string(lba + n - 1) + " could not be made zeros";
      lba += n;
    }
    if (!reported && !Reached(from, to - from, back))
      return "blocks " + std::to_string(from) + " to " + std::to_string(to - 1) +
             " could not be made zeros (they did not reach the disc)";
    return {};
  }


  // Writes blocks 0-31; on an image file, blocks of zeros are left as holes
  // (a head put back does not make the file take room it did not take).
  bool WriteHead(const std::string& head) {
    if (burn_random_access_write(drive_, 0, const_cast<char*>(head.data()), static_cast<off_t>(head.size()), 1) != 1)
      return false;
    HeadHoles(head);
    return true;
  }
  void HeadHoles(const std::string& head) {
    const std::string path = ImageFile();
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    for (size_t b = 0; b < head.size() / 2048;) {
      size_t e = b;
      while (e < head.size() / 2048 &&
             std::string_view(head.data() + e * 2048, 2048).find_first_not_of('\0') == std::string_view::npos)
        ++e;
      if (e > b)
        (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(b) * 2048, off_t(e - b) * 2048);
      b = e + 1;
    }
    ::close(fd);
  }

  // The rest of a write that did not reach its end, up to its bound, where
  // the session does not go over it: on an image file made holes, on other
  // media its volume descriptors marked as an erase marks them, so that no
  // chain of sessions lists it. Empty when done, else why not.
  std::string ClearRest(const layout::FoundSession& rest) {
    const std::string path = ImageFile();
    if (!path.empty()) return ZeroTail(path, off_t{rest.start} * 2048, off_t{rest.bound} * 2048, false);
    std::string block;
    for (int64_t lba = rest.start + 16; lba < std::min(rest.bound, rest.start + 48); ++lba) {
      if (!ReadBlock(static_cast<int>(lba), block)) return "block " + std::to_string(lba) + " cannot be read";
      if (block.compare(1, 5, "CD001") != 0) break;
      const bool last = static_cast<unsigned char>(block[0]) == 255;
      block.replace(1, 5, "CDXX1");
      if (burn_random_access_write(drive_, off_t{lba} * 2048, block.data(), 2048, 1) != 1)
        return "block " + std::to_string(lba) + " cannot be written";
      if (last) break;
    }
    return {};
  }

  // Makes the bytes of `path` from `from` to `to` zeros (holes where the
  // file system makes them) and, with `cut`, its length `to`. Empty when
  // the file reads so afterwards, else why not.
  static std::string ZeroTail(const std::string& path, off_t from, off_t to, bool cut) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string why;
    // The length first: it frees what lay past it, so a full file system
    // has room for what zeros need.
    if (cut && ::ftruncate(fd, to) != 0) why = std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0) to = std::min<off_t>(to, st.st_size);
    if (to > from && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
      // No holes here: zeros are written where the file holds data.
      const std::string zeros(1 << 20, '\0');
      std::string buf(zeros.size(), '\0');
      for (off_t at = from; at < to;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 || data >= to) break;
        const size_t n = static_cast<size_t>(std::min<off_t>(to - data, off_t(zeros.size())));
        const ssize_t got = ::pread(fd, buf.data(), n, data);
        if (got > 0 && buf.compare(0, size_t(got), zeros, 0, size_t(got)) != 0 &&
            ::pwrite(fd, zeros.data(), size_t(got), data) != got) {
          why = std::strerror(errno);
          break;
        }
        at = data + (got > 0 ? got : off_t(n));
      }
    }
    // Told only when the bytes are not back.
    if (!why.empty() && FileReadsZeros(fd, from, to) && (!cut || (::fstat(fd, &st) == 0 && st.st_size == to)))
      why.clear();
    else if (why.empty() && !FileReadsZeros(fd, from, to))
      why = "it does not read zeros after the take-back";
    ::close(fd);
    return why;
  }

  // Before a write on an image file that holds data where its session goes
  // (what another program's erase left, which the placement writes over):
  // that data is kept in a scratch file, and so are the descriptors of the
  // erased sessions past it that FinishErase marks, so that a write not
  // told written puts the image back as it was (kImageBytes), its old
  // length too. The write is not begun where they cannot be kept. Empty
  // when done, else why not.
  std::string KeepImageBytes() {
    const std::string path = ImageFile();
    if (path.empty() || write_.putBack != placement::PutBack::kNothing || write_.start < 32) return {};
    const int img = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (img < 0) return path + " cannot be read: " + std::strerror(errno);
    auto kept = std::make_shared<KeptBytes>();
    std::string why;
    struct stat st {};
    if (::fstat(img, &st) != 0) why = std::strerror(errno);
    const int64_t end = int64_t{write_.start} + write_.blocks;
    auto keep = [&](int64_t from, int64_t to) {
      const off_t a = off_t{from} * 2048, b = std::min<off_t>(st.st_size, off_t{to} * 2048);
      if (b > a) kept->ranges.push_back({a, b});
    };
    keep(write_.start, end);
    for (const int64_t s : ErasedStarts())
      if (s + 48 > end) keep(std::max(s + 16, end), s + 48);
    std::string buf(1 << 20, '\0');
    off_t copied = 0;
    for (const auto& [a, b] : kept->ranges)
      for (off_t at = a; why.empty() && at < b;) {
        const off_t data = ::lseek(img, at, SEEK_DATA);
        if (data < 0 || data >= b) break;
        const off_t hole = ::lseek(img, data, SEEK_HOLE);
        const off_t to = hole < 0 ? b : std::min(hole, b);
        if (kept->fd < 0 && (kept->fd = OpenScratch()) < 0) {
          why = "no scratch file can be made in " + ScratchFolder() + ": " + std::strerror(errno);
          break;
        }
        kept->data.push_back({data, to - data, copied});
        for (off_t p = data; p < to;) {
          const ssize_t n = ::pread(img, buf.data(), size_t(std::min<off_t>(to - p, off_t(buf.size()))), p);
          if (n <= 0) {
            why = "it cannot be read at byte " + std::to_string(p) +
                  (n < 0 ? std::string(": ") + std::strerror(errno) : std::string());
            break;
          }
          if (::pwrite(kept->fd, buf.data(), size_t(n), copied) != n) {
            why = "the copy cannot be written in " + ScratchFolder() + ": " + std::strerror(errno);
            break;
          }
          p += n;
          copied += n;
        }
        at = to;
      }
    ::close(img);
    if (!why.empty()) return why;
    write_.imageBefore = st.st_size;
    write_.putBack = placement::PutBack::kImageBytes;
    write_.kept = std::move(kept);
    return {};
  }

  // Blocks [from, to) of the image file get back what KeepImageBytes kept
  // of them: holes where they held none, their data where they did, read
  // back to be sure. Empty when done, else why not.
  std::string PutImageBytesBack(int64_t from, int64_t to) {
    const std::string path = ImageFile();
    const std::shared_ptr<const KeptBytes> kept = write_.kept;
    if (path.empty() || !kept) return "what the image file held there was not kept";
    const off_t a = off_t{from} * 2048, b = off_t{to} * 2048;
    for (const auto& [s, e] : kept->ranges)
      if (std::max(s, a) < std::min(e, b))
        if (std::string why = ZeroTail(path, std::max(s, a), std::min(e, b), false); !why.empty()) return why;
    const int img = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (img < 0) return std::strerror(errno);
    std::string why, buf(1 << 20, '\0'), back(buf.size(), '\0');
    // Each piece of the kept data that lies in [a, b), in chunks.
    auto each = [&](const std::function<bool(off_t, size_t)>& chunk) {
      for (const KeptBytes::Extent& x : kept->data)
        for (off_t p = std::max(x.at, a), e = std::min(x.at + x.length, b); p < e;) {
          const size_t n = size_t(std::min<off_t>(e - p, off_t(buf.size())));
          if (::pread(kept->fd, buf.data(), n, x.copy + (p - x.at)) != ssize_t(n)) {
            why = "the kept copy cannot be read at byte " + std::to_string(p);
            return;
          }
          if (!chunk(p, n)) return;
          p += off_t(n);
        }
    };
    each([&](off_t p, size_t n) {
      if (::pwrite(img, buf.data(), n, p) == ssize_t(n)) return true;
      why = "byte " + std::to_string(p) + " cannot be written: " + std::strerror(errno);
      return false;
    });
    if (why.empty() && ::fsync(img) != 0) why = std::string("it cannot be flushed: ") + std::strerror(errno);
    if (why.empty()) {
      (void)::posix_fadvise(img, a, b - a, POSIX_FADV_DONTNEED);
      each([&](off_t p, size_t n) {
        if (::pread(img, back.data(), n, p) == ssize_t(n) && back.compare(0, n, buf, 0, n) == 0) return true;
        why = "byte " + std::to_string(p) + " does not read back as it was";
        return false;
      });
    }
    ::close(img);
    return why;
  }

  // The image file's length when it holds only zeros from block `start`
  // on; -1 when it holds more, or is no image file.
  off_t ZerosFrom(int64_t start) {
    const std::string path = ImageFile();
    if (path.empty() || start < 0) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const bool zeros = size >= 0 && FileReadsZeros(fd, std::min<off_t>(off_t{start} * 2048, size), size);
    ::close(fd);
    return zeros ? size : -1;
  }

  static bool FileReadsZeros(int fd, off_t from, off_t to) {
    std::string buf(1 << 20, '\0');
    for (off_t at = from; at < to;) {
      const off_t data = ::lseek(fd, at, SEEK_DATA);
      if (data < 0) return errno == ENXIO;
      if (data >= to) return true;
      const ssize_t n = ::pread(fd, buf.data(), static_cast<size_t>(std::min<off_t>(to - data, off_t(buf.size()))), data);
      if (n <= 0) return n == 0;
      if (buf.find_first_not_of('\0') < static_cast<size_t>(n)) return false;
      at = data + n;
    }
    return true;
  }

  // Before a write over the rest of a write that did not reach its end:
  // on an image file what is left of it past the new session (ending at
  // `newEnd`), up to its bound, goes, so that no later look at the medium
  // counts it; what lies past the bound is kept. Done before the write.
  void TakeBackRemains(int64_t newEnd) {
    const std::string path = ImageFile();
    if (write_.rest.start <= 0 || path.empty()) return;
    struct stat st {};
    if (write_.rest.bound <= newEnd || ::stat(path.c_str(), &st) != 0) return;
    // A rest that runs to the file's end goes with the length; else its
    // blocks up to the bound become zeros.
    const off_t to = write_.restToTheEnd ? st.st_size : std::min<off_t>(st.st_size, off_t{write_.rest.bound} * 2048);
    std::string why = ZeroTail(path, off_t{newEnd} * 2048, to, false);
    if (why.empty() && write_.restToTheEnd && ::truncate(path.c_str(), off_t{newEnd} * 2048) != 0) why = std::strerror(errno);
    if (!why.empty())
      Debug("The rest of the earlier write past the new session could not be taken back: " + why);
    else
      Debug("The rest of the earlier write, blocks " + std::to_string(newEnd) + " to " +
            std::to_string(write_.rest.bound - 1) + ", was taken back");
  }

  // Makes libisoburn start the next session at `start`: the head's
  // volume-space size, which libisoburn takes as the end of the disc's
  // data, is set to it, and the medium is read afresh. The head is
  // rewritten when the session is made the newest; a write that does not
  // get that far puts it back (RestoreHead). Empty when done, else why not.
  std::string MoveNextSessionTo(int64_t start) {
    if (start > 0x7fffffffLL - 0x100000) return "that is past the largest address a session can have";
    std::string head;
    if (!ReadBlocks(0, 32, head)) return "the disc's head (blocks 0 to 31) cannot be read";
    if (!layout::PrimarySize(head.substr(16 * 2048, 2048))) return "the disc's head holds no volume descriptor";
    write_.headBefore = head;
    for (int i = 0; i < 4; ++i) {
      head[16 * 2048 + 80 + static_cast<size_t>(i)] = static_cast<char>(start >> (8 * i));
      head[16 * 2048 + 87 - static_cast<size_t>(i)] = static_cast<char>(start >> (8 * i));
    }
    write_.headPatched = true;
    write_.headMoved = head;
    if (burn_random_access_write(drive_, 0, head.data(), static_cast<off_t>(head.size()), 1) != 1)
      return "the disc's head cannot be written";
    if (!Reassess() || !drive_) return "the drive could not be opened again";
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(drive_, nullptr, 0, &lba, &nwa) != 1 || nwa != start)
      return "libisoburn would start it at block " + std::to_string(nwa);
    return {};
  }

  // Writes back the head MoveNextSessionTo changed; false when it could
  // not be written.
  bool RestoreHead() {
    if (!write_.headPatched || !drive_) return !write_.headPatched;
    const bool ok = WriteHead(write_.headBefore);
    if (ok) write_.headPatched = false;
    Reassess();
    return ok;
  }

  // Puts the head back after a write that does not go ahead; when the
  // drive is gone, it is put back the next time the drive is taken. Empty
  // when it is back, else what became of it.
  std::string PutHeadBack() {
    if (!write_.headPatched || RestoreHead()) return {};
    write_.headPatched = false;
    if (drive_) return "could not be put back as it was";
    pendingHead_ = PendingHead{DriveAddress(), write_.headBefore, write_.headMoved};
    return "is put back the next time the drive is taken";
  }

  // Revokes a session prepared and not written and frees its disc. Its
  // generator is waited for: a session larger than the fifo keeps it
  // blocked until the revocation, and what it posts on its way out
  // ("Image write cancelled") belongs to no operation, least of all to a
  // write that follows.
  void DropPrepared(burn_disc*& disc) {
    IsoImage* img = isoburn_get_attached_image(drive_);
    isoburn_cancel_prepared_write(drive_, nullptr, 0);
    burn_disc_free(disc);
    disc = nullptr;
    if (img) {
      const auto until = std::chrono::steady_clock::now() + kGeneratorGrace;
      while (iso_image_generator_is_running(img) == 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      iso_image_unref(img);
    }
    dropping_ = true;
    DrainMessages();
    dropping_ = false;
  }

  // Attaches the project to the drive and prepares its session; `start`
  // is the block it will start at. Nothing is written yet; a preparation
  // only for its size is revoked unread (libisofs is told so).
  bool Prepare(burn_disc*& disc, int& start, bool sizeOnly = false, int markedAt = -1) {
    disc = nullptr;
    start = -1;
    // This writer's sessions carry its mark, and a checksum tag written
    // last: a session of its own without a matching tag is the rest of a
    // write that did not reach its end.
    // The session's start as libisoburn will take it; checked below.
    int lba = 0, nwa = markedAt;
    if (nwa < 0 && isoburn_disc_track_lba_nwa(drive_, nullptr, 0, &lba, &nwa) != 1) nwa = -1;
    iso_image_set_application_id(image_, layout::SessionMark(kMark, nwa).c_str());
    iso_image_ref(image_);  // the drive takes this reference
    if (isoburn_attach_image(drive_, image_) != 1) {
      Debug("The image could not be attached to the drive");
      return false;
    }
    isoburn_imgen_opts* o = ImageOptions(sizeOnly);
    if (!o) return false;
    // The medium's system area (its first 32 KiB: an MBR, a boot record)
    // stays as it is, also on a medium an erase marked; libisofs would write its own, or the imported
    // session's, which may be zeros.
    std::string systemArea;
    const burn_disc_status status = isoburn_disc_get_status(drive_);
    if (isoburn_needs_emulation(drive_) == 1 &&
        (status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL || write_.erased.marked) &&
        ReadBlocks(0, 16, systemArea))
      isoburn_igopt_set_system_area(o, systemArea.data(), 0);
    const int r = isoburn_prepare_disc(drive_, &disc, o);
    if (isoburn_igopt_get_effective_lba(o, &start) != 1) start = -1;
    isoburn_igopt_destroy(&o, 0);
    if (r > 0 && disc && start != nwa && !sizeOnly) {
      // Marked with another start than its own: made again, once.
      DropPrepared(disc);
      if (markedAt >= 0) {
        Debug("The session could not be prepared: libisoburn starts it at block " + std::to_string(start) +
              ", not at " + std::to_string(markedAt));
        return false;
      }
      const int at = start;
      return Prepare(disc, start, sizeOnly, at);
    }
    if (r <= 0 || !disc) {
      if (disc) burn_disc_free(disc);
      disc = nullptr;
      DrainMessages();
      Debug("The session could not be prepared" + (lastError_.empty() ? "" : ": " + lastError_));
      return false;
    }
    return true;
  }

  // The start of the session whose own primary descriptor (at its start
  // + 16) names `root` as its root folder, looked for in the blocks before
  // that folder, where every writer puts its descriptors; -1: none.
  int64_t SessionOfRoot(uint32_t root) {
    if (root < 17) return -1;
    const int64_t from = std::max<int64_t>(16, int64_t{root} - 256);
    std::string buf;
    if (!ReadBlocks(from, static_cast<int>(root - from), buf)) return -1;
    for (int64_t b = root - 1; b >= from; --b) {
      const std::optional<layout::Primary> p =
          layout::ReadPrimary(buf.substr(static_cast<size_t>(b - from) * 2048, 2048));
      if (p && p->root == root) return b - 16;
    }
    return -1;
  }

  // Which session the disc's head presents as the newest: one the table
  // lists, one it does not list (at `start`), or none the writer finds.
  struct Presented {
    enum Kind { kListed, kUnlisted, kNowhere } kind = kListed;
    int64_t start = -1;
    uint32_t root = 0;
  };
  Presented HeadPresents(const std::vector<ListedSession>& listed) {
    Presented p;
    if (!drive_ || isoburn_needs_emulation(drive_) != 1 || listed.empty()) return p;
    // A session at block 0 is the head itself.
    if (std::any_of(listed.begin(), listed.end(), [](const ListedSession& l) { return l.start == 0; })) return p;
    std::string block;
    const std::optional<layout::Primary> head = ReadBlock(16, block) ? layout::ReadPrimary(block) : std::nullopt;
    if (!head) return p;
    p.root = head->root;
    for (const ListedSession& l : listed) {
      if (!l.ownCopy || !ReadBlock(l.start + 16, block)) continue;
      const std::optional<layout::Primary> own = layout::ReadPrimary(block);
      if (own && own->root == head->root) return p;
    }
    p.start = SessionOfRoot(head->root);
    p.kind = p.start > 0 ? Presented::kUnlisted : Presented::kNowhere;
    return p;
  }

  // Why a session written without importing the disc's would leave a tree
  // the disc holds unreachable, or empty. Every session on overwriteable
  // media and image files rewrites the head at blocks 16-17; a session
  // libisoburn lists without a copy of its own descriptors (an image
  // another program made, at block 0, or a session the chain of sessions
  // does not reach) is found only through that head, unless the head's tree
  // is also a session's own (the head is then listed beside the chain of
  // sessions) or goes into the new session by an import.
  std::string HiddenByTheWrite(const std::vector<ListedSession>& listed) {
    if (isoburn_needs_emulation(drive_) != 1) return {};
    const bool throughTheHead =
        std::any_of(listed.begin(), listed.end(), [](const ListedSession& l) { return !l.ownCopy; });
    if (!throughTheHead || (hasLoaded_ && loadedFrom_ == 0)) return {};
    std::string head, own;
    const std::optional<uint32_t> root = ReadBlock(16, head) ? RootExtent(head) : std::nullopt;
    for (const ListedSession& o : listed)
      if (o.ownCopy && root && ReadBlock(o.start + 16, own) && RootExtent(own) == root) return {};
    // Named by its own start where its own descriptors are found.
    const int64_t at = root ? std::max<int64_t>(SessionOfRoot(*root), 0) : 0;
    return "The disc's session at block " + std::to_string(at) +
           " would no longer be found after this write: import the last session, and its files are written into "
           "the new one";
  }

  // Puts `local` (described by `st`) into `dir`, whose disc path is
  // `discDir`: a folder merges into a folder of its name already there, and
  // its content follows, in name order; any other entry already there is
  // kept and the local one left out. Devices, FIFOs and sockets are left
  // out too.
  void AddTree(IsoDir* dir, const std::string& discDir, const std::string& local, const struct stat& st,
               std::vector<NotAdded>& out) {
    const std::string name = BaseName(local);
    const std::string target = Join(discDir, name);
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      out.push_back({target, "not a file, folder or link"});
      return;
    }
    IsoNode* existing = nullptr;
    const bool taken = iso_dir_get_node(dir, name.c_str(), &existing) == 1;
    if (!S_ISDIR(st.st_mode)) {
      if (taken) {
        out.push_back({target, Clash(existing)});
        return;
      }
      IsoNode* n = nullptr;
      const int r = iso_tree_add_node(image_, dir, local.c_str(), &n);
      if (r < 0) out.push_back({target, ErrorText(r)});
      return;
    }
    IsoDir* sub = nullptr;
    if (taken) {
      if (iso_node_get_type(existing) != LIBISO_DIR) {
        out.push_back({target, Clash(existing)});
        return;
      }
      sub = reinterpret_cast<IsoDir*>(existing);
    } else {
      // The folder itself, with its attributes; its content follows. A
      // folder named through a link (only the one named is followed) is
      // made anew under the link's name.
      IsoNode* n = nullptr;
      const int r = iso_tree_add_node(image_, dir, local.c_str(), &n);
      if (r < 0) {
        out.push_back({target, ErrorText(r)});
        return;
      }
      if (!n || iso_node_get_type(n) != LIBISO_DIR) {
        if (n) iso_node_remove(n);
        if (iso_image_add_new_dir(image_, dir, name.c_str(), &sub) < 0) {
          out.push_back({target, "the folder cannot be made"});
          return;
        }
      } else {
        sub = reinterpret_cast<IsoDir*>(n);
      }
    }
    std::vector<std::string> names;
    if (DIR* d = ::opendir(local.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      ::closedir(d);
    } else {
      out.push_back({target, std::string("its content cannot be read: ") + std::strerror(errno)});
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& child : names) {
      const std::string path = local + "/" + child;
      struct stat cs {};
      if (::lstat(path.c_str(), &cs) != 0) {
        out.push_back({Join(target, child), std::strerror(errno)});
        continue;
      }
      AddTree(sub, target, path, cs, out);
    }
  }

  bool FileDrive() const { return drive_ && burn_drive_get_drive_role(drive_) == 2; }

  bool Acquire(bool load) {
    std::string adr = drives_[static_cast<size_t>(selected_)].address;
    int r = isoburn_drive_aquire(&info_, adr.data(), load ? 1 : 0);
    if (r != 1) {
      info_ = nullptr;
      drive_ = nullptr;
      DrainMessages();
      Debug("Cannot open drive " + adr + (lastError_.empty() ? "" : ": " + lastError_));
      return false;
    }
    drive_ = info_[0].drive;
    // A head a write moved and could not put back because the drive went
    // away is put back now, unless the medium changed since.
    if (pendingHead_ && pendingHead_->address == adr) {
      std::string now;
      if (ReadBlocks(0, 32, now) && now == pendingHead_->moved) {
        const std::string& before = pendingHead_->before;
        if (burn_random_access_write(drive_, 0, const_cast<char*>(before.data()), static_cast<off_t>(before.size()),
                                     1) == 1) {
          Debug("The disc's head was put back as it was before the write that did not go ahead");
          if (isoburn_drive_aquire(&info_, adr.data(), 1 << 8) == 1) drive_ = info_[0].drive;
        } else {
          Debug("The disc's head could not be put back as it was before the write that did not go ahead");
        }
      }
      pendingHead_.reset();
    }
    return true;
  }

  void Release(bool eject = false) {
    if (!drive_) return;
    if (hasLoaded_) DropLoaded();
    isoburn_drive_release(drive_, eject ? 1 : 0);
    burn_drive_info_free(info_);
    drive_ = nullptr;
    info_ = nullptr;
  }

  // libisoburn keeps reporting the state of the medium it found when the
  // drive was acquired; a fresh look follows every write and erase.
  bool Reassess() {
    if (!drive_) return false;
    std::string adr = drives_[static_cast<size_t>(selected_)].address;
    if (isoburn_drive_aquire(&info_, adr.data(), 1 << 8) == 1) {
      drive_ = info_[0].drive;
      return true;
    }
    Release();
    return Acquire(false);
  }

  void DropLoaded() {
    // Entries from the disc read their data through the drive; once that
    // is gone the project starts again.
    iso_image_unref(image_);
    image_ = nullptr;
    NewImage();
    Event({BurnEvent::ProjectCleared, true, "The project held entries of the disc and was cleared"});
  }

  IsoDir* Folder(const std::string& discPath, bool report) {
    const std::string p = NormalPath(discPath);
    IsoNode* n = nullptr;
    if (iso_tree_path_to_node(image_, p.c_str(), &n) != 1 || !n || iso_node_get_type(n) != LIBISO_DIR) {
      if (report) Debug("No folder " + p + " in the project");
      return nullptr;
    }
    return reinterpret_cast<IsoDir*>(n);
  }

  std::vector<SpeedDescriptor> Speeds() {
    std::vector<SpeedDescriptor> out;
    burn_speed_descriptor* list = nullptr;
    if (!drive_ || burn_drive_get_speedlist(drive_, &list) != 1) return out;
    for (burn_speed_descriptor* s = list; s; s = s->next) out.push_back({s->write_speed, s->read_speed});
    burn_drive_free_speedlist(&list);
    return out;
  }

  burn_progress Progress() {
    burn_progress p{};
    if (state_ == State::Writing) burn_drive_get_status(drive_, &p);
    return p;
  }

  isoburn_imgen_opts* ImageOptions(bool sizeOnly) {
    isoburn_imgen_opts* o = nullptr;
    if (isoburn_igopt_new(&o, 0) != 1) return nullptr;
    isoburn_igopt_set_level(o, 3);
    isoburn_igopt_set_extensions(o, isoburn_igopt_rockridge | isoburn_igopt_joliet | isoburn_igopt_session_md5 |
                                        (sizeOnly ? isoburn_igopt_will_cancel : 0));
    isoburn_igopt_set_relaxed(o, isoburn_igopt_allow_deep_paths);
    isoburn_igopt_set_fifo_size(o, kFifoBytes);
    return o;
  }

  static int64_t DiscSectors(burn_disc* disc) {
    int ns = 0;
    burn_session** sessions = burn_disc_get_sessions(disc, &ns);
    int64_t total = 0;
    for (int s = 0; s < ns; ++s) total += burn_session_get_sectors(sessions[s]);
    return total;
  }

  int64_t SizeOnDrive() {
    iso_image_ref(image_);  // the drive takes this reference
    if (isoburn_attach_image(drive_, image_) != 1) return -1;
    isoburn_imgen_opts* o = ImageOptions(true);
    if (!o) return -1;
    burn_disc* disc = nullptr;
    const int r = isoburn_prepare_disc(drive_, &disc, o);
    isoburn_igopt_destroy(&o, 0);
    if (r <= 0 || !disc) return -1;
    const int64_t blocks = DiscSectors(disc);
    DropPrepared(disc);
    return blocks;
  }

  int64_t SizeAlone() {
    IsoWriteOpts* o = nullptr;
    if (iso_write_opts_new(&o, 0) < 0) return -1;
    iso_write_opts_set_iso_level(o, 3);
    iso_write_opts_set_rockridge(o, 1);
    iso_write_opts_set_joliet(o, 1);
    iso_write_opts_set_allow_deep_paths(o, 1);
    iso_write_opts_set_will_cancel(o, 1);
    ::burn_source* src = nullptr;
    const int r = iso_image_create_burn_source(image_, o, &src);
    iso_write_opts_free(o);
    if (r < 0 || !src) return -1;
    auto* s = reinterpret_cast<::burn::burn_source*>(src);
    const int64_t blocks = s->get_size(s) / 2048;
    s->cancel(s);
    burn_source_free(s);
    return blocks;
  }

  // The write job has ended when libburn's worker has posted its end, and
  // libisofs' generator has stopped (xorriso's pacifier loop waits for the
  // same). Only then is the drive the burner's: activating the session
  // earlier races the worker's last steps on the drive's buffer, and freeing
  // the options races its own release of them.
  bool WriteJobEnded() {
    DrainMessages();
    if (burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!idleSince_) idleSince_ = now;
    if (!workerEnded_) {
      if (now - *idleSince_ < (workerStarted_ ? WorkerEndLimit() : kQuickEndGrace)) return false;
      if (workerStarted_) Debug("libburn's write worker did not report its end; its write options are left to it");
    }
    if (writeImage_ && iso_image_generator_is_running(writeImage_) == 1) {
      if (!generatorSince_) generatorSince_ = now;
      if (now - *generatorSince_ < kGeneratorGrace) return false;
      // libburn has taken all it needs; what still runs is stopped (this
      // waits for libisofs' write thread to end).
      Debug("The image generator outlived the write and was cancelled");
      isoburn_cancel_prepared_write(drive_, nullptr, 0);
    }
    return true;
  }

  // Polls until the write job has ended (see WriteJobEnded).
  bool WaitJobEnd(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!WriteJobEnded()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  void FinishWrite() {
    DrainMessages();
    const bool ended = burn_drive_get_status(drive_, nullptr) == BURN_DRIVE_IDLE && (!workerStarted_ || workerEnded_);
    // A job that posted an error of its own (SORRY and above) did not do
    // all it was given, whatever libburn's summary of the drive says.
    const bool wroteWell = ended && isoburn_drive_wrote_well(drive_) == 1;
    bool ok = wroteWell && !aborted_ && !failed_;
    // What libisofs read must be what the files held: a file that changed
    // under the write makes a session whose data is not the project's.
    const std::string changed = ok ? LocalSourcesChanged() : std::string();
    if (!changed.empty()) ok = false;
    write_.localSources.clear();
    // Only a good write becomes the disc's newest session; on overwriteable
    // media and image files an aborted or failed one leaves the earlier
    // sessions as they were.
    if (ok && isoburn_activate_session(drive_) != 1) ok = false;
    // As xorriso does: a good session's disc goes first, then libisofs'
    // threads are waited for; a failed one's preparation is revoked first.
    // A worker that never posted its end (the destructor gave up on it,
    // WorkerEndLimit() passed, or the job was refused at once, which looks
    // the same as a worker in its last steps) may still use the disc and
    // the options: they are parked, never freed under it.
    const bool free = ended && workerEnded_;
    // Made the disc's newest: what the write wrote (its data, tags and the
    // head) is flushed to the medium before anything is read back, and what
    // is read next comes from the medium, not from the kernel's copy of it.
    std::string flush;
    if (ok) {
      if (free) burn_disc_free(disc_);
      isoburn_sync_after_write(drive_, nullptr, 0);
      // The head as the write left it, from the kernel's copy: what the
      // medium must hold once that copy is written out and dropped.
      if (FileDrive() && !ReadBlocks(0, 32, write_.headWritten)) write_.headWritten.clear();
      flush = FlushMedium();
    } else if (ended) {
      isoburn_cancel_prepared_write(drive_, nullptr, 0);
      if (free) burn_disc_free(disc_);
    }
    if (free) {
      burn_write_opts_free(wopts_);
    } else {
      // A worker that never reported its end may still write: the medium
      // stays locked until it does (or the program ends).
      std::lock_guard<std::mutex> lock(ParkedMutex());
      Parked().push_back({disc_, wopts_, this, ended ? -1 : lockFd_, ended ? -1 : exclFd_, workerStarted_,
                          std::chrono::steady_clock::now()});
      if (!ended) {
        lockFd_ = exclFd_ = -1;
        // Taken back once its worker is seen to end (SettleStranded).
        stranded_ = write_;
      }
    }
    if (writeImage_) iso_image_unref(writeImage_);
    writeImage_ = nullptr;
    disc_ = nullptr;
    wopts_ = nullptr;
    state_ = State::Idle;
    if (!closeAfterWrite_.empty()) CloseScratch();
    DrainMessages();
    std::string text = "Write successful";
    if (!ok)
      text = aborted_  ? "Write aborted"
             : !ended  ? "The write did not end: libburn's write worker did not report its end"
             : !changed.empty()   ? changed
             : lastError_.empty() ? "Write failed"
                                  : Reason();
    aborted_ = false;
    // The head was pointed past what the disc holds for this write; a write
    // that did not make its session the newest puts it back. The medium is
    // read afresh only once libburn is done with the drive.
    if (ended && !ok) {
      const TakenBack back = TakeBack(false);
      if (!back.blocks.empty())
        Debug(std::string("What the failed write left ") + (ImageFile().empty() ? "on the disc" : "in the image file") +
              " could not be taken back: " + back.blocks);
      if (!back.head.empty()) text += "; the disc's head " + back.head;
    }
    write_.headPatched = false;
    if (ended) Reassess();
    // What is reported written is on the disc, as a new reader finds it. A
    // session made the newest that is not is not left listed: the medium
    // goes back to what it held before the write.
    if (ok) {
      // What another program changed on the disc is named first; what the
      // medium dropped of an unchanged write is found past it.
      std::string why = !flush.empty() ? "The new session did not reach the disc: " + flush : WrittenSessionLacks();
      if (why.empty())
        if (const std::string lost = NotAsWritten(write_.headWritten); !lost.empty())
          why = "The new session did not reach the disc: " + lost;
      if (!why.empty()) {
        ok = false;
        text = why;
        const TakenBack back = TakeBack(true);
        Reassess();
        if (!back.blocks.empty()) {
          Debug(std::string(ImageFile().empty() ? "What the write wrote" : "What the write wrote in the image file") +
                " could not be taken back: " + back.blocks);
          text += "; what it wrote could not be taken back";
        }
        if (!back.head.empty()) text += "; the disc's head " + back.head + ": the disc still lists the new session";
        if (back.blocks.empty() && back.head.empty() && drive_)
          Debug("The write was taken back: the disc holds what it held before");
      }
    }
    if (ok) EmptyWhatTheEraseLeft();
    write_ = Write{};
    UnlockMedium();
    Event({BurnEvent::WriteDone, ok, text});
  }

  // The names of the written root that the tree libisoburn loads at
  // `adr` (set_msc1's mode and address) lacks, comma-separated, in
  // `missing`; false when no tree is read there (`error` says why).
  bool TreeLacks(int mode, const std::string& adr, std::string& missing, std::string& error) {
    missing.clear();
    error.clear();
    // libisoburn keeps one loaded image per drive and does not release the
    // one before when another is read: each read starts from a fresh view.
    // A drive that cannot be taken again (a tray opened, a drive gone) has
    // nothing to read.
    if (!Reassess() || !drive_) {
      error = "the drive could not be opened again";
      return false;
    }
    if (mode == 3) {
      // A start block holding no session reads as a new, empty image.
      int blocks = 0;
      const int head = isoburn_read_iso_head(drive_, std::atoi(adr.c_str()), &blocks, nullptr, 1 << 15);
      if (head <= 0) {
        DrainMessages();
        error = (head < 0 ? "block " + adr + " cannot be read" : "no session starts at block " + adr);
        return false;
      }
    }
    std::string a = adr;
    // With mode 0, a medium that lists no session has no tree to read.
    if (isoburn_set_msc1(drive_, mode, a.data(), mode == 0 ? 2 : 0) != 1) return false;
    isoburn_read_opts* ro = nullptr;
    if (isoburn_ropt_new(&ro, 0) != 1) return false;
    isoburn_ropt_set_extensions(ro, kReadExtensions);
    IsoImage* loaded = nullptr;
    DrainMessages();
    lastError_.clear();
    firstError_.clear();
    const int r = isoburn_read_image(drive_, ro, &loaded);
    isoburn_ropt_destroy(&ro, 0);
    DrainMessages();
    if (r != 1 || !loaded) {
      if (loaded) iso_image_unref(loaded);
      error = lastError_.empty() ? "" : Reason();
      return false;
    }
    IsoDir* root = iso_image_get_root(loaded);
    for (const std::string& name : write_.names) {
      IsoNode* node = nullptr;
      if (iso_dir_get_node(root, name.c_str(), &node) != 1) missing += (missing.empty() ? "" : ", ") + name;
    }
    iso_image_unref(loaded);
    return true;
  }

  // Empty when the medium, read afresh, holds the session this write made,
  // else why not: its tree, read at the write's own start block and at the
  // session the medium now presents as its newest, holds every name of the
  // project's root, and every session listed before the write is still
  // listed at its start. A count of sessions does not tell: libisoburn
  // grows the entry at block 0 of an image another program began in place,
  // and lists or drops entries a damaged head makes up. That entry is
  // rewritten by every write and is not compared.
  std::string WrittenSessionLacks() {
    std::string missing, error;
    if (!TreeLacks(3, std::to_string(write_.start), missing, error))
      return "The new session cannot be read from the disc" + (error.empty() ? "" : ": " + error);
    if (!missing.empty()) return "The new session on the disc lacks " + missing;
    if (!TreeLacks(0, "", missing, error))
      return "The disc's newest session cannot be read" + (error.empty() ? "" : ": " + error);
    if (!missing.empty()) return "The disc does not present the new session: its newest session lacks " + missing;
    const std::vector<ListedSession> now = Listed();
    for (size_t i = 0; i < write_.listedBefore.size(); ++i) {
      const int start = write_.listedBefore[i].start;
      if (start == 0) continue;
      if (std::none_of(now.begin(), now.end(), [&](const ListedSession& l) { return l.start == start; }))
        return "Session " + std::to_string(i + 1) + " at block " + std::to_string(start) +
               " is no longer found on the disc";
    }
    return HeadNotThisWrites();
  }

  // Why the disc's head, read from the medium, is not the one this write's
  // activation wrote (a copy of the new session's own descriptors, giving
  // the disc's size up to its end), or empty. Another program that writes
  // the disc without taking its lock (xorriso, dd) may have written its
  // own head, or its session over this one, after the write began.
  std::string HeadNotThisWrites() {
    if (isoburn_needs_emulation(drive_) != 1 || write_.start < 32) return {};
    std::string block;
    const std::optional<layout::Primary> own =
        ReadBlock(write_.start + 16, block) ? layout::ReadPrimary(block) : std::nullopt;
    const std::optional<layout::Primary> head = ReadBlock(16, block) ? layout::ReadPrimary(block) : std::nullopt;
    const std::string mark = layout::SessionMark(kMark, write_.start);
    std::string why;
    if (!own || own->application != mark)
      why = "the new session's own descriptors at block " + std::to_string(write_.start + 16) + " are not this write's";
    else if (!head)
      why = "the disc's head (block 16) holds no volume descriptor";
    else if (head->application != mark || head->root != own->root ||
             (head->size != int64_t{write_.start} + own->size && head->size != own->size))
      why = "the disc's head (its root folder at block " + std::to_string(head->root) + ", the disc's size " +
            std::to_string(head->size) + " blocks) is not the new session's (its root folder at block " +
            std::to_string(own->root) + ", its end at block " + std::to_string(int64_t{write_.start} + own->size) + ")";
    return why.empty() ? why : "The disc does not hold the head this write wrote: " + why +
                                   "; another program may have written to the disc during the write";
  }

  bool WaitIdle(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  void Debug(const std::string& line) { Event({BurnEvent::DebugMessage, true, line}); }

  // The events for Poll: the erase's worker adds its own while the caller's
  // thread may add others (an add to the project that left something out).
  void Event(BurnEvent e) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(std::move(e));
  }
  std::vector<BurnEvent> TakeEvents() {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    std::vector<BurnEvent> out;
    out.swap(events_);
    return out;
  }

  // Discs and write options of jobs whose worker may still use them, and
  // the lock on the medium of one that never reported its end.
  struct ParkedJob {
    burn_disc* disc;
    burn_write_opts* options;
    const LibburnBurner* owner;
    int lockFd;    // -1: none held
    int exclFd;    // the device held open exclusively; -1: none
    bool started;  // a worker was seen started
    std::chrono::steady_clock::time_point since;
  };
  static std::vector<ParkedJob>& Parked() {
    static std::vector<ParkedJob>* parked = new std::vector<ParkedJob>;
    return *parked;
  }
  static std::mutex& ParkedMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  // A job libburn refused at once started no worker; once no end message
  // came for as long as a started worker is given, its disc and options
  // are freed.
  static void FreeRefusedJobs() {
    std::lock_guard<std::mutex> lock(ParkedMutex());
    std::vector<ParkedJob>& parked = Parked();
    const auto now = std::chrono::steady_clock::now();
    for (auto it = parked.begin(); it != parked.end();) {
      if (it->started || now - it->since < WorkerEndLimit()) {
        ++it;
        continue;
      }
      burn_disc_free(it->disc);
      burn_write_opts_free(it->options);
      it = parked.erase(it);
    }
  }
  // This burner's worker that had not reported its end has (DrainMessages
  // saw its message): its disc and options are freed, what its write left
  // is taken back as for any write not told written (its head, its
  // blocks), and only then is its medium's lock released.
  void SettleStranded() {
    if (!strandedEnded_ || state_ != State::Idle) return;
    strandedEnded_ = false;
    std::vector<int> locks;
    {
      std::lock_guard<std::mutex> lock(ParkedMutex());
      std::vector<ParkedJob>& parked = Parked();
      for (auto it = parked.begin(); it != parked.end();) {
        if (it->owner != this || !it->started) {
          ++it;
          continue;
        }
        burn_disc_free(it->disc);
        burn_write_opts_free(it->options);
        for (const int fd : {it->lockFd, it->exclFd})
          if (fd >= 0) locks.push_back(fd);
        it = parked.erase(it);
      }
    }
    if (stranded_ && drive_) {
      std::swap(write_, *stranded_);
      // Its lock's descriptor flushes what the take-back writes.
      const int own = lockFd_;
      if (!locks.empty()) lockFd_ = locks.front();
      const TakenBack back = TakeBack(false);
      lockFd_ = own;
      std::string why = back.blocks;
      if (!back.head.empty()) why += (why.empty() ? "its head " : "; its head ") + back.head;
      write_ = Write{};
      Reassess();
      Debug(why.empty() ? "The write that did not end has ended: what it wrote was taken back"
                        : "The write that did not end has ended; what it wrote could not be taken back: " + why);
    }
    stranded_.reset();
    for (const int fd : locks) ::close(fd);
  }

  // The errors of the operation, its summary first: "Burn run failed:
  // Cannot write desired amount of 32768 bytes. ... (File too large)".
  std::string Reason() const { return OperationReason(firstError_, lastError_, summaryError_); }

  void DrainMessages() {
    // A message is logged; an error (SORRY and above) is the operation's
    // own: the first and the last are kept for its reason, and the last
    // other than libisofs' "Image write cancelled", which follows libburn's
    // summary when the generator still ran.
    auto take = [this](const std::string& sev, const char* text, int osErrno) {
      if (!Reported(sev)) return;
      const bool cancelled = std::strcmp(text, "Image write cancelled") == 0;
      if (dropping_ && cancelled) return;
      if (sev == "FAILURE" || sev == "FATAL" || sev == "SORRY" || sev == "ABORT" || sev == "MISHAP") {
        std::string t = text;
        if (osErrno > 0) t += std::string(" (") + std::strerror(osErrno) + ")";
        if (!failed_) firstError_ = t;
        // Each operation clears the last error as it begins: the first
        // error after that drops what an earlier operation left here.
        if (lastError_.empty()) summaryError_.clear();
        if (!cancelled) summaryError_ = t;
        lastError_ = t;
        failed_ = true;
      }
      Debug(sev + " : " + text);
    };
    char minimum[] = "ALL";
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN] = {0};
    char severity[80] = {0};
    while (burn_msgs_obtain(minimum, &code, text, &osErrno, severity) > 0) {
      if (state_ == State::Writing && IsWriteThreadEnd(code, text)) workerEnded_ = true;
      if (state_ != State::Writing && IsWriteThreadEnd(code, text)) strandedEnded_ = true;
      take(severity, text, osErrno);
    }
    int imgid = 0;
    char isoText[ISO_MSGS_MESSAGE_LEN] = {0};
    while (iso_obtain_msgs(minimum, &code, &imgid, isoText, severity) > 0) take(severity, isoText, 0);
    for (const std::string& s : skipped_) Debug(s);
    skipped_.clear();
  }

  static std::string ErrorText(int code) {
    const char* t = iso_error_to_msg(code);
    return t ? t : "error " + std::to_string(code);
  }

  std::vector<DriveSlot> drives_;
  int selected_ = -1;
  burn_drive_info* info_ = nullptr;
  burn_drive* drive_ = nullptr;
  IsoImage* image_ = nullptr;
  std::string volumeId_ = "CD";
  // Read by the erase's worker (Release) while the caller may clear the
  // project.
  std::atomic<bool> hasLoaded_{false};
  int loadedFrom_ = -1;  // the block the imported session was read at
  // The import the project's tree was read by, and the last one made
  // (generations of LoadedFromDisc's mark; kCopiedHere is below them all).
  intptr_t loadedGeneration_ = 0;
  intptr_t lastGeneration_ = kCopiedHere;
  // Open scratch files holding copies of files read from the disc, and
  // those of a project cleared during a write.
  std::vector<int> scratch_, closeAfterWrite_;
  int askedSpeed_ = 0;
  State state_ = State::Idle;
  burn_disc* disc_ = nullptr;
  burn_write_opts* wopts_ = nullptr;
  bool finalizing_ = false;
  bool workerStarted_ = false;
  bool workerEnded_ = false;
  IsoImage* writeImage_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> generatorSince_;
  // When the drive was first seen idle during this write.
  std::optional<std::chrono::steady_clock::time_point> idleSince_;
  // One write's state: made anew when a write starts (StartWrite) and
  // dropped at its end (FinishWrite, or a refusal); nothing of one write
  // reaches the next.
  // What an image file held in the ranges a write goes over, kept before
  // the write so that a write not told written puts it back: its data in
  // an unnamed scratch file (the holes between come back as holes).
  struct KeptBytes {
    int fd = -1;
    std::vector<std::pair<off_t, off_t>> ranges;  // the byte ranges of the image file kept, [from, to)
    struct Extent {
      off_t at = 0, length = 0, copy = 0;  // data at `at` in the image file, at `copy` in the scratch file
    };
    std::vector<Extent> data;
    KeptBytes() = default;
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;
    ~KeptBytes() {
      if (fd >= 0) ::close(fd);
    }
  };
  struct Write {
    // The files of this computer the write takes (NoteLocalSources).
    std::vector<LocalSource> localSources;
    // The medium's sessions before the write, the block the session starts
    // at and its size, and the names of the project's root.
    std::vector<ListedSession> listedBefore;
    int start = -1;
    int64_t blocks = 0;
    std::vector<std::string> names;
    // Blocks 0-31 of the medium as the write found them, before it changed
    // anything; empty when not read.
    std::string headAtStart;
    // The disc's head as it was before MoveNextSessionTo changed it, and as
    // it wrote it.
    std::string headBefore, headMoved;
    bool headPatched = false;
    // The rest of an earlier write the session is written over (start 0:
    // none); it ran to the image file's end (its part past the new session
    // is taken back, TakeBackRemains); where what follows it begins; a
    // device's blocks it began with (PutRestBack).
    layout::FoundSession rest;
    bool restToTheEnd = false;
    int64_t restRoom = 0;
    std::string restHead;
    // What an erase left on the medium (BlankButHeld).
    placement::EraseLeft erased;
    // The medium reads blank and the session goes over the rest of a
    // killed first write at block 32.
    bool overBlankRest = false;
    // How the blocks the write changes go back when it is not told written.
    placement::PutBack putBack = placement::PutBack::kNothing;
    // An image file's length before the write, when it held only zeros
    // from the write's start on (kImageHoles), or whatever it held there
    // (kImageBytes); -1 otherwise.
    off_t imageBefore = -1;
    // Blocks 0-31 as the write left them in the kernel's copy, read before
    // the flush: what the medium must hold once that copy is dropped.
    std::string headWritten;
    // What such an image file held where the session goes (kImageBytes).
    std::shared_ptr<const KeptBytes> kept;
    // What an erase left in an image file past the session, [emptyFrom,
    // emptyTo), emptied once the write is told written.
    int64_t emptyFrom = 0, emptyTo = 0;
    // On media other than image files, the hashes of the blocks the session
    // takes as they were before the write (empty: all zeros), when known
    // (NoteBlocksBefore).
    std::vector<uint64_t> before;
    bool beforeKnown = false;
  };
  Write write_;
  // A write whose worker did not report its end: taken back once it does.
  std::optional<Write> stranded_;
  bool strandedEnded_ = false;  // its end message was seen
  static constexpr int64_t kRestHeadBlocks = 64;
  // A head that could not be put back because the drive was gone: it is
  // put back the next time the drive at `address` is taken, when the head
  // there is still the one the writer left.
  struct PendingHead {
    std::string address, before, moved;
  };
  std::optional<PendingHead> pendingHead_;
  // The lock on the medium held from the start of a write or erase to its
  // end, and a block device held open exclusively meanwhile; -1: none.
  int lockFd_ = -1;
  int exclFd_ = -1;
  // The sessions an erase marks as erased, by start block, on a medium
  // written through emulation (markErase_); sequential media are blanked
  // by the drive.
  std::vector<int64_t> erasing_;
  // A device's partition tables as the erase found them, before
  // libisoburn's erase rewrote blocks 0-31 (NoteTables).
  std::vector<layout::Partition> erasedPartitions_;
  int64_t erasedGptBackup_ = -1;  // the byte of a GPT's backup header; -1: none
  // What the erase read before it wrote: blocks 0-31 (put back where
  // libisoburn's erase fails), and a block device's places to clear.
  std::string eraseHead_;
  probe::Places eraseSurvey_;
  bool markErase_ = false;
  bool signalsHeld_ = false;  // this erase holds SIGINT and SIGTERM (HoldSignals)
  // The erase's worker (Erase) and what the caller's thread reads of it:
  // the progress (blocks read and zeroed of about eraseReads_ and
  // eraseZeros_, or libburn's percent), whether it is to stop, and its end
  // and result (eraseOk_ and eraseText_, read once eraseDone_ is seen).
  std::thread eraseWorker_;
  bool eraseQuick_ = true;
  std::atomic<bool> eraseStop_{false}, eraseDone_{false}, eraseZeroing_{false};
  std::atomic<int64_t> blocksRead_{0}, blocksZeroed_{0};
  std::atomic<int> erasePercent_{0};
  int64_t eraseReads_ = 0, eraseZeros_ = 0;
  bool eraseOk_ = false;
  std::string eraseText_;
  // The drive as the window shows it, taken when the erase starts.
  struct Shown {
    DriveCaps caps;
    int type = kNoDisc;
    std::string typeName;
    int speed = 0;
  } shown_;
  bool aborted_ = false;
  bool failed_ = false;
  bool dropping_ = false;  // draining what a revoked preparation posts
  std::string lastError_;
  // The last error other than "Image write cancelled" (DrainMessages).
  std::string summaryError_;
  // The first error since the operation began: libburn's last one is often
  // only its summary ("Burn run failed"), the first says what went wrong.
  std::string firstError_;
  int64_t bytesWritten_ = 0;
  std::mutex eventsMutex_;
  std::vector<BurnEvent> events_;
  static thread_local std::vector<std::string> skipped_;
};

thread_local std::vector<std::string> LibburnBurner::skipped_;

std::vector<DriveSlot> ScanDrives() {
  std::vector<DriveSlot> out;
  burn_drive_info* infos = nullptr;
  unsigned int n = 0;
  while (!burn_drive_scan(&infos, &n)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (unsigned int i = 0; i < n; ++i) {
    char adr[BURN_DRIVE_ADR_LEN] = {0};
    DriveSlot d;
    if (burn_drive_get_adr(&infos[i], adr) > 0) d.address = adr;
    d.name = std::string(infos[i].vendor) + " " + infos[i].product + " " + infos[i].revision;
    // Forget each drive right away so none stays locked; only the selected
    // one is grabbed.
    burn_drive_info_forget(&infos[i], 0);
    if (!d.address.empty()) out.push_back(std::move(d));
  }
  if (infos) burn_drive_info_free(infos);
  return out;
}

}  // namespace

std::unique_ptr<DiscBurner> OpenDiscBurner() {
  std::string error;
  if (!LibrariesUp(error)) return nullptr;
  std::vector<DriveSlot> drives = ScanDrives();
  if (const char* extra = std::getenv("ZENTARO_BURN_DRIVES")) {
    std::string list = extra;
    size_t pos = 0;
    while (pos <= list.size()) {
      const size_t semi = list.find(';', pos);
      const std::string adr = list.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
      pos = semi == std::string::npos ? list.size() + 1 : semi + 1;
      if (adr.empty()) continue;
      DriveSlot d;
      d.address = adr;
      d.name = adr.rfind("stdio:", 0) == 0 ? "stdio file " + adr.substr(6) : adr;
      drives.push_back(std::move(d));
    }
  }
  return std::make_unique<LibburnBurner>(std::move(drives));
}

}  // namespace zen::burn
