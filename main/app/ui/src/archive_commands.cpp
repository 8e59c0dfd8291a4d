// The archiving commands of the main window: burning a disc and the splice
// monitor.
#include "zen/app/ui/disc_writer.h"
#include "zen/app/ui/main_window.h"

#ifdef ZEN_HAVE_GRAPHS
#include "zen/channels/ui/cd_burn_form.h"
#include "zen/channels/ui/splice_forms.h"
#endif

namespace zen::app {

#ifdef ZEN_HAVE_GRAPHS
namespace {

// The monitor opens movies as the File menu does and times the new window
// only when it opened.
class MainWindowSpliceHost : public channels::SpliceHost {
 public:
  explicit MainWindowSpliceHost(MainWindow& mw) : mw_(mw) {}
  int OpenMovie(const std::string& path) override { return mw_.OpenMedia(path); }
  void SetNewestTiming(int fps, int tzero) override { mw_.setNewestVideoTiming(fps, tzero); }

 private:
  MainWindow& mw_;
};

}  // namespace
#endif

void MainWindow::showBurnDialog() {
#ifdef ZEN_HAVE_GRAPHS
  channels::TCDBurnForm form(ProgramDiscBurner(), Ui(), this);
  form.exec();
#else
  Ui().Information("CD/DVD burning is not part of this build");
#endif
}

void MainWindow::showSpliceMonitor() {
#ifdef ZEN_HAVE_GRAPHS
  MainWindowSpliceHost host(*this);
  channels::TRLXMainForm form(AppSettings(), Ui(), host, ZENTARO_CUSTOMER_NAME, this);
  form.start();
  form.exec();
#else
  Ui().Information("The splice monitor is not part of this build");
#endif
}

}  // namespace zen::app
