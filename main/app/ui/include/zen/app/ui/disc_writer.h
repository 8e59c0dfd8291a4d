// The program's disc writer: the system's CD/DVD writers and the
// pseudo-drives of ZENTARO_BURN_DRIVES, opened on first use and shared by
// every window that burns. Null when the burning libraries cannot start.
#pragma once

#include "zen/burn/burner.h"

namespace zen::app {

burn::DiscBurner* ProgramDiscBurner();

}  // namespace zen::app
