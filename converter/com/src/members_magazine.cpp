// The converter object's side of camera data magazines: the magazine stage
// of the open sequence and the selection of a scene (segment).
#include <memory>
#include <string>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/base/lasterror.h"

namespace qxfc_impl {


bool CQxVsffFc::OpenMagazineStage(const std::string& path) {
  if (!openers_.magazine) return false;
  try {
    magazine_ = openers_.magazine(path);
  } catch (const MagazineRefused&) {
    // Recognised as a magazine by its directory: the user is told why it
    // does not open, not why it is no raw image file either.
    magazine_.reset();
    throw;
  } catch (const kzvException&) {
    // Not a magazine, or one whose scene 0 cannot be selected: the raw
    // reader has the last word.
    magazine_.reset();
  } catch (...) {
    // Anything else (memory, the medium) is a failure of its own, which the
    // raw reader's refusal would hide.
    magazine_.reset();
    Throw(219, "other error.", __LINE__);
  }
  return magazine_ != nullptr;
}

void CQxVsffFc::SelectMagazineScene(int32_t index) {
  if (index < 0 || index >= magazine_->SceneCount()) Throw(215, "DM-file not found scene index.", __LINE__);
  // Built before anything changes: a scene that cannot be selected leaves
  // the current one in place, converter included.
  SceneSections sections = magazine_->PrepareScene(int(index));
  fc_.reset();  // it holds the sections that are about to go
  frameLoaded_ = false;
  magazine_->CommitScene(int(index), std::move(sections));
  try {
    BuildConverter();
  } catch (const BaseFcException& e) {
    CloseAll();
    throw kzvException(e);
  } catch (const kzvException&) {
    CloseAll();
    throw;
  } catch (...) {
    CloseAll();
    Throw(219, "FC Initialize unknown exception occured.", __LINE__);
  }
  currentSegment_ = index;
}

}  // namespace qxfc_impl
