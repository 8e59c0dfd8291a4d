// A CD/DVD writer and the disc image built for it: drives, the disc, the
// image tree, writing and the events of the writer's own threads, collected
// on the caller's thread by Poll(). Disc paths take "/" or "\" as separator;
// the root is "/".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zen::burn {

struct BurnEvent {
  // ProjectCleared: the project held entries read from the disc and was
  // emptied, because the medium they read through went away (eject, load,
  // another drive, an erase).
  enum Kind { EraseDone, WriteDone, FinalizingTrack, DebugMessage, ProjectCleared };
  Kind kind = DebugMessage;
  bool success = false;
  std::string text;
};

// Disc types: 0 none, 1 CD-ROM, 2 CD-R, 3 CD-RW, 4 DVD-ROM, 5 DVD-R (also
// DL), 6 DVD-RAM, 7 DVD-RW, 8 DVD+R (also DL), 9 DVD+RW, 10 BD. Below 4 is a CD.
enum DiscType { kNoDisc = 0, kCdRom, kCdR, kCdRw, kDvdRom, kDvdR, kDvdRam, kDvdRw, kDvdPlusR,
                kDvdPlusRw, kBd };

// What the selected drive can do; speeds in KB/s (1000 bytes/s).
struct DriveCaps {
  bool readCdr = false, readCdrw = false, readDvd = false, readDvdR = false, readDvdRw = false,
       readDvdRam = false, readDvdPlusR = false, readDvdPlusRw = false;
  bool writeCdr = false, writeCdrw = false, writeDvdR = false, writeDvdRw = false,
       writeDvdPlusR = false, writeDvdPlusRw = false, writeDvdRam = false;
  bool writeTest = false;
  bool underrunProtection = false;
  int maxReadSpeed = 0;
  int maxWriteSpeed = 0;
};

// An entry an add left out of the project: where it would have gone
// ("/folder/name") and why.
struct NotAdded {
  std::string discPath;
  std::string reason;
};

// One entry of an image folder.
struct ImageEntry {
  std::string name;
  bool folder = false;
  int64_t size = 0;       // bytes, files only
  bool fromDisc = false;  // loaded from a session on the disc
};

class DiscBurner {
 public:
  virtual ~DiscBurner() = default;

  // Drives, by index in the order listed.
  virtual std::vector<std::string> DriveNames() = 0;
  // Their addresses: a device path such as /dev/sr0, or stdio:FILE.
  virtual std::vector<std::string> DriveAddresses() = 0;
  virtual bool SelectDrive(int index) = 0;
  // The selected drive as the logs name it (a device path or address).
  virtual std::string DriveAddress() = 0;
  virtual DriveCaps Capabilities() = 0;
  // Asks for a write speed in KB/s (0: the maximum); WriteSpeed() is the one
  // the drive accepted.
  virtual void SetWriteSpeed(int kbPerSecond) = 0;
  virtual int WriteSpeed() = 0;

  // The disc in the selected drive.
  virtual bool TestUnitReady(int timeoutMs) = 0;
  virtual int DiscType() = 0;
  virtual std::string DiscTypeName() = 0;
  virtual bool DiscErasable() = 0;
  virtual int64_t FreeBlocks() = 0;      // 2048-byte blocks
  virtual int64_t CapacityBlocks() = 0;  // 2048-byte blocks
  // Why the disc takes no session whatever the project's size, when it
  // holds data other than an ISO 9660 disc that the writer keeps (its
  // FreeBlocks() are then 0): "The disc holds data that is not an ISO 9660
  // disc: a partition table at block 0, erase it first". Empty otherwise,
  // and while the writer works.
  virtual std::string HeldDataRefusal() = 0;
  virtual int SessionCount() = 0;
  // Loads session n (from 1) into the image root. What the project held
  // stays, merged into the session's tree entry by entry at every depth: a
  // folder merges into the disc's folder of its name; an entry whose name
  // that folder of the disc already holds is left out (the disc's entry is
  // kept, as adds keep it). False when the session could not be loaded (the
  // project is then unchanged); `left`, when given, receives every entry of
  // the project left out, with its reason.
  virtual bool ImportSession(int session, std::vector<NotAdded>* left = nullptr) = 0;
  // Starts an erase (quick: the disc's head only); EraseDone reports its end.
  virtual bool StartErase(bool quick) = 0;
  virtual int EraseProgress() = 0;  // 0 to 100
  virtual bool Load() = 0;

  // The image.
  virtual void SetVolumeId(const std::string& id) = 0;
  virtual bool CreateFolder(const std::string& discPath) = 0;
  // A local file under its own name. An entry of that name already in the
  // folder (from the disc or added before) is kept, never replaced: the file
  // is then left out. False when it was not added; `left`, when given,
  // receives the entry and the reason.
  virtual bool AddFile(const std::string& discFolder, const std::string& localPath,
                       std::vector<NotAdded>* left = nullptr) = 0;
  // A local folder under its own name, with its whole content, merged into
  // a folder of that name already there; no entry already there is
  // replaced. False when anything was left out; `left` receives every entry
  // left out, files inside the folder included.
  virtual bool AddFolder(const std::string& discFolder, const std::string& localPath,
                         std::vector<NotAdded>* left = nullptr) = 0;
  virtual bool RemoveEntry(const std::string& discPath) = 0;
  virtual bool IsFolder(const std::string& discPath) = 0;
  // The entries of an image folder, in the image's order.
  virtual std::vector<ImageEntry> List(const std::string& discFolder) = 0;
  virtual void ClearImage() = 0;
  // Computes the image; its size in 2048-byte blocks.
  virtual int64_t ImageBlocks() = 0;

  // Writing runs on the writer's threads; the events report its end. A
  // project whose root holds no entry is not written (false).
  virtual bool StartWrite() = 0;
  virtual bool Busy() = 0;
  virtual int64_t BytesWritten() = 0;
  virtual int BufferFill() = 0;  // software buffer, percent
  virtual int64_t DeviceBufferSize() = 0;
  virtual int64_t DeviceBufferFree() = 0;
  virtual void Abort() = 0;
  virtual bool WaitForDrive(int timeoutMs) = 0;
  virtual bool Eject() = 0;
  virtual std::vector<BurnEvent> Poll() = 0;
};

// A reason of several lines (the writer's messages) as one line: a line
// ending in ':' runs on with a space, any other with "; "; blank lines and
// the blanks around each line go.
inline std::string OneLine(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const size_t lead = line.find_first_not_of(" \t");
    line = lead == std::string::npos ? std::string() : line.substr(lead);
    if (!line.empty()) out += out.empty() ? line : (out.back() == ':' ? " " : "; ") + line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The system's writers; null when the device layer cannot start. Defined by
// the implementation library.
std::unique_ptr<DiscBurner> OpenDiscBurner();

}  // namespace zen::burn
