// Oracle tests: a Python tool of tools/ run over many cases in one
// interpreter (run_many.py beside this header) instead of one process a case.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zen::testing {

struct PythonRun {
  int status = -1;  // the tool's exit status; -1 when the line never ran
  std::string out;  // what it wrote to stdout
  std::string err;  // and to stderr; for a line that never ran, the driver's message
};

// Runs tools/MODULE.py's main once per line of `lines` (its arguments as a
// shell would split them, after any NAME=VALUE words for that line's
// environment) and returns each line's exit status and output. `scratch` is
// a folder for the listing and the results. `python` and `source_dir` are the
// test's ZEN_PYTHON and ZEN_SOURCE_DIR.
inline std::vector<PythonRun> RunPythonTool(const std::string& python, const std::string& source_dir,
                                            const std::string& module, const std::vector<std::string>& lines,
                                            const std::filesystem::path& scratch) {
  namespace fs = std::filesystem;
  const fs::path listing = scratch / (module + "-batch.txt"), out = scratch / (module + "-batch");
  fs::remove_all(out);
  fs::create_directories(out);
  {
    std::ofstream f(listing);
    for (const std::string& l : lines) f << l << '\n';
  }
  const std::string cmd = python + " " + source_dir + "/tools/testsupport/run_many.py " + source_dir + "/tools " +
                          module + " '" + listing.string() + "' '" + out.string() + "' 2>&1";
  std::vector<PythonRun> runs(lines.size());
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    // Only a driver that failed writes here; its message goes to every line
    // left without a result.
    std::string driver;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) driver.append(buf, n);
    ::pclose(p);
    auto slurp = [](const fs::path& f) {
      std::ifstream in(f, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const fs::path rc = out / (std::to_string(i) + ".rc");
      if (!fs::exists(rc)) {
        runs[i].err = driver;
        continue;
      }
      runs[i].status = std::stoi(slurp(rc));
      runs[i].out = slurp(out / (std::to_string(i) + ".out"));
      runs[i].err = slurp(out / (std::to_string(i) + ".err"));
    }
  }
  return runs;
}

}  // namespace zen::testing
