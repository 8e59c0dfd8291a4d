// A tag file of any length: whole records parse, a partial tail is dropped,
// and what is parsed writes back to records of the same count.
#include <cstdlib>

#include "zen/imagetools/tag_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zen::imagetools;
  // The code page follows the first byte, so both decoders are exercised.
  setenv("ZENTARO_CODEPAGE", size > 0 && (data[0] & 1) ? "932" : "1252", 1);
  const std::vector<TagRecord> recs = ParseTagRecords(data, size);
  if (recs.size() != size / kTagRecordSize) __builtin_trap();
  for (const TagRecord& r : recs) {
    const std::string b = TagPhraseBytes(r.phrase);
    if (b.size() > 255) __builtin_trap();
  }
  return 0;
}
