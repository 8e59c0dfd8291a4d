// What the data-set readers report besides their result: texts in the
// program's own words, each an error, a warning or a plain message. The
// program shows them in order; ztreport prints them.
#pragma once

#include <string>
#include <vector>

namespace zen::datasets {

struct ReportDiagnostic {
  enum class Level { Error, Warning, Message };
  Level level = Level::Message;
  std::string text;
};

struct Diagnostics {
  std::vector<ReportDiagnostic> items;
  void error(std::string t) { items.push_back({ReportDiagnostic::Level::Error, std::move(t)}); }
  void warning(std::string t) { items.push_back({ReportDiagnostic::Level::Warning, std::move(t)}); }
  void message(std::string t) { items.push_back({ReportDiagnostic::Level::Message, std::move(t)}); }
  bool has(const std::string& text) const {
    for (const auto& d : items)
      if (d.text == text) return true;
    return false;
  }
};

const char* LevelName(ReportDiagnostic::Level l);

}  // namespace zen::datasets
