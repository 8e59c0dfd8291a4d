// Tag files (.vpf): stored phrases by category for the camera-information
// texts and measurement comments, and the picker's list over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zen::imagetools {

// One 260-byte record: category (int32 little-endian), length byte, 255
// phrase bytes in the system code page. Phrases here are UTF-8.
struct TagRecord {
  int32_t category = 0;
  std::string phrase;
};
constexpr std::size_t kTagRecordSize = 260;

// Reads whole records; a partial record at the end is ignored. A missing
// file gives no records and true. False with `error` naming the file when
// it cannot be read.
bool ReadTagFile(const std::filesystem::path& file, std::vector<TagRecord>& out, std::string* error);
// Writes every record through a temporary name; bytes past a phrase are 0.
// Phrases longer than 255 bytes (in the code page) are cut without
// splitting a character.
bool WriteTagFile(const std::filesystem::path& file, const std::vector<TagRecord>& records, std::string* error);
// Parses records from bytes (the reader's core, for the fuzzer too).
std::vector<TagRecord> ParseTagRecords(const uint8_t* data, std::size_t size);
// A phrase's bytes in the system code page, cut to 255 without splitting a
// two-byte character.
std::string TagPhraseBytes(const std::string& utf8);

// $XDG_DATA_HOME/zentaro/Plugins (~/.local/share when unset or relative).
std::filesystem::path UserPluginsFolder();
// The user's copy of a tag file when it exists, else the program folder's
// "Plugins" copy, which is only ever read.
std::filesystem::path TagFileToRead(const std::string& name, const std::filesystem::path& programFolder);

// The picker's list without widgets: all records of the file, one category
// shown and edited.
class TMIIPicker {
 public:
  std::string fileName;  // "miitags.vpf" or "laatags.vpf"
  std::filesystem::path programFolder;
  int32_t category = 0;
  std::vector<TagRecord> records;
  std::vector<std::string> ListBox1;  // the phrases of the current category
  int selected = -1;
  std::string Edit1;
  std::string caption = "MII Picker";
  std::string hint;
  // The last read or write failure, shown by the caller; the list stays usable.
  std::string error;

  bool LoadTags();
  // Writes to the user's copy; the program folder is never written.
  bool SaveTags();
  void FillList();
  bool HasTag(const std::string& phrase) const;
  // Enter in the edit or "+": adds Edit1 to the current category.
  void AddTag();
  // The Delete key: removes the first record of the category with the
  // selected phrase.
  void DeleteTag();
  void ListBox1Click(int index);
};

}  // namespace zen::imagetools
