/*
 * Wraps one libxlsxwriter workbook at a time. create() starts it, addSheet() chooses the sheet
 * that the write calls fill, and close() writes the file and ends the workbook, after which
 * create() may be called again. The two pointers in Impl are the state the methods check: without
 * a book no sheet is added, and without a sheet no cell is written.
 */
#include "zen/xlsx/xlsx.h"

#include <unistd.h>

#include <system_error>

#include <xlsxwriter.h>

namespace zen {

struct XlsxWriter::Impl {
  lxw_workbook* book = nullptr;
  // Owned by the book and gone with it.
  lxw_worksheet* sheet = nullptr;
  std::filesystem::path target, temp;
};

XlsxWriter::XlsxWriter() : impl_(std::make_unique<Impl>()) {}

XlsxWriter::~XlsxWriter() {
  if (impl_->book) {
    // libxlsxwriter has no discard: close to the temporary name and remove it.
    workbook_close(impl_->book);
    std::error_code ec;
    std::filesystem::remove(impl_->temp, ec);
  }
}

bool XlsxWriter::create(const std::filesystem::path& path) {
  if (impl_->book) {
    error_ = "workbook already open";
    return false;
  }
  impl_->target = path;
  // Appended in turn: a literal in front of a temporary string makes GCC 12
  // warn falsely (-Wrestrict) about the insert it inlines.
  std::string name = ".";
  // For report.xlsx in process 4711 the name is ".report.xlsx.tmp4711". It lies in the target's
  // folder because a rename cannot cross file systems, and the process id keeps two writers apart.
  name += path.filename().string();
  name += ".tmp";
  name += std::to_string(static_cast<long>(::getpid()));
  impl_->temp = path.parent_path() / name;
  impl_->book = workbook_new(impl_->temp.c_str());
  if (!impl_->book) {
    error_ = "cannot create workbook " + path.string();
    return false;
  }
  return true;
}

bool XlsxWriter::addSheet(std::string_view name) {
  if (!impl_->book) return false;
  // A string_view need not end in a NUL, and the library takes C strings.
  const std::string n(name);
  // A refused name leaves no current sheet, so later writes fail instead of landing on the sheet
  // before.
  impl_->sheet = workbook_add_worksheet(impl_->book, n.c_str());
  if (!impl_->sheet) error_ = "cannot add worksheet " + n;
  return impl_->sheet != nullptr;
}

bool XlsxWriter::writeString(int row, int col, std::string_view utf8) {
  // Tested before the casts, which would turn a negative index into a large unsigned one. error_
  // is not changed here.
  if (!impl_->sheet || row < 0 || col < 0) return false;
  const std::string s(utf8);
  lxw_error e = worksheet_write_string(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                       s.c_str(), nullptr);
  if (e != LXW_NO_ERROR) error_ = lxw_strerror(e);
  return e == LXW_NO_ERROR;
}

bool XlsxWriter::writeNumber(int row, int col, double value) {
  if (!impl_->sheet || row < 0 || col < 0) return false;
  lxw_error e = worksheet_write_number(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                       value, nullptr);
  if (e != LXW_NO_ERROR) error_ = lxw_strerror(e);
  return e == LXW_NO_ERROR;
}

std::string XlsxWriter::close() {
  if (!impl_->book) return error_.empty() ? "no workbook" : error_;
  lxw_error e = workbook_close(impl_->book);
  // workbook_close frees the book even when it fails, so the pointer is cleared at once; otherwise
  // the destructor would close it again.
  impl_->book = nullptr;
  impl_->sheet = nullptr;
  std::error_code ec;
  if (e != LXW_NO_ERROR) {
    std::filesystem::remove(impl_->temp, ec);
    error_ = lxw_strerror(e);
    return error_;
  }
  // Replaces an existing target in one step.
  std::filesystem::rename(impl_->temp, impl_->target, ec);
  if (ec) {
    std::filesystem::remove(impl_->temp, ec);
    error_ = "cannot rename into place: " + impl_->target.string();
    return error_;
  }
  return {};
}

}  // namespace zen
