// The converter binding over the COM-like runtime: one converter object per
// video window, activated by its ProgID, with its Converted event connected.
#pragma once

#include <memory>
#include <string>

#include "zen/video/converter.h"

namespace zen::app {

// A new converter object, or null with the reason in *error (the class is
// not registered, the module does not load, the interface is missing).
std::unique_ptr<video::ConverterBinding> CreateComConverter(std::string* error);

}  // namespace zen::app
