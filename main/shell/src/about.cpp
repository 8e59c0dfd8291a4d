/*
 * Two independent parts: a key-sequence detector that a shift+ctrl+alt mouse release unlocks, and
 * a falling-block game. In the game, Step turns clock readings into Drop calls. Drop sends the
 * piece down through MovePiece and, once that sets landed_, Land clears rows, scores and brings in
 * the next piece. Falling and settled blocks share the one grid cells_, and over_ blocks further
 * moves and drops until NewGame.
 */
#include "zen/shell/about.h"

#include <algorithm>
#include <cctype>

namespace zen::shell {

void AboutKeys::PictureMouseUp(bool shift, bool ctrl, bool alt, bool meta) {
  if (shift && ctrl && alt && !meta) flag_ = true;
}

bool AboutKeys::VersionMouseUp(bool shift, bool ctrl, bool alt, bool meta) const {
  return flag_ && shift && ctrl && alt && !meta;
}

// Letters of the sequence that come too early are ignored, while a key outside it clears the
// progress: P, A, L, A, Y succeeds, but P, X, L, A, Y does not. Only the key that completes the
// sequence returns true.
bool AboutKeys::KeyPress(char key) {
  if (!flag_) return false;
  // std::toupper is undefined for negative values other than EOF, so a plain char has to go
  // through unsigned char first.
  switch (std::toupper(static_cast<unsigned char>(key))) {
    case 'P': p_ = true; break;
    case 'L': if (p_) l_ = true; break;
    case 'A': if (l_) a_ = true; break;
    case 'Y': if (a_) y_ = true; break;
    default: p_ = l_ = a_ = y_ = false; break;
  }
  if (!y_) return false;
  // Each game needs the whole sequence again.
  p_ = l_ = a_ = y_ = false;
  return true;
}

namespace {

// Four rows from the top per rotation; '#' filled.
constexpr const char* kShapes[7][4] = {
    {"#...#...#...#...", "####............", "#...#...#...#...", "....####........"},
    {"#...#...##......", "..#.###.........", "##...#...#......", "###.#..........."},
    {".#...#..##......", "###...#.........", "##..#...#.......", "#...###........."},
    {"#...##...#......", ".##.##..........", "#...##...#......", ".##.##.........."},
    {".#..##..#.......", "##...##.........", ".#..##..#.......", "##...##........."},
    {".#..###.........", ".#..##...#......", "###..#..........", "#...##..#......."},
    {"##..##..........", "##..##..........", "##..##..........", "##..##.........."},
};

std::array<std::array<GameBoard::Matrix, 4>, 7> BuildShapes() {
  std::array<std::array<GameBoard::Matrix, 4>, 7> out{};
  // Index i of a string is row i / 4, column i % 4: in "..#.###." index 2 fills row 0, column 2,
  // and indices 4 to 6 fill the first three columns of row 1.
  for (std::size_t s = 0; s < 7; ++s)
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t i = 0; i < 16; ++i) out[s][r][i / 4][i % 4] = kShapes[s][r][i] == '#' ? 1 : 0;
  return out;
}

}  // namespace

// The table is built on the first call and then kept, so the returned reference stays valid. A
// shape outside 0 to 6 is clamped, while rotation wraps: 4 becomes 0 and -1 becomes 3.
const GameBoard::Matrix& GameBoard::Shape(int shape, int rotation) {
  static const auto shapes = BuildShapes();
  return shapes[static_cast<std::size_t>(std::clamp(shape, 0, 6))][static_cast<std::size_t>(rotation & 3)];
}

GameBoard::GameBoard(uint32_t seed) : rng_(seed) { NewGame(); }

GameBoard::Piece GameBoard::Pick() {
  Piece p;
  p.shape = static_cast<int>(rng_() % 7);
  p.rotation = static_cast<int>(rng_() % 4);
  p.colour = static_cast<int>(rng_() % kColours) + 1;
  return p;
}

void GameBoard::NewGame() {
  for (auto& row : cells_) row.fill(0);
  score_ = lines_ = level_ = 0;
  delay_ = kStartDelay;
  over_ = landed_ = false;
  started_ = false;
  piece_ = Pick();
  next_ = Pick();
  if (changed) changed();
}

bool GameBoard::PieceFits(const Matrix& m, int row, int column) const {
  // Every shape in kShapes fills some cell of its column 0, so a negative column would put a block
  // off the board. Negative rows are allowed because a piece may still be partly above the top.
  if (row < -4 || column < 0) return false;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      if (!m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) continue;
      const int br = row + r, bc = column + c;
      if (br >= kRows || bc >= kCols) return false;
      if (br >= 0 && cell(br, bc) != 0) return false;
    }
  return true;
}

void GameBoard::Place(int value) {
  const Matrix& m = Shape(piece_.shape, piece_.rotation);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const int br = piece_.row + r, bc = piece_.column + c;
      if (m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] && br >= 0 && br < kRows && bc >= 0 &&
          bc < kCols)
        setCell(br, bc, value);
    }
}

void GameBoard::MovePiece(Move mv) {
  if (over_) return;
  // Lift the piece out of the grid first, or PieceFits would collide with the piece's own cells.
  // The Place after the switch puts it back, whether or not the move was accepted.
  Place(0);
  switch (mv) {
    case Move::Left:
      if (PieceFits(Shape(piece_.shape, piece_.rotation), piece_.row, piece_.column - 1)) --piece_.column;
      break;
    case Move::Right:
      if (PieceFits(Shape(piece_.shape, piece_.rotation), piece_.row, piece_.column + 1)) ++piece_.column;
      break;
    case Move::Rotate: {
      const int next = (piece_.rotation + 1) & 3;
      if (PieceFits(Shape(piece_.shape, next), piece_.row, piece_.column)) piece_.rotation = next;
      break;
    }
    case Move::Down:
      if (PieceFits(Shape(piece_.shape, piece_.rotation), piece_.row + 1, piece_.column))
        ++piece_.row;
      else
        landed_ = true;
      break;
  }
  Place(piece_.colour);
  if (changed) changed();
}

// Compacts from the bottom: write is the row the next kept row goes to, and full rows are skipped
// without moving it. With the last row and the third from last full, the row between them drops by
// one, those above by two, and rows 1 and 0 are cleared.
int GameBoard::RemoveFullRows() {
  int removed = 0;
  int write = kRows - 1;
  for (int r = kRows - 1; r >= 0; --r) {
    bool full = true;
    for (int c = 0; c < kCols; ++c) full = full && cell(r, c) != 0;
    if (full) {
      ++removed;
      continue;
    }
    if (write != r) cells_[static_cast<std::size_t>(write)] = cells_[static_cast<std::size_t>(r)];
    --write;
  }
  for (int r = write; r >= 0; --r) cells_[static_cast<std::size_t>(r)].fill(0);
  return removed;
}

// Three rows at once give 3 * kRowPoints + 2 * kExtraRowBonus. One call raises the level by one at
// most, and delay_ never falls below kMinDelay through it.
void GameBoard::Score(int c) {
  if (c <= 0) return;
  score_ += kRowPoints * c + kExtraRowBonus * (c - 1);
  lines_ += c;
  if (score_ >= (level_ + 1) * kLevelStep) {
    ++level_;
    delay_ = std::max(kMinDelay, delay_ - kDelayStep);
  }
}

void GameBoard::Land() {
  // A piece that comes to rest with its matrix still starting above row 0 ends the game.
  if (piece_.row < 0) {
    over_ = true;
    if (changed) changed();
    return;
  }
  Score(RemoveFullRows());
  piece_ = next_;
  piece_.row = kStartRow;
  piece_.column = kStartColumn;
  next_ = Pick();
  landed_ = false;
  if (changed) changed();
}

void GameBoard::Drop() {
  if (over_) return;
  MovePiece(Move::Down);
  if (landed_) Land();
}

// The first call after NewGame only sets the reference time. Later ones restart the wait from
// nowMs, so a long gap costs one drop rather than a burst.
void GameBoard::Step(int64_t nowMs) {
  if (!started_) {
    started_ = true;
    lastDrop_ = nowMs;
    return;
  }
  if (nowMs - lastDrop_ > delay_) {
    lastDrop_ = nowMs;
    Drop();
  }
}

}  // namespace zen::shell
