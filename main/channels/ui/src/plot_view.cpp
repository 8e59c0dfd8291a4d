/*
 * Draws a graph model as a column of stacked axis rects, one per axis group, whose bottom axes
 * move together. build() throws away the previous items, graphs and axes and refills the vectors
 * that the cursor and range methods read. A graph sits in graphs_ at its series number, which is
 * also the number pointClicked reports and setCursor takes. The cursor has its own buffered layer,
 * so moving it repaints that layer and not the curves.
 */
#include "zen/channels/ui/plot_view.h"

#include <QVBoxLayout>

#include <cmath>

#include "qcustomplot.h"

namespace zen {

namespace {

// A graph's point container that is filled in place: the points are built
// once, straight into the array the graph draws from.
class GraphPoints : public QCPGraphDataContainer {
 public:
  // Appending here goes around the container's add(), which keeps the keys sorted. Whoever fills
  // it has to append in key order or call sort() afterwards.
  QVector<QCPGraphData>& points() { return mData; }
};

// The lowest and highest value of a series as the plot's own range search
// finds them (NaN skipped, the first of equal values kept).
struct ValueSpan {
  double lower = 0, upper = 0;
  bool found = false;
  // The values 3, NaN, 1 give lower 1 and upper 3. After nothing but NaN, found is still false and
  // the two zeros carry no meaning.
  void add(double v) {
    if (std::isnan(v)) return;
    if (!found || v < lower) lower = v;
    if (!found || v > upper) upper = v;
    found = true;
  }
};

}  // namespace

PlotView::PlotView(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(plot_);
  // The layer has to exist before build() runs, because build() puts the tracer and the line on it
  // by name.
  plot_->addLayer("cursor", plot_->layer("main"), QCustomPlot::limAbove);
  plot_->layer("cursor")->setMode(QCPLayer::lmBuffered);
  connect(plot_, &QCustomPlot::plottableClick, this, [this](QCPAbstractPlottable* p, int index, QMouseEvent* e) {
    // The signal carries only the plottable's pointer, so its slot in graphs_ is looked up to get
    // the series number.
    for (std::size_t k = 0; k < graphs_.size(); ++k)
      if (graphs_[k] == p) emit pointClicked(static_cast<int>(k), index, e->button());
  });
  connect(plot_, &QCustomPlot::axisDoubleClick, this,
          [this](QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent*) { emit axisDoubleClicked(axis); });
  connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    // The ranges are saved at the press, before a zoom rectangle can change them, so undoZoom()
    // returns to the view from before the drag.
    if (zoomEnabled_ && e->button() == Qt::LeftButton) pushZoomState();
    emit plotPressed(e->button());
  });
}

void PlotView::build(const GraphModel& model) {
  manualX_.reset();
  // Items and graphs go first, because clearing the layout deletes the axis rects they are
  // attached to.
  plot_->clearItems();
  plot_->clearGraphs();
  plot_->plotLayout()->clear();
  graphs_.clear();
  xAxes_.clear();
  // A saved state is a bare list of ranges in axis order, so it fits only the layout it was taken
  // from.
  zoomUndo_.clear();
  // clearItems() has already deleted both objects, so the old pointers must not be used again.
  tracer_ = nullptr;
  vline_ = nullptr;

  plot_->setBackground(QColor(style_.background));
  const QFont axisFont(style_.fontFamily, style_.fontSize);
  title_ = new QCPTextElement(plot_, QString::fromStdString(model.MainTitle), QFont("sans", 10, QFont::Bold));
  plot_->plotLayout()->addElement(0, 0, title_);
  // All rects share one margin group for left and right, which keeps their plot areas aligned even
  // when their tick labels differ in width.
  auto* margins = new QCPMarginGroup(plot_);
  const auto groups = model.AxisGroups();
  std::vector<QCPAxisRect*> rects;
  // A model without groups still gets one empty rect, so the view always has axes to show.
  const std::size_t nGroups = std::max<std::size_t>(groups.size(), 1);
  for (std::size_t g = 0; g < nGroups; ++g) {
    auto* rect = new QCPAxisRect(plot_);
    plot_->plotLayout()->addElement(static_cast<int>(g) + 1, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    for (QCPAxis* a : rect->axes()) {
      a->grid()->setVisible(style_.grid);
      a->setLabelFont(axisFont);
      a->setTickLabelFont(axisFont);
    }
    rects.push_back(rect);
    xAxes_.push_back(rect->axis(QCPAxis::atBottom));
  }
  // A channel that no group lists keeps a null slot, which is why the loops over graphs_ test each
  // pointer.
  graphs_.assign(model.Channels.size(), nullptr);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    QCPAxisRect* rect = rects[g];
    QCPAxis* left = rect->axis(QCPAxis::atLeft);
    QCPAxis* right = rect->axis(QCPAxis::atRight);
    left->setLabel(QString::fromStdString(groups[g].leftUnit));
    if (groups[g].rightUnit) {
      right->setVisible(true);
      right->setTickLabels(true);
      right->setLabel(QString::fromStdString(*groups[g].rightUnit));
    }
    // Adds series s to the given value axis. first is true for the first series on that axis,
    // whose range replaces the old one; later series only widen it.
    auto add = [&](int s, QCPAxis* valueAxis, bool first) {
      const TABChannel& ch = *model.Channels[static_cast<std::size_t>(s)];
      auto* graph = plot_->addGraph(rect->axis(QCPAxis::atBottom), valueAxis);
      // A time channel is taken to be in X order already and skips the sort. Other channels may
      // run back and forth in X, while the container searches its keys by bisection and needs them
      // ascending.
      const bool sorted = ch.Header.xIsTime() != 0;
      auto data = QSharedPointer<GraphPoints>::create();
      QVector<QCPGraphData>& points = data->points();
      points.reserve(static_cast<qsizetype>(model.SeriesSize(s)));
      ValueSpan span;
      QCPGraphData point;
      double lastKey = 0.0;
      model.ForEachPoint(s, [&](std::size_t, double x, double y) {
        // A missing X cannot be a key: its point becomes a gap instead.
        if (std::isnan(x)) {
          // X values of 1, NaN, 2 give the keys 1, 1, 2 with NaN as the middle value, so the key
          // order holds and the line breaks there.
          point.key = lastKey;
          point.value = std::nan("");
        } else {
          point.key = lastKey = x;
          point.value = y;
          span.add(y);
        }
        points.append(point);
      });
      if (!sorted) data->sort();
      graph->setData(data);
      graph->setPen(QPen(FromColorRef(ch.Colour), style_.lineWidth));
      graph->setName(QString::fromStdString(ch.Header.name()));
      graphs_[static_cast<std::size_t>(s)] = graph;
      graph->rescaleKeyAxis(false);
      // The value axis spans all series of its group. For points kept in the
      // order they came, the span found while they were converted is the one
      // the plot's own search would find, so the data is not scanned again.
      QCPRange range(span.lower, span.upper);
      // If the first series left the axis at 0 to 5 and this one spans 3 to 9, the axis ends up at
      // 0 to 9.
      if (span.found && !first) range.expand(valueAxis->range());
      // A flat series that is first on its axis has a span of zero width, which validRange
      // refuses. It takes the plot's own rescale below, as do unsorted series and series with no
      // valid value.
      if (sorted && span.found && QCPRange::validRange(range))
        valueAxis->setRange(range);
      else
        graph->rescaleValueAxis(!first);
    };
    bool firstLeft = true, firstRight = true;
    for (int s : groups[g].leftSeries) {
      add(s, left, firstLeft);
      firstLeft = false;
    }
    for (int s : groups[g].rightSeries) {
      add(s, right, firstRight);
      firstRight = false;
    }
  }
  // One time axis for all groups: the last carries the label, all move together.
  bool haveRange = false;
  QCPRange all;
  for (QCPGraph* g : graphs_) {
    if (!g) continue;
    bool found = false;
    QCPRange r = g->getKeyRange(found);
    if (!found) continue;
    // Key ranges of 0 to 2 and 1 to 5 combine to 0 to 5. Graphs without any data have been skipped
    // above, so they cannot pull the range towards 0.
    all = haveRange ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
    haveRange = true;
  }
  for (QCPAxis* a : xAxes_) {
    // Each axis gets the common range before its own signal is connected, so no handler runs
    // during this first setting.
    if (haveRange) a->setRange(all);
    connect(a, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& r) {
      // Setting another axis fires its handler in turn. The comparison ends that chain, because an
      // axis that already has the range is not set again.
      for (QCPAxis* other : xAxes_)
        if (other->range() != r) other->setRange(r);
    });
  }
  if (!xAxes_.empty()) xAxes_.back()->setLabel(QString::fromStdString(model.XAxisLabel));

  // Without a graph for series 0 there is no tracer and no line, and setCursor() then returns at
  // once.
  if (!graphs_.empty() && graphs_[0]) {
    tracer_ = new QCPItemTracer(plot_);
    tracer_->setLayer("cursor");
    tracer_->setInterpolating(false);
    tracer_->setGraph(graphs_[0]);
    tracer_->setClipAxisRect(graphs_[0]->keyAxis()->axisRect());
    tracer_->setVisible(false);
    vline_ = new QCPItemStraightLine(plot_);
    vline_->setLayer("cursor");
    vline_->setClipAxisRect(graphs_[0]->keyAxis()->axisRect());
    vline_->setPen(QPen(Qt::black, 1, Qt::DashLine));
    vline_->setVisible(false);
  }
  redraw();
}

// Moves the cursor to a stored point of a series, where point counts through the graph's data in
// the order it is held. A series or point out of range leaves the cursor where it was.
void PlotView::setCursor(int series, long long point) {
  if (!tracer_ || series < 0 || static_cast<std::size_t>(series) >= graphs_.size() || !graphs_[static_cast<std::size_t>(series)])
    return;
  QCPGraph* g = graphs_[static_cast<std::size_t>(series)];
  if (point < 0 || point >= g->dataCount()) return;
  const double key = (g->data()->constBegin() + static_cast<int>(point))->key;
  QCPAxisRect* rect = g->keyAxis()->axisRect();
  tracer_->setGraph(g);
  tracer_->setClipAxisRect(rect);
  tracer_->setGraphKey(key);
  tracer_->setStyle(cursorStyle_ == CursorStyle::CrossHair ? QCPItemTracer::tsCrosshair
                    : cursorStyle_ == CursorStyle::InvertedRectangle ? QCPItemTracer::tsSquare
                                                                      : QCPItemTracer::tsNone);
  tracer_->setSize(10);
  tracer_->setPen(QPen(Qt::black));
  // With the vertical line style the tracer draws nothing (tsNone) but is still marked visible,
  // because cursorVisible() and cursorKey() answer from the tracer in every style.
  tracer_->setVisible(true);
  tracer_->updatePosition();
  vline_->setClipAxisRect(rect);
  vline_->point1->setAxes(g->keyAxis(), g->valueAxis());
  vline_->point2->setAxes(g->keyAxis(), g->valueAxis());
  // Two points with the same key and different values fix a vertical line. The item extends it
  // through both to the edges of the rect, so the values 0 and 1 need not lie in view.
  vline_->point1->setCoords(key, 0);
  vline_->point2->setCoords(key, 1);
  vline_->setVisible(cursorStyle_ == CursorStyle::VerticalLine);
  plot_->layer("cursor")->replot();
}

// Takes effect at the next setCursor(); a cursor already on screen keeps its look until then.
void PlotView::setCursorStyle(CursorStyle s) { cursorStyle_ = s; }

bool PlotView::cursorVisible() const { return tracer_ && tracer_->visible(); }

double PlotView::cursorKey() const { return tracer_ ? tracer_->graphKey() : 0.0; }

void PlotView::setZoomEnabled(bool on) {
  zoomEnabled_ = on;
  plot_->setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
}

void PlotView::setZoomScrolling(bool on) {
  plot_->setInteraction(QCP::iRangeDrag, on);
  plot_->setInteraction(QCP::iRangeZoom, on);
}

void PlotView::pushZoomState() {
  std::vector<std::pair<double, double>> state;
  // The order, rect by rect and axis by axis, is the only link between a range and its axis.
  // undoZoom() has to walk in the same order.
  for (QCPAxisRect* r : plot_->axisRects())
    for (QCPAxis* a : r->axes()) state.emplace_back(a->range().lower, a->range().upper);
  zoomUndo_.push_back(std::move(state));
}

bool PlotView::undoZoom() {
  if (zoomUndo_.empty()) return false;
  const auto state = zoomUndo_.back();
  zoomUndo_.pop_back();
  std::size_t i = 0;
  for (QCPAxisRect* r : plot_->axisRects())
    for (QCPAxis* a : r->axes())
      if (i < state.size()) {
        a->setRange(state[i].first, state[i].second);
        ++i;
      }
  redraw();
  return true;
}

void PlotView::setXRange(double lo, double hi) {
  manualX_ = std::make_pair(lo, hi);
  for (QCPAxis* a : xAxes_) a->setRange(lo, hi);
  redraw();
}

void PlotView::autoX() {
  manualX_.reset();
  // Only the first graph may shrink the range; the others just enlarge it. The links set up in
  // build() carry the result to the other rects.
  for (QCPGraph* g : graphs_)
    if (g) g->rescaleKeyAxis(g != graphs_.front());
  redraw();
}

// With several stacked groups x goes under the last rect, as in build(), and y goes to the left
// axis of the first.
void PlotView::setAxisLabels(const QString& x, const QString& y) {
  if (!xAxes_.empty()) xAxes_.back()->setLabel(x);
  if (!plot_->axisRects().isEmpty()) plot_->axisRects().front()->axis(QCPAxis::atLeft)->setLabel(y);
  redraw();
}

QPixmap PlotView::toPixmap(int width, int height) { return plot_->toPixmap(width, height); }

void PlotView::redraw() {
  // A view that is not on screen (a preview rendered with toPixmap, or a
  // window built before it is shown) draws once, when the events are next
  // processed, rather than after every change.
  plot_->replot(plot_->isVisible() ? QCustomPlot::rpRefreshHint : QCustomPlot::rpQueuedReplot);
}

// The suffix picks the format regardless of case, so plot.PNG is saved as PNG. With an unknown or
// missing suffix nothing is written and the result is false.
bool PlotView::exportImage(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == "png") return plot_->savePng(path);
  if (ext == "jpg" || ext == "jpeg") return plot_->saveJpg(path);
  if (ext == "pdf") return plot_->savePdf(path);
  return false;
}

}  // namespace zen
