/*
 * Builds the journal as one string, checks one on the way back in, and replays its ranges onto the
 * recording. WriteEditJournal and Parse are mirror images and must change together, as a journal
 * may outlive the process that wrote it. Undoing runs in a fixed order: find the journal, lock the
 * recording, read and check the journal, write the bytes, flush, and only then remove it.
 * ReadPendingEditJournal stops after the check and leaves the recording untouched.
 */
#include "vsff/EditJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "kzvLib/Crc32.h"
#include "zen/base/byteorder.h"
#include "zen/base/replace_file.h"
#include "zen/base/wholefile.h"

namespace {

// Layout, little-endian: magic (8), recording size (8), range count (4), then
// per range offset (8), length (4) and the bytes; a CRC of all before it (4).
constexpr char kMagic[8] = {'Z', 'E', 'N', 'U', 'N', 'D', 'O', '1'};
// Applied both when writing and when parsing, so a journal is never stored with more ranges than
// the undo accepts.
constexpr std::size_t kMaxRanges = 16;

void Put32(std::string& s, uint32_t v) {
  char b[4];
  zen::store_le32(b, v);
  s.append(b, 4);
}
// Low word first, which makes the whole eight bytes little-endian, as Parse joins them again.
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

struct Parsed {
  uint64_t fileSize = 0;
  std::vector<JournalRange> ranges;
};

// A journal of ours, whole and consistent, or false.
bool Parse(std::string_view j, Parsed& out) {
  // 24 bytes is a journal with no ranges: magic, size, count and CRC.
  if (j.size() < 8 + 8 + 4 + 4 || std::memcmp(j.data(), kMagic, 8) != 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(j.data());
  const std::size_t body = j.size() - 4;
  if (zen::load_le32(p + body) != Crc32(body, p)) return false;
  out.fileSize = zen::load_le32(p + 8) | (uint64_t(zen::load_le32(p + 12)) << 32);
  const uint32_t count = zen::load_le32(p + 16);
  if (count > kMaxRanges) return false;
  std::size_t at = 20;
  for (uint32_t i = 0; i < count; ++i) {
    // at never passes body (both are at least 20 here), so the unsigned difference cannot wrap.
    if (body - at < 12) return false;
    JournalRange r;
    r.offset = zen::load_le32(p + at) | (uint64_t(zen::load_le32(p + at + 4)) << 32);
    const uint32_t n = zen::load_le32(p + at + 8);
    at += 12;
    // Compared by subtraction, since offset + n could overflow. With a file of 100 bytes, a range
    // of 20 at offset 90 has 10 left and is refused.
    if (body - at < n || r.offset > out.fileSize || n > out.fileSize - r.offset) return false;
    r.bytes.assign(p + at, p + at + n);
    at += n;
    out.ranges.push_back(std::move(r));
  }
  return at == body;
}

bool WriteAllAt(int fd, const std::vector<uint8_t>& b, uint64_t offset) {
  std::size_t done = 0;
  while (done < b.size()) {
    // pwrite may store fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 counts as failure, or the loop might never end.
    const ssize_t n = ::pwrite(fd, b.data() + done, b.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

std::string EditJournalPath(const std::string& recording) { return recording + ".journal"; }

bool WriteEditJournal(const std::string& recording, uint64_t fileSize, const std::vector<JournalRange>& ranges) {
  if (ranges.size() > kMaxRanges) return false;
  std::string j(kMagic, 8);
  Put64(j, fileSize);
  Put32(j, uint32_t(ranges.size()));
  for (const JournalRange& r : ranges) {
    Put64(j, r.offset);
    Put32(j, uint32_t(r.bytes.size()));
    j.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
  Put32(j, Crc32(j.size(), j.data()));
  return zen::WriteFileReplacing(EditJournalPath(recording), j);
}

bool RemoveEditJournal(const std::string& recording) {
  const std::string path = EditJournalPath(recording);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  // A removal lost in a power cut only undoes a finished edit.
  zen::SyncFolder(std::filesystem::path(path).parent_path());
  return true;
}

bool UndoInterruptedEdit(const std::string& recording) {
  const std::string path = EditJournalPath(recording);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;

  const int fd = ::open(recording.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  // The editor holds the recording's write lock while it works: a journal
  // beside a locked file belongs to an edit still running. The journal is
  // read only under the lock, so that one removed meanwhile is not applied.
  if (::fcntl(fd, F_OFD_SETLK, &lk) != 0 && errno != ENOLCK && errno != EINVAL) return false;
  const std::optional<std::string> text = zen::ReadWholeFile(path, nullptr, 64u << 20);
  Parsed j;
  // The journal may have vanished since the lstat because another open undid the edit; that counts
  // as done. One that is still there but unreadable gives false.
  if (!text) return ::access(path.c_str(), F_OK) != 0;
  if (!Parse(*text, j)) return true;  // not ours: nothing to undo
  struct stat now {};
  // The ranges were checked only against the size in the journal, so the real file must have that
  // size before a byte is written.
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || uint64_t(now.st_size) != j.fileSize) return false;
  for (const JournalRange& r : j.ranges)
    if (!WriteAllAt(fd, r.bytes, r.offset)) return false;
  // The journal may go only after the restored bytes are flushed. A failure before that keeps it,
  // and a later undo can write the same bytes again with the same result.
  if (::fsync(fd) != 0) return false;
  return RemoveEditJournal(recording);
}

bool ReadPendingEditJournal(const std::string& recording, uint64_t fileSize, std::vector<JournalRange>& ranges) {
  ranges.clear();
  const std::string path = EditJournalPath(recording);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  const std::optional<std::string> text = zen::ReadWholeFile(path, nullptr, 64u << 20);
  Parsed j;
  // No lock is taken, as nothing is written. The size must match because the ranges are laid over
  // reads by their absolute offsets.
  if (!text || !Parse(*text, j) || j.fileSize != fileSize) return false;
  ranges = std::move(j.ranges);
  return true;
}
