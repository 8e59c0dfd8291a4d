// The plot of a graph window (and of the data-set tree's previews): stacked
// axis rectangles with left and right Y axes, one graph per channel with gaps
// at missing samples, a cursor on its own buffered layer, rectangle zoom with
// an undo stack, and image export.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include "zen/channels/graph_model.h"

class QCustomPlot;
class QCPGraph;
class QCPItemTracer;
class QCPItemStraightLine;
class QCPAxis;
class QCPRange;
class QCPTextElement;

namespace zen {

// A stored colour, 0x00BBGGRR.
inline QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The saved look of graph windows (the customisation dialog's choices).
struct GraphStyle {
  int lineWidth = 1;
  bool grid = true;
  QString background = "#ffffff";
  QString fontFamily = "sans";
  int fontSize = 9;
  int precision = 2;  // readout decimals, at most 7
};

class PlotView : public QWidget {
  Q_OBJECT
 public:
  enum class CursorStyle { VerticalLine, CrossHair, InvertedRectangle };

  explicit PlotView(QWidget* parent = nullptr);

  void build(const GraphModel& model);
  QCustomPlot* plot() const { return plot_; }
  int graphCount() const { return static_cast<int>(graphs_.size()); }
  QCPGraph* graph(int k) const { return graphs_.at(static_cast<std::size_t>(k)); }

  // Moves the cursor to sample `point` of series `series`; replots only the
  // cursor layer.
  void setCursor(int series, long long point);
  void setCursorStyle(CursorStyle s);
  CursorStyle cursorStyle() const { return cursorStyle_; }
  bool cursorVisible() const;
  double cursorKey() const;

  void setZoomEnabled(bool on);
  void setZoomScrolling(bool on);
  bool undoZoom();
  void setXRange(double lo, double hi);  // manual X scaling
  void autoX();
  // The range last set by setXRange; none after autoX or a rebuild.
  std::optional<std::pair<double, double>> manualXRange() const { return manualX_; }
  void setAxisLabels(const QString& x, const QString& y);

  void setStyle(const GraphStyle& s) { style_ = s; }
  const GraphStyle& style() const { return style_; }

  QPixmap toPixmap(int width, int height);
  bool exportImage(const QString& path);  // by extension: png, jpg, jpeg, pdf

 signals:
  void pointClicked(int series, int point, Qt::MouseButton button);
  void axisDoubleClicked(QCPAxis* axis);
  void plotPressed(Qt::MouseButton button);

 private:
  void redraw();
  void pushZoomState();
  QCustomPlot* plot_;
  std::vector<QCPGraph*> graphs_;
  std::vector<QCPAxis*> xAxes_;
  QCPItemTracer* tracer_ = nullptr;
  QCPItemStraightLine* vline_ = nullptr;
  QCPTextElement* title_ = nullptr;
  CursorStyle cursorStyle_ = CursorStyle::VerticalLine;
  std::vector<std::vector<std::pair<double, double>>> zoomUndo_;
  bool zoomEnabled_ = false;
  GraphStyle style_;
  std::optional<std::pair<double, double>> manualX_;
};

}  // namespace zen
