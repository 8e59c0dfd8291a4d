// The archiving commands of the main window.
#include "zen/app/ui/disc_writer.h"
#include "zen/app/ui/main_window.h"

#ifdef ZEN_HAVE_GRAPHS
#include "zen/channels/ui/cd_burn_form.h"
#endif

namespace zen::app {

void MainWindow::showBurnDialog() {
#ifdef ZEN_HAVE_GRAPHS
  channels::TCDBurnForm form(ProgramDiscBurner(), Ui(), this);
  form.exec();
#else
  Ui().Information("CD/DVD burning is not part of this build");
#endif
}

}  // namespace zen::app
