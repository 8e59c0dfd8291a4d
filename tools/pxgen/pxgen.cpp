// pxgen TABLE.DB --fields SPEC --rows CSV [--password P]
// Writes a Paradox table through pxlib. SPEC: "Name:A20,Count:I,Speed:N,Post:L"
// (A alpha with its length, I long, S short, N number, L logical). CSV: one
// row per line, fields separated by ",", no quoting; an empty field is null.
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zen/paradox/writer.h"
#include "zen/base/tool_main.h"
#include "zen/base/wholefile.h"

static int RunTool(int argc, char** argv) {
  std::string out, spec, csv, password;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    if (a == "--fields") {
      if (!value(spec)) out.clear(), argc = 0;
    } else if (a == "--rows") {
      if (!value(csv)) out.clear(), argc = 0;
    } else if (a == "--password") {
      if (!value(password)) out.clear(), argc = 0;
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty() || spec.empty() || csv.empty()) {
    std::cerr << "usage: pxgen TABLE.DB --fields SPEC --rows CSV [--password P]\n";
    return 2;
  }
  std::string err;
  auto fields = zen::paradox::ParseFieldSpec(spec, &err);
  if (fields.empty()) {
    std::cerr << "pxgen: " << err << "\n";
    return 2;
  }
  std::string why;
  const std::optional<std::string> text = zen::ReadWholeFile(csv, &why);
  if (!text) {
    std::cerr << "pxgen: cannot read " << csv << ": " << why << "\n";
    return 1;
  }
  std::istringstream in(*text);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> row;
    std::size_t pos = 0;
    for (;;) {
      std::size_t c = line.find(',', pos);
      row.push_back(line.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
      if (c == std::string::npos) break;
      pos = c + 1;
    }
    rows.push_back(std::move(row));
  }
  if (std::string why = zen::paradox::WriteTable(out, fields, rows, password); !why.empty()) {
    std::cerr << "pxgen: " << out << ": " << why << "\n";
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("pxgen", [&] { return RunTool(argc, argv); });
}
