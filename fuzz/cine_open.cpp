// Cine files of any content: the reader over the bytes (first and last
// image), then the six C calls over a scratch copy on disk.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "zen/cine/cine_file.h"
#include "zen/cine/phfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    zen::cine::CineReader r;
    std::string why;
    if (r.open(zen::cine::MemorySource(std::span<const uint8_t>(data, size)), &why) == zen::cine::kOk) {
      const auto& in = r.info();
      // The headers were checked against the file, so a picture never needs
      // more than the file holds.
      if (in.storedImageBytes() > size) __builtin_trap();
      std::vector<uint8_t> buf(size_t(in.deliveredImageBytes()));
      r.readPicture(in.firstImage, buf.data(), buf.size(), &why);
      r.readPicture(int32_t(int64_t(in.firstImage) + in.imageCount - 1), buf.data(), buf.size(), &why);
    }
  }
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("zen_fuzz_cine_" + std::to_string(::getpid()) + ".cine")).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
  CINEHANDLE h = nullptr;
  if (PhNewCineFromFile(path.c_str(), &h) == 0) {
    int32_t first = 0, last = 0;
    uint8_t bmih[2048];
    uint32_t rate = 0, wide = 0, colour = 0;
    if (PhGetCineSaveRange(h, &first, &last) != 0 || PhGetCineBMIH(h, bmih, sizeof bmih) != 0 ||
        PhGetCineInfo(h, ZEN_CINE_INFO_RATE, &rate) != 0 || PhGetCineInfo(h, ZEN_CINE_INFO_16BPP, &wide) != 0 ||
        PhGetCineInfo(h, ZEN_CINE_INFO_COLOUR, &colour) != 0)
      __builtin_trap();
    const uint64_t bytes = uint64_t(uint32_t(bmih[4] | bmih[5] << 8 | bmih[6] << 16 | uint32_t(bmih[7]) << 24)) *
                           uint32_t(bmih[8] | bmih[9] << 8 | bmih[10] << 16 | uint32_t(bmih[11]) << 24) *
                           uint32_t(bmih[14] | bmih[15] << 8) / 8;
    std::vector<uint8_t> buf(static_cast<size_t>(bytes));
    PhReadCineImage(h, first, buf.data(), buf.size());
    PhReadCineImage(h, last, buf.data(), buf.size());
    if (bytes && PhReadCineImage(h, first, buf.data(), buf.size() - 1) != -6) __builtin_trap();
    PhDestroyCine(h);
  }
  std::remove(path.c_str());
  return 0;
}
