// A scratch folder for a fuzz target's files: one per process, created on
// first use and removed with everything in it when the process ends, so that
// runs leave nothing behind in the temporary directory.
#pragma once

#include <filesystem>
#include <string>

#include "../tools/testsupport/scratch_dir.h"

namespace zen_fuzz {

// The process's scratch folder for the target `name`.
inline const std::filesystem::path& Scratch(const std::string& name) {
  return zen::testing::ProcessScratch(name + "_");
}

// A mkstemp template for a scratch file in the temporary directory (TMPDIR
// when set, so that a run can tell what a target left behind).
inline std::string TempTemplate(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
}

}  // namespace zen_fuzz
