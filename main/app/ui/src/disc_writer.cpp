#include "zen/app/ui/disc_writer.h"

#include <memory>

namespace zen::app {

burn::DiscBurner* ProgramDiscBurner() {
  // Lives until the program ends; its destructor waits for a write still
  // running, so a disc is never left half written by leaving.
  static const std::unique_ptr<burn::DiscBurner> burner = burn::OpenDiscBurner();
  return burner.get();
}

}  // namespace zen::app
