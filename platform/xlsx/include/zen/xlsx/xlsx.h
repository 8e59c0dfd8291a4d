// Writing .xlsx workbooks through libxlsxwriter. The workbook is written to a
// temporary name in the target's folder and renamed into place by close(), so
// an earlier file survives a failed write.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zen {

class XlsxWriter {
 public:
  XlsxWriter();
  ~XlsxWriter();  // an unclosed workbook is discarded
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // False with error() set when the workbook cannot be started.
  bool create(const std::filesystem::path& path);
  // Adds a worksheet and makes it current; false on a refused name.
  bool addSheet(std::string_view name);
  // 0-based row and column on the current sheet.
  bool writeString(int row, int col, std::string_view utf8);
  bool writeNumber(int row, int col, double value);
  // Writes the file and renames it into place; empty on success, else the
  // library's error text.
  std::string close();
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace zen
