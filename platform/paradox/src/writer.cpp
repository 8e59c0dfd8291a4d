/*
 * Turns a textual field list into column definitions and writes rows of text as a Paradox table
 * through pxlib. ParseFieldSpec checks the list and yields the FieldSpec vector that WriteTable
 * takes. WriteTable lays out the columns, builds each record as raw bytes and writes to a
 * temporary path, which takes the target's place only after pxlib has closed it without error.
 * Failures come back as text: through the error pointer when parsing, as a non-empty return value
 * when writing.
 */
#include "zen/paradox/writer.h"

// pxlib's header declares C functions without extern "C".
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zen/base/replace_file.h"

namespace zen::paradox {

namespace fs = std::filesystem;

// Splits at commas, then at the last colon of an item, so a name may itself contain colons.
// "Location:A30" gives name Location, type A, length 30. One bad item discards the whole result. A
// trailing comma leaves an empty last item, which is refused. The error text is left untouched on
// success.
std::vector<FieldSpec> ParseFieldSpec(const std::string& spec, std::string* error) {
  std::vector<FieldSpec> out;
  std::size_t pos = 0;
  while (pos <= spec.size() && !spec.empty()) {
    std::size_t next = spec.find(',', pos);
    if (next == std::string::npos) next = spec.size();
    std::string item = spec.substr(pos, next - pos);
    pos = next + 1;
    auto colon = item.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size()) {
      if (error) *error = "bad field \"" + item + "\"";
      return {};
    }
    FieldSpec f;
    f.name = item.substr(0, colon);
    f.type = item[colon + 1];
    if (f.type == 'A') {
      f.length = std::atoi(item.c_str() + colon + 2);
      if (f.length < 1 || f.length > 255) {
        if (error) *error = "bad alpha length in \"" + item + "\"";
        return {};
      }
    } else if (f.type != 'I' && f.type != 'S' && f.type != 'N' && f.type != 'L') {
      if (error) *error = "bad type in \"" + item + "\"";
      return {};
    }
    out.push_back(f);
    if (next == spec.size()) break;
  }
  if (out.empty() && error) *error = "no fields";
  return out;
}

namespace {
// pxlib's error callback: drops the message and raises the flag passed as user data, which stays
// raised until WriteTable reads it.
void Quiet(pxdoc_t*, int, const char*, void* data) {
  if (data) *static_cast<bool*>(data) = true;
}
}  // namespace

std::string WriteTable(const fs::path& path, const std::vector<FieldSpec>& fields,
                       const std::vector<std::vector<std::string>>& rows, const std::string& password) {
  if (fields.empty()) return "no fields";
  bool failed = false;
  pxdoc_t* doc = PX_new3(&Quiet, nullptr, nullptr, nullptr, &failed);
  if (!doc) return "pxlib could not start";
  // pxlib takes ownership of the field array and its names.
  auto* pf = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "WriteTable"));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    pf[i].px_fname = static_cast<char*>(doc->malloc(doc, f.name.size() + 1, "WriteTable"));
    std::memcpy(pf[i].px_fname, f.name.c_str(), f.name.size() + 1);
    pf[i].px_fdc = 0;
    switch (f.type) {
      case 'A': pf[i].px_ftype = pxfAlpha, pf[i].px_flen = f.length; break;
      case 'I': pf[i].px_ftype = pxfLong, pf[i].px_flen = 4; break;
      case 'S': pf[i].px_ftype = pxfShort, pf[i].px_flen = 2; break;
      case 'N': pf[i].px_ftype = pxfNumber, pf[i].px_flen = 8; break;
      // Takes 'L', the one other letter ParseFieldSpec lets through.
      default: pf[i].px_ftype = pxfLogical, pf[i].px_flen = 1; break;
    }
  }
  zen::ReplaceFile replace(path);
  if (!replace.ok()) {
    PX_delete(doc);
    return "cannot create " + path.string() + ": " + replace.Error();
  }
  // pxlib writes here, so a failure before Commit leaves the target path unreplaced.
  const fs::path tmp = replace.TempPath();
  if (PX_create_file(doc, pf, static_cast<int>(fields.size()), tmp.c_str(), pxfFileTypNonIndexDB) < 0) {
    PX_delete(doc);
    return "cannot create " + tmp.string();
  }
  // Named after the final path, not the temporary one: T0815g.DB becomes T0815g.
  PX_set_tablename(doc, path.stem().c_str());
  if (!password.empty()) PX_set_parameter(doc, "password", password.c_str());
  std::string why;
  // Records are built field by field; a null field stays all zero bytes,
  // which is how the format marks it.
  const int recSize = PX_get_recordsize(doc);
  int recno = 0;
  for (const auto& row : rows) {
    std::vector<char> rec(static_cast<std::size_t>(recSize), 0);
    int off = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      char* at = rec.data() + off;
      off += pf[i].px_flen;
      // A row shorter than the field list is filled up with nulls; surplus cells are ignored.
      std::string t = i < row.size() ? row[i] : std::string();
      if (t.empty()) continue;
      switch (fields[i].type) {
        // Only shortens: text beyond the field length is cut by bytes.
        case 'A': t.resize(std::min<std::size_t>(t.size(), static_cast<std::size_t>(fields[i].length)));
          PX_put_data_alpha(doc, at, pf[i].px_flen, t.data());
          break;
        case 'I': PX_put_data_long(doc, at, 4, static_cast<int>(std::strtol(t.c_str(), nullptr, 10))); break;
        case 'S': PX_put_data_short(doc, at, 2, static_cast<short>(std::strtol(t.c_str(), nullptr, 10))); break;
        case 'N': PX_put_data_double(doc, at, 8, std::strtod(t.c_str(), nullptr)); break;
        default: PX_put_data_byte(doc, at, 1, (t == "True" || t == "true" || t == "1" || t == "T") ? 1 : 0); break;
      }
    }
    // pxlib counts records from 0; after the increment recno is the 1-based number for the
    // message.
    if (PX_put_recordn(doc, rec.data(), recno++) < 0) {
      why = "row " + std::to_string(recno) + " could not be written";
      break;
    }
  }
  // Close before Commit so the finished file is what gets renamed, and before reading the flag so
  // errors raised while closing count too.
  PX_close(doc);
  PX_delete(doc);
  if (why.empty() && failed) why = "pxlib reported an error";
  if (!why.empty()) return why;  // the temporary goes with `replace`
  if (!replace.Commit()) return "cannot rename to " + path.string() + ": " + replace.Error();
  return {};
}

}  // namespace zen::paradox
