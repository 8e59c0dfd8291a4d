// Parses arbitrary bytes as an ini document, looks names up, changes a value,
// removes a key and a section, and checks that the untouched bytes survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zen/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zen::IniDocument doc = zen::IniDocument::Parse(bytes);
  // Parsing keeps every byte.
  if (doc.Serialize() != bytes) std::abort();

  for (const auto& section : doc.SectionNames()) {
    for (const auto& key : doc.KeyNames(section)) {
      auto v = doc.Value(section, key);
      if (!v) std::abort();
      (void)zen::ParseProfileInt(zen::StripQuotes(*v));
    }
    (void)doc.Entries(section);
  }

  // Write back: a value set must read back, and the result must parse again.
  const auto names = doc.SectionNames();
  std::string section = names.empty() ? "fuzz" : names.front();
  if (doc.SetValue(section, "FuzzKey", "\"42\"")) {
    auto v = doc.Value(section, "fuzzkey");
    if (!v || zen::ParseProfileInt(zen::StripQuotes(*v)) != 42) std::abort();
  }
  if (doc.SetValue("NewSection", "k", "v")) {
    zen::IniDocument again = zen::IniDocument::Parse(doc.Serialize());
    auto v = again.Value("newsection", "K");
    // The first section of that name wins; it may predate ours.
    if (!v) std::abort();
  }
  doc.RemoveKey(section, "FuzzKey");
  doc.RemoveSection("NewSection");
  (void)zen::IniDocument::Parse(doc.Serialize());
  return 0;
}
