/*
 * Keeps lists of phrases sorted into categories, held in memory as UTF-8 and on disk as fixed-size
 * records in the system code page. TMIIPicker loads the user's copy, or the one in the program
 * folder when the user has none, and saves to the user's folder alone. Adding and deleting change
 * the records in memory and refill the visible list; SaveTags has to follow for the change to
 * reach the disk.
 */
#include "zen/imagetools/tag_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "zen/base/codepage.h"
#include "zen/base/replace_file.h"
#include "zen/base/wholefile.h"

namespace zen::imagetools {

namespace fs = std::filesystem;

std::vector<TagRecord> ParseTagRecords(const uint8_t* data, std::size_t size) {
  std::vector<TagRecord> out;
  const CodePage cp = SystemCodePage();
  // The subtraction cannot wrap, because at grows only by records that fit. An incomplete record
  // at the end is ignored.
  for (std::size_t at = 0; size - at >= kTagRecordSize; at += kTagRecordSize) {
    const uint8_t* r = data + at;
    TagRecord t;
    // Least significant byte first: 2C 01 00 00 reads as 300. WriteTagFile stores it in the same
    // order on any machine.
    t.category = static_cast<int32_t>(static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 8) |
                                      (static_cast<uint32_t>(r[2]) << 16) | (static_cast<uint32_t>(r[3]) << 24));
    const std::size_t len = r[4];  // at most 255, the field's size
    t.phrase = DecodeToUtf8(std::string_view(reinterpret_cast<const char*>(r + 5), len), cp);
    out.push_back(std::move(t));
  }
  return out;
}

bool ReadTagFile(const fs::path& file, std::vector<TagRecord>& out, std::string* error) {
  out.clear();
  std::error_code ec;
  // A file that does not exist yet is an empty list, not an error.
  if (!fs::exists(file, ec)) return true;
  std::string why;
  const std::optional<std::string> read = ReadWholeFile(file, &why);
  if (!read) {
    if (error) *error = "Cannot read " + file.string() + ": " + why;
    return false;
  }
  const std::string& bytes = *read;
  out = ParseTagRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

std::string TagPhraseBytes(const std::string& utf8) {
  const CodePage cp = SystemCodePage();
  std::string b = EncodeFromUtf8(utf8, cp);
  if (b.size() <= 255) return b;
  // Walk whole characters so a two-byte character is never cut in half.
  std::size_t keep = 0;
  while (keep < b.size()) {
    const std::size_t n = IsLeadByte(static_cast<uint8_t>(b[keep]), cp) ? 2 : 1;
    // With 254 bytes kept, a two-byte character would make 256, so the phrase ends at 254.
    if (keep + n > 255) break;
    keep += n;
  }
  b.resize(keep);
  return b;
}

bool WriteTagFile(const fs::path& file, const std::vector<TagRecord>& records, std::string* error) {
  std::string bytes;
  bytes.reserve(records.size() * kTagRecordSize);
  for (const TagRecord& t : records) {
    // Zero-filled, so the bytes after a short phrase are defined. TagPhraseBytes returns at most
    // 255 bytes, which the length byte can hold.
    char r[kTagRecordSize] = {};
    const uint32_t c = static_cast<uint32_t>(t.category);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
    const std::string p = TagPhraseBytes(t.phrase);
    r[4] = static_cast<char>(p.size());
    std::memcpy(r + 5, p.data(), p.size());
    bytes.append(r, kTagRecordSize);
  }
  std::error_code ec;
  // The error code is not examined here; if the folder is missing, the write below fails and
  // reports it.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::string why;
  if (!WriteFileReplacing(file, bytes, &why)) {
    if (error) *error = "Cannot write " + file.string() + ": " + why;
    return false;
  }
  return true;
}

fs::path UserPluginsFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative path is passed over in favour of the home folder, and without HOME the base lies
  // under /tmp.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : "/tmp") / ".local" / "share";
  }
  return base / "zentaro" / "Plugins";
}

fs::path TagFileToRead(const std::string& name, const fs::path& programFolder) {
  const fs::path user = UserPluginsFolder() / name;
  std::error_code ec;
  if (fs::exists(user, ec) || programFolder.empty()) return user;
  const fs::path shipped = programFolder / "Plugins" / name;
  // When neither file exists the user path is returned, which ReadTagFile turns into an empty
  // list.
  return fs::exists(shipped, ec) ? shipped : user;
}

bool TMIIPicker::LoadTags() {
  records.clear();
  error.clear();
  if (fileName.empty()) return true;
  return ReadTagFile(TagFileToRead(fileName, programFolder), records, &error);
}

bool TMIIPicker::SaveTags() {
  if (fileName.empty()) return true;
  error.clear();
  return WriteTagFile(UserPluginsFolder() / fileName, records, &error);
}

void TMIIPicker::FillList() {
  ListBox1.clear();
  // The old index may point at another phrase, or past the end, once the list is rebuilt.
  selected = -1;
  for (const TagRecord& t : records)
    if (t.category == category) ListBox1.push_back(t.phrase);
}

bool TMIIPicker::HasTag(const std::string& phrase) const {
  for (const TagRecord& t : records)
    if (t.category == category && t.phrase == phrase) return true;
  return false;
}

void TMIIPicker::AddTag() {
  if (Edit1.empty()) return;
  // Stored as the file will hold it, so a long phrase is not added twice.
  const std::string phrase = DecodeToUtf8(TagPhraseBytes(Edit1), SystemCodePage());
  if (HasTag(phrase)) return;
  records.push_back({category, phrase});
  FillList();
}

void TMIIPicker::DeleteTag() {
  if (selected < 0 || selected >= static_cast<int>(ListBox1.size())) return;
  const std::string phrase = ListBox1[static_cast<std::size_t>(selected)];
  // The list shows one category, so its index is no index into records; the phrase is searched for
  // instead. The loop must stop after erase, which invalidates the iterator.
  for (auto it = records.begin(); it != records.end(); ++it)
    if (it->category == category && it->phrase == phrase) {
      records.erase(it);
      break;
    }
  FillList();
}

void TMIIPicker::ListBox1Click(int index) {
  if (index < 0 || index >= static_cast<int>(ListBox1.size())) return;
  selected = index;
  Edit1 = ListBox1[static_cast<std::size_t>(index)];
}

}  // namespace zen::imagetools
