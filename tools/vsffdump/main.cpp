// vsffdump [--no-crc] FILE: the container's header and directory, then every
// section object of the file's series with its getters.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"
#include "vsff/IVSFF.h"
#include "vsff/SectionDump.h"
#include "zen/base/tool_main.h"

static int RunTool(int argc, char** argv) {
  bool crc = true;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-crc") == 0) crc = false;
    else if (!path && argv[i][0] != '-') path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path) {
    std::fprintf(stderr, "usage: vsffdump [--no-crc] FILE\n");
    return 2;
  }
  try {
    IVSFF file(path, crc, 1);
    file.Dump(std::cout);
    // Every section but the frames is read once, so that a damaged section
    // fails here even when no section object of this build reads it.
    std::vector<uint8_t> buf;
    uint32_t attribute = 0;
    for (const auto& s : file.Directory())
      if (s.tag != VsffTag("FRAM")) file.ReadSection(s.tag, buf, attribute, crc);
    DumpSectionObjects(file, std::cout);
    return 0;
  } catch (const kzvException& e) {
    std::cout.flush();
    std::fprintf(stderr, "vsffdump: %s (code %d)\n", e.What(), e.GetCode());
    return 1;
  } catch (const kzvRfile::XSeek&) {
    std::fprintf(stderr, "vsffdump: seek failed\n");
  } catch (const kzvRfile::XRead&) {
    std::fprintf(stderr, "vsffdump: read failed\n");
  }
  return 1;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("vsffdump", [&] { return RunTool(argc, argv); });
}
