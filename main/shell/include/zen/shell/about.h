// The about box's hidden extras without widgets: the key sequence that
// opens the game, and the falling-blocks game itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>

namespace zen::shell {

// Shift+Ctrl+Alt over the top picture sets the hidden-features flag; with
// it set, the same over the version label runs the credits and the keys
// P, L, A, Y in a row open the game.
class AboutKeys {
 public:
  bool hiddenFeatures() const { return flag_; }
  // Modifiers as held when the mouse button was released; exactly these
  // three count.
  void PictureMouseUp(bool shift, bool ctrl, bool alt, bool meta = false);
  // True when the credits should run.
  bool VersionMouseUp(bool shift, bool ctrl, bool alt, bool meta = false) const;
  // True when the game should open now.
  bool KeyPress(char key);

 private:
  bool flag_ = false;
  bool p_ = false, l_ = false, a_ = false, y_ = false;
};

class GameBoard {
 public:
  static constexpr int kRows = 20, kCols = 10, kColours = 10;
  static constexpr int kRowPoints = 10, kExtraRowBonus = 20, kLevelStep = 500;
  static constexpr int kStartDelay = 200, kDelayStep = 25, kMinDelay = 25;
  static constexpr int kStartRow = -4, kStartColumn = 5;
  using Matrix = std::array<std::array<uint8_t, 4>, 4>;
  enum class Move { Left, Right, Down, Rotate };

  struct Piece {
    int shape = 0, rotation = 0, colour = 1;
    int row = kStartRow, column = kStartColumn;
  };

  static const Matrix& Shape(int shape, int rotation);

  // The random source is seeded here; tests give their own seed.
  explicit GameBoard(uint32_t seed);

  // Empty board, score 0, delay 200 ms, and a falling and a next piece.
  void NewGame();
  // One drop of the falling piece, with what a landing brings.
  void Drop();
  // Drops when more than the delay has passed since the last drop.
  void Step(int64_t nowMs);
  // Arrow keys and Space; ignored once the game is over.
  void MovePiece(Move m);
  bool PieceFits(const Matrix& m, int row, int column) const;
  int RemoveFullRows();

  int cell(int row, int column) const { return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]; }
  void setCell(int row, int column, int v) {
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = static_cast<uint8_t>(v);
  }
  const Piece& piece() const { return piece_; }
  Piece& piece() { return piece_; }
  const Piece& next() const { return next_; }
  int score() const { return score_; }
  int lines() const { return lines_; }
  int level() const { return level_; }
  int delay() const { return delay_; }
  bool gameOver() const { return over_; }
  bool landed() const { return landed_; }
  // Adds removed rows to the score as a landing does.
  void Score(int rows);

  // Called after every change of the board, the read-outs or the preview.
  std::function<void()> changed;

 private:
  Piece Pick();
  void Place(int value);
  void Land();
  std::mt19937 rng_;
  std::array<std::array<uint8_t, kCols>, kRows> cells_{};
  Piece piece_, next_;
  int score_ = 0, lines_ = 0, level_ = 0, delay_ = kStartDelay;
  bool over_ = false, landed_ = false;
  int64_t lastDrop_ = 0;
  bool started_ = false;
};

}  // namespace zen::shell
