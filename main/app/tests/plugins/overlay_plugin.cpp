// A stand-in for the AVI-overlay library: aboutme appends the application
// pointer it was given to the file named by ZEN_TEST_OVERLAY_LOG.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void aboutme(void* application) {
  const char* log = std::getenv("ZEN_TEST_OVERLAY_LOG");
  if (!log) return;
  if (std::FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%p\n", application);
    std::fclose(f);
  }
}
