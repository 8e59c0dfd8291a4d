// Paradox tables (.DB), read through pxlib. The header is checked against the
// file before pxlib sees it; errors come back as text, nothing is printed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zen::paradox {

struct Field {
  std::string name;
  int type = 0;    // pxlib's pxf* type code
  int length = 0;  // bytes in the record
};

// The header facts the layer checks (little-endian, fixed offsets).
struct HeaderInfo {
  int recordSize = 0;
  int headerSize = 0;
  int fileType = 0;
  int blockSize = 0;
  long numRecords = 0;
  int fileBlocks = 0;
  int firstBlock = 0;
  bool encrypted = false;
  int numFields = 0;
  int fileVersion = 0;
  std::vector<int> fieldTypes, fieldSizes;
};
// Empty string when the bytes hold a sound data-table header, else why not.
std::string CheckHeader(const std::vector<unsigned char>& head, std::uintmax_t fileSize, HeaderInfo* info = nullptr);
// Follows the chain of data blocks from the first: every link must stay
// inside the file and no block may come twice (pxlib would loop forever).
// The blocks of encrypted tables are not readable here and pass unchecked.
std::string CheckBlockChain(const std::filesystem::path& file, const HeaderInfo& info);

class ParadoxTable {
 public:
  // The table, or an error text that names the file.
  static std::variant<ParadoxTable, std::string> open(const std::filesystem::path& path);

  ParadoxTable(ParadoxTable&&) noexcept;
  ParadoxTable& operator=(ParadoxTable&&) noexcept;
  ~ParadoxTable();

  const std::vector<Field>& fields() const { return fields_; }
  // Case-insensitive; -1 when missing.
  int fieldIndex(const std::string& name) const;
  bool hasField(const std::string& name) const { return fieldIndex(name) >= 0; }
  int rowCount() const { return static_cast<int>(rows_.size()); }

  // Text of a value: integers as decimal digits, numbers in general format
  // with 15 digits, logicals "True"/"False", a null value as "".
  std::string text(int row, int field) const;
  std::string text(int row, const std::string& field) const;
  // Integer fields as they are, text fields parsed as decimal integers;
  // nothing when the value does not convert.
  std::optional<long long> toInt(int row, const std::string& field) const;
  std::optional<bool> toBool(int row, const std::string& field) const;

 private:
  ParadoxTable() = default;
  struct Cell {
    enum class Kind { Null, Text, Int, Number, Logical } kind = Kind::Null;
    std::string text;
    long long i = 0;
    double d = 0;
  };
  std::vector<Field> fields_;
  std::vector<std::vector<Cell>> rows_;
  friend struct TableReader;
};

}  // namespace zen::paradox
