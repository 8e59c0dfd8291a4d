#include "object/Recording.h"

#include "sections/Fpn.h"

#include <cstring>
#include <fstream>

bool HasVsffSignature(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char tag[4] = {};
  return in.read(tag, 4) && std::memcmp(tag, "VSFF", 4) == 0;
}

Recording openRecording(const std::string& path, bool crcCheck, int accessMode) {
  try {
    return std::make_unique<QxIVSFF>(path, crcCheck, accessMode);
  } catch (const VSFFException&) {
    if (accessMode == 3 || HasVsffSignature(path)) throw;
  } catch (const kzvException&) {
    throw;
  } catch (...) {
    throw kzvException(219, "VSFF Open unknown exception occured.", 0, "QxVsffFc", __LINE__);
  }
  try {
    return MagazineRecording::Open(path);
  } catch (const MagazineRefused&) {
    // A magazine by its directory: its own refusal is the one to report.
    throw;
  } catch (const kzvException&) {
    // The magazine reader's refusal leaves the file to the raw reader, whose
    // failure is the one to report.
  } catch (...) {
    // Anything else (memory, the medium) is a failure of its own, which the
    // raw reader's refusal would hide.
    throw kzvException(219, "other error.", 0, "QxVsffFc", __LINE__);
  }
  return std::make_unique<vemRowFile>(path);
}

std::vector<std::string> ReaderNotices(const Recording& rec) {
  std::vector<std::string> notes;
  if (const auto* v = std::get_if<std::unique_ptr<QxIVSFF>>(&rec)) notes = (*v)->Notes();
  std::visit(
      [&](const auto& r) {
        const BaseFpn* fpn = r->GetFpn();
        if (const std::string why = fpn ? fpn->GeometryFault() : std::string(); !why.empty())
          notes.push_back("FPN correction off: " + why);
        else if (const std::string extra = fpn ? fpn->GeometryNotice() : std::string(); !extra.empty())
          notes.push_back(extra);
      },
      rec);
  return notes;
}
