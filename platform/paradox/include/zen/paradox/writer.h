// Writes small Paradox tables through pxlib, for test fixtures and tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zen::paradox {

struct FieldSpec {
  std::string name;
  char type = 'A';  // A alpha, I long integer, S short, N number, L logical
  int length = 0;   // alpha only
};

// "Name:A20,Count:I,Speed:N,Post:L" into specs; empty with `error` set on a bad spec.
std::vector<FieldSpec> ParseFieldSpec(const std::string& spec, std::string* error);

// Rows are texts per field ("" = null). Written to a temporary name and
// renamed. Empty string on success, else the reason.
std::string WriteTable(const std::filesystem::path& path, const std::vector<FieldSpec>& fields,
                       const std::vector<std::vector<std::string>>& rows, const std::string& password = {});

}  // namespace zen::paradox
