// The tool table (palette buttons, hints, host captions) and the registry of
// frame factories that plug into the "Settings" host by tool number.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zen/imagetools/tool_context.h"
#include "zen/imaging/tool_frame.h"

namespace zen::imagetools {

// One row of the tool table. Column -1: a hidden button.
struct ToolTableRow {
  int tool;
  const char* button;  // the button's text
  const char* hint;    // its tooltip
  int column;
  const char* caption;  // the host's caption (tool 16: by the window's source)
};
const std::vector<ToolTableRow>& ToolTable();
const ToolTableRow* FindToolRow(int tool);
// The host caption for a tool; tool 16 by the current window's source type.
std::string ToolCaption(int tool, const app::VideoWindowCore* window);

// Returns the frame already linked to `window` (null: no frame for it).
using ToolFactory = std::function<std::unique_ptr<ToolFrame>(ToolContext&, app::VideoWindowCore* window)>;

struct ToolRegistration {
  ToolFactory factory;
  // Points on the picture go to the frame's ToolMouse.
  bool takesMouse = false;
};

class ToolRegistry {
 public:
  void Register(int tool, ToolFactory factory, bool takesMouse = false) {
    tools_[tool] = ToolRegistration{std::move(factory), takesMouse};
  }
  const ToolRegistration* find(int tool) const {
    auto it = tools_.find(tool);
    return it == tools_.end() ? nullptr : &it->second;
  }
  bool registered(int tool) const { return tools_.count(tool) != 0; }

 private:
  std::map<int, ToolRegistration> tools_;
};

// The frames of this library: tools 2 to 10, 17, 18, 19 and 99.
void RegisterBuiltInTools(ToolRegistry& registry);

}  // namespace zen::imagetools
