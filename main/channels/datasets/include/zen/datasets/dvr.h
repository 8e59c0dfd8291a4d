// DVR and DV5 test-report files: fixed-size records of length-prefixed
// strings whose text is scrambled with a 252-character key. Readers take the
// raw bytes field by field; every length byte is clamped to its field.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zen/datasets/diagnostics.h"

namespace zen::datasets {

inline constexpr std::size_t kDvrKeyLength = 252;

struct DvrKey {
  std::array<unsigned char, kDvrKeyLength> chars{};
};

// Exactly 252 printable ASCII characters, optionally followed by one LF or
// CR LF; anything else is refused with a reason that names the file.
std::variant<DvrKey, std::string> LoadDvrKey(const std::filesystem::path& file);
std::optional<DvrKey> ParseDvrKey(const std::string& bytes);
// The key file the program uses: the "DVRKeyFile" settings value, else
// $XDG_CONFIG_HOME/zentaro/dvr.key.
std::filesystem::path DefaultDvrKeyPath();

// XOR with key characters 1, 2, ... 252, 1, ...: its own inverse.
std::string ScrambleDVRText(const std::string& text, const DvrKey& key);

using TestObjectRec = std::array<std::string, 9>;

// The report block, strings decoded to UTF-8. Header[n] is the test-header
// string of code n (1..27; element 0 unused).
struct TDV5Block {
  static constexpr std::size_t kSize = 13844;
  std::array<std::string, 28> Header;
  double Date1 = 0, Date2 = 0;
  uint32_t Carried6928 = 0;
  std::array<std::string, 27> Extra;
};

// A decoded current-layout DVR record: the unscrambled strings by offset
// (still in the file's code page).
struct TDVRRecord {
  static constexpr std::size_t kSize = 17495;
  static constexpr std::size_t kOldSize = 5836;
  std::map<int, std::string> text;
};

// `key` may be null: current-layout files then fail, naming `keyPath`.
bool LoadDVRFile(const std::filesystem::path& file, const DvrKey* key, const std::string& keyPath, TDVRRecord& rec, Diagnostics& diag,
                 std::string* reason);
bool DVRToReport(const TDVRRecord& rec, TDV5Block& block, std::vector<TestObjectRec>& objects);
// 1 on success, 0 on failure.
int LoadDV5File(const std::filesystem::path& file, const DvrKey* key, const std::string& keyPath, TDV5Block& block,
                std::vector<TestObjectRec>& objects, Diagnostics& diag, std::string* reason);
// The ".5DO" companion of a ".DV5" file, found ignoring case.
std::filesystem::path DV5ObjectsFile(const std::filesystem::path& dv5);

// Raw decoders, for tests and the fuzzer.
void DecodeDV5Block(const std::vector<unsigned char>& raw, const DvrKey& key, TDV5Block& block);
void ConvertOldDVR(const std::vector<unsigned char>& raw, TDVRRecord& rec);
void DecodeCurrentDVR(const std::vector<unsigned char>& raw, const DvrKey& key, TDVRRecord& rec);
// A word-coded text field of the older layout.
std::string DecodeWordField(const std::vector<unsigned char>& raw, int firstWord, int words);

}  // namespace zen::datasets
