/*
 * Maps a coefficient matrix of changing size onto a fixed 9 x 9 grid of texts. The placement is
 * worked out from the matrix's present size on each call, so the list handlers just resize the
 * matrix and the same formula then decides which fields count. InitDialog has to fill the texts
 * before OnOk carries them back into the matrix.
 */
#include "dialogs/DefectFilterDialogLogic.h"

#include <algorithm>

#include "dialogs/RangeEdit.h"
#include "pipeline/Defect.h"

namespace qxfc_dialogs {

void FilterMatrix::SetSize(int cols, int newRows) { ResizeFilterRows(rows, cols, newRows); }

int DefectFilterDialogLogic::FieldId(int row, int column) {
  static constexpr int kRowStart[kGrid] = {232, 242, 332, 342, 352, 362, 372, 382, 392};
  return kRowStart[row] + column;
}

// A filter of an even size or one above 9 has no centred place in the grid:
// it is placed from max(0, (9 - n) / 2) and cut at the grid's edge.
int DefectFilterDialogLogic::FirstRow() const { return std::max(0, (kGrid - m_.Rows()) / 2); }
int DefectFilterDialogLogic::FirstColumn() const { return std::max(0, (kGrid - m_.Columns()) / 2); }

bool DefectFilterDialogLogic::Enabled(int row, int column) const {
  const int r0 = FirstRow(), c0 = FirstColumn();
  return row >= r0 && row < r0 + m_.Rows() && column >= c0 && column < c0 + m_.Columns();
}

void DefectFilterDialogLogic::InitDialog() {
  // List entry k stands for size 2k + 1, so 3 columns select entry 1.
  colSel_ = std::min(m_.Columns() / 2, 4);
  rowSel_ = std::min(m_.Rows() / 2, 4);
  const int r0 = FirstRow(), c0 = FirstColumn();
  for (int i = 0; i < m_.Rows() && r0 + i < kGrid; ++i)
    for (int j = 0; j < m_.Columns() && c0 + j < kGrid; ++j) {
      const auto& coef = m_.rows[static_cast<std::size_t>(i)].coef;
      if (static_cast<std::size_t>(j) < coef.size()) Text(r0 + i, c0 + j) = FormatInt(coef[static_cast<std::size_t>(j)]);
    }
}

// The texts stay in their grid fields. Going from 3 to 5 columns moves the first column from 3 to
// 2, so the old centre, field 4, is still the centre when OnOk reads the grid.
void DefectFilterDialogLogic::OnColumns(int selection) {
  colSel_ = std::clamp(selection, 0, 4);
  m_.SetSize(2 * colSel_ + 1, m_.Rows());
}

void DefectFilterDialogLogic::OnRows(int selection) {
  rowSel_ = std::clamp(selection, 0, 4);
  m_.SetSize(m_.Columns(), 2 * rowSel_ + 1);
}

int DefectFilterDialogLogic::OnOk() {
  const int r0 = FirstRow(), c0 = FirstColumn();
  for (int i = 0; i < m_.Rows() && r0 + i < kGrid; ++i) {
    // Divisors and coefficients cut off at the grid's edge keep their values.
    auto& coef = m_.rows[static_cast<std::size_t>(i)].coef;
    for (int j = 0; j < static_cast<int>(coef.size()) && c0 + j < kGrid; ++j) {
      int v = 0;
      ParseInt(Text(r0 + i, c0 + j), v);
      coef[static_cast<std::size_t>(j)] = v;
    }
  }
  return 1;
}

}  // namespace qxfc_dialogs
