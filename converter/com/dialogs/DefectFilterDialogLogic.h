// The Defect Filter dialog without its window: the coefficient matrix of
// the converter's defect filter (odd sizes 1 ... 9) placed centred in a
// 9 x 9 grid of fields, the two size lists, and OK reading back what the
// fields show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qxfc_dialogs {

// The filter's rows as the dialog edits them: coefficients and divisor of
// each row filter.
struct FilterMatrix {
  struct Row {
    std::vector<int32_t> coef;
    int32_t divisor = 0;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  int Rows() const { return static_cast<int>(rows.size()); }
  int Columns() const { return rows.empty() ? 0 : static_cast<int>(rows.front().coef.size()); }
  // Rows to `rows` (new ones empty, surplus removed), then every row to
  // `cols` coefficients (new ones 0, the others kept).
  void SetSize(int cols, int rows);
  bool operator==(const FilterMatrix&) const = default;
};

class DefectFilterDialogLogic {
 public:
  static constexpr int kGrid = 9;
  enum { kColumnsList = 230, kRowsList = 231 };

  explicit DefectFilterDialogLogic(FilterMatrix& matrix) : m_(matrix) {}

  // The control id of grid field (row, column), 0 ... 8 each.
  static int FieldId(int row, int column);
  // First grid row and column of the placed matrix; at most 9 are placed.
  int FirstRow() const;
  int FirstColumn() const;
  // Whether the grid field lies inside the placed matrix.
  bool Enabled(int row, int column) const;

  // The lists' selections and the fields' texts.
  void InitDialog();
  int ColumnsSelection() const { return colSel_; }
  int RowsSelection() const { return rowSel_; }
  void OnColumns(int selection);
  void OnRows(int selection);
  std::string& Text(int row, int column) { return texts_[static_cast<std::size_t>(row * kGrid + column)]; }

  // OK: every element of the matrix the grid shows is read from its field.
  int OnOk();
  int OnCancel() { return 2; }

 private:
  FilterMatrix& m_;
  int colSel_ = 0, rowSel_ = 0;
  std::array<std::string, kGrid * kGrid> texts_;
};

}  // namespace qxfc_dialogs
