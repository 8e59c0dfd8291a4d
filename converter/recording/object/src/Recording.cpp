#include "object/Recording.h"

Recording openRecording(const std::string& path, bool crcCheck, int accessMode) {
  try {
    return std::make_unique<QxIVSFF>(path, crcCheck, accessMode);
  } catch (const VSFFException&) {
    if (accessMode == 3) throw;
  } catch (const kzvException&) {
    throw;
  } catch (...) {
    throw kzvException(219, "VSFF Open unknown exception occured.", 0, "QxVsffFc", __LINE__);
  }
  // Magazine step goes here.
  return std::make_unique<vemRowFile>(path);
}
