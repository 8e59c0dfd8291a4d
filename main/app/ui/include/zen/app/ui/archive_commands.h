// The archiving commands' place in the main window.
#pragma once

namespace zen::app {

class MainWindow;

// The toolbar "Standard" with RLXBut, which opens the splice monitor.
void AddStandardToolBar(MainWindow& mw);

}  // namespace zen::app
