/*
 * Gathers the warnings and errors of a load in one list, in the order they arise, and renders that
 * list as text with one entry per line.
 */
#include "zen/channels/load_result.h"

namespace zen {

// Warnings alone leave this false, as does an empty list.
bool LoadResult::hasError() const {
  for (const auto& d : diagnostics)
    if (d.level == Diagnostic::Level::Error) return true;
  return false;
}

void LoadResult::warn(std::string text, const std::string& file, long line) {
  diagnostics.push_back({Diagnostic::Level::Warning, std::move(text), file, line});
}

void LoadResult::error(std::string text, const std::string& file, long line) {
  diagnostics.push_back({Diagnostic::Level::Error, std::move(text), file, line});
}

void LoadResult::append(const LoadResult& other) {
  diagnostics.insert(diagnostics.end(), other.diagnostics.begin(), other.diagnostics.end());
}

std::string LoadResult::describe() const {
  std::string out;
  for (const auto& d : diagnostics) {
    out += d.file;
    if (d.line > 0) {
      // Two appends, not ":" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
      out += ':';
      out += std::to_string(d.line);
    }
    out += d.level == Diagnostic::Level::Error ? ": error: " : ": warning: ";
    out += d.text;
    out += "\n";
  }
  return out;
}

}  // namespace zen
