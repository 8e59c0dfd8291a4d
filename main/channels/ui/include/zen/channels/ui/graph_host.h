// What a graph window needs of the program around it: the list of graph
// windows, the master clock and its range, a few settings, the owner window
// and the user-interface services. The main window implements it; the demo
// harness and the tests have their own.
#pragma once

#include <QRect>
#include <memory>
#include <vector>

#include "zen/shell/ui_services.h"

class QWidget;

namespace zen {

class TABgraph;
class TABChannel;

class GraphHost {
 public:
  virtual ~GraphHost() = default;
  virtual std::vector<TABgraph*>& GraphWindows() = 0;
  virtual QWidget* OwnerWindow() = 0;
  // Where new graph windows cascade from, in screen coordinates (the owner's
  // area below its tool bars); empty: the screen's free area.
  virtual QRect FreeArea() const { return {}; }
  virtual shell::UiServices& Ui() = 0;
  // Master clock.
  virtual void SetTime(double t) = 0;
  virtual double RangeStart() const = 0;
  virtual double RangeEnd() const = 0;
  virtual void SetRange(double start, double end) = 0;
  virtual void UpdateTimeRange() = 0;
  // Settings.
  virtual double MMETMinX() const = 0;
  virtual double MMETMaxX() const = 0;
  virtual int QVDLastFilter() const = 0;
  virtual void SetQVDLastFilter(int v) = 0;
  // Whether an exported spreadsheet is opened for the user afterwards.
  virtual bool OpenExportedFiles() const { return true; }
  // A channel made from the data-set tree's selected node, for a drop onto
  // a graph window; -1 when there is no tree or the node is no channel.
  virtual int MakeChannelFromTreeSelection(std::unique_ptr<TABChannel>& out) {
    (void)out;
    return -1;
  }
};

}  // namespace zen
