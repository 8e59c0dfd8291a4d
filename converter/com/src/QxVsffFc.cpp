#include "QxVsffFc.h"

#include <cxxabi.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kzvLib/Utility/WinRegs.h"
#include "kzvLib/Utility/kzvException.h"
#include "kzvLib/Utility/kzvFile.h"
#include "module.h"
#include "object/Recording.h"
#include "zen/base/byteorder.h"
#include "zen/base/codepage.h"
#include "zen/base/lasterror.h"
#include "zen/base/trace.h"
#include "zen/com/notices.h"
#include "zen/qxfc/dispatch.h"
#include "gpulib/GPUFc.h"
#include "pipeline/KRDFc.h"
#include "pipeline/QxFc.h"
#include "pipeline/RWKFc.h"
#include "pipeline/TovFc.h"
#include "pipeline/VqFc.h"

#include <map>

namespace qxfc_impl {

using namespace zen::com;

void Throw(int32_t code, const std::string& message, int line) {
  throw kzvException(code, message, zen::GetLastError(), kSource, line);
}

namespace {

// The name of the exception being handled, for a description.
std::string CurrentExceptionName() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown exception";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type->name();
  std::free(demangled);
  return name;
}

}  // namespace

RecordingOpeners RecordingOpeners::Default() {
  RecordingOpeners o;
  o.vsff = [](const std::string& path, bool crc, int access) {
    return std::make_unique<QxIVSFF>(path, crc, access);
  };
  o.raw = [](const std::string& path) { return std::make_unique<vemRowFile>(path); };
  o.magazine = [](const std::string& path) { return MagazineRecording::Open(path, MagazineVolumeLive()); };
  return o;
}

namespace {

struct MakerTable {
  std::map<std::pair<Series, int>, ConverterMaker> cells;
  MakerTable() {
    auto qx = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<QxFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect, in.convClass);
    };
    auto tov = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<QxTovFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.convClass);
    };
    auto t3 = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<T3Fc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect, in.convClass);
    };
    auto vq = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<VqFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.convClass);
    };
    // Raw files and magazines have no DSP record; the accessors give null.
    auto raw = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<RawFc>(in.gen, in.play, in.fpn, in.fsz, in.convClass);
    };
    auto jo = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<JoFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.convClass);
    };
    // Class 2: the raw-image library; class 3: the RWK library.
    cells[{Series::Qx, 2}] = cells[{Series::QxTov, 2}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<QxKRDFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect);
    };
    cells[{Series::T3, 2}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<T3KRDFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect);
    };
    cells[{Series::Vq, 2}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<VqKRDFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz);
    };
    cells[{Series::Raw, 2}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<RawKRDFc>(in.gen, in.play, in.fpn, in.fsz, in.convClass);
    };
    cells[{Series::Jo, 2}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<JoKRDFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz);
    };
    cells[{Series::Z8, 2}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<Z8KRDFc>(in.gen, in.play, in.fsz, in.defect);
    };
    cells[{Series::Qx, 3}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<QxRWKFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect);
    };
    cells[{Series::T3, 3}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<T3RWKFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect);
    };
    // Class 4: the graphics card. The Qx converter takes 1 for its class.
    cells[{Series::Qx, 4}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<QxGPUFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect, 1);
    };
    cells[{Series::Vq, 4}] = [](const ConverterInputs& in) -> std::unique_ptr<BaseFc> {
      return std::make_unique<VqGPUFc>(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.convClass);
    };
    for (int cls : {0, 1}) {
      cells[{Series::Qx, cls}] = qx;
      cells[{Series::QxTov, cls}] = tov;
      cells[{Series::T3, cls}] = t3;
      cells[{Series::Vq, cls}] = vq;
      cells[{Series::Raw, cls}] = raw;
      cells[{Series::Jo, cls}] = jo;
    }
  }
};

MakerTable& Makers() {
  static MakerTable table;
  return table;
}

}  // namespace

ConverterMaker SetConverterMaker(Series series, int convClass, ConverterMaker maker) {
  ConverterMaker& cell = Makers().cells[{series, convClass}];
  ConverterMaker previous = std::move(cell);
  cell = std::move(maker);
  return previous;
}

ConverterMaker FindConverterMaker(Series series, int convClass) {
  auto it = Makers().cells.find({series, convClass});
  return it == Makers().cells.end() ? ConverterMaker{} : it->second;
}

CQxVsffFc::CQxVsffFc()
    : openers_(RecordingOpeners::Default()),
      events_(static_cast<IConnectionPointContainer*>(this), DIID__IQxVsffFcEvents),
      creator_(std::this_thread::get_id()) {
  // The stand-in container header: "VSFF", size (bytes 8-15, set at open),
  // "MMMM", version 0x10000, in host byte order.
  std::memcpy(containerHeader_.data(), "VSFF", 4);
  std::memcpy(containerHeader_.data() + 20, "MMMM", 4);
  uint32_t version = 0x10000;
  std::memcpy(containerHeader_.data() + 24, &version, 4);
  zen::Trace("!!!!  ::QX_VSFF_FC FinalConstruct. !!!!\n");
}

CQxVsffFc::~CQxVsffFc() {
  CloseAll();
  zen::Trace("!!!!  ::QX_VSFF_FC FinalRelease. !!!!\n");
  CloseAll();
  zen::Trace("!!!!  ::QX_VSFF_FC destruct. !!!!\n");
  events_.UnadviseAll();
}

ComModule& CQxVsffFc::Module() { return ServerModule(); }

HRESULT CQxVsffFc::InternalQueryInterface(REFIID iid, void** ppv) {
  static const QiEntry<CQxVsffFc> table[] = {
      QiRow<CQxVsffFc, IQxVsffFc>(&IID_IQxVsffFc),
      QiRow<CQxVsffFc, IQxVsffFc>(&IID_IDispatch),
      QiRow<CQxVsffFc, ISupportErrorInfo>(&IID_ISupportErrorInfo),
      QiRow<CQxVsffFc, IConnectionPointContainer>(&IID_IConnectionPointContainer),
  };
  return QiLookup(this, table, iid, ppv);
}

void CQxVsffFc::CheckThread() const {
  // Every call arrives on the creating thread.
  assert(std::this_thread::get_id() == creator_);
}

void CQxVsffFc::RequireOpen(int line) const {
  if (!open_) Throw(215, "not initialized", line);
}

HRESULT CQxVsffFc::Unbuilt(int dispid) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(dispid);
  Throw(100, "Not support operation.", dispid);
}

// ------------------------------------------------------------ IDispatch

HRESULT CQxVsffFc::GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;  // no type library on this platform
  return S_OK;
}

HRESULT CQxVsffFc::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CQxVsffFc::GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID, DISPID* ids) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // Only member names are known; argument names are not.
    ids[i] = (i == 0 && names[0]) ? FindDispid(names[0]) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CQxVsffFc::Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, uint32_t* argErr) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MemberEntry* member = FindMember(id, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none;
  if (params == nullptr) params = &none;
  if (params->cNamedArgs != 0) {
    bool putValue = member->kind == MemberKind::Put && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                    params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (!putValue) return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  IQxVsffFc* self = this;
  // Without an EXCEPINFO a failure travels to the caller as it does from
  // the virtual table.
  if (excep == nullptr) return member->thunk(self, params, result, argErr);
  try {
    return member->thunk(self, params, result, argErr);
  } catch (const kzvException& e) {
    ClearExcepInfo(excep);
    *excep = EXCEPINFO{};
    excep->wCode = static_cast<uint16_t>(e.GetCode());
    excep->bstrSource = BstrFromUtf8(e.GetSourceFile() ? e.GetSourceFile() : "");
    excep->bstrDescription = BstrFromUtf8(e.GetMessage());
    return DISP_E_EXCEPTION;
  } catch (...) {
    ClearExcepInfo(excep);
    *excep = EXCEPINFO{};
    excep->scode = E_FAIL;
    excep->bstrSource = BstrFromUtf8(kSource);
    excep->bstrDescription = BstrFromUtf8(CurrentExceptionName());
    return DISP_E_EXCEPTION;
  }
}

HRESULT CQxVsffFc::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IQxVsffFc ? S_OK : S_FALSE; }

namespace {

// The object's connection points for a client that enumerates them: there is
// one, the event interface's. Each reference to the point holds the object.
class PointEnumerator final : public IEnumConnectionPoints {
 public:
  PointEnumerator(IConnectionPoint* point, ULONG position) : point_(point), position_(position) {
    point_->AddRef();
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) {
      *ppv = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    if (fetched == nullptr && count != 1) return E_INVALIDARG;
    ULONG n = 0;
    for (; n < count && position_ < kPoints; ++n, ++position_) {
      point_->AddRef();
      out[n] = point_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const ULONG left = kPoints - position_;
    position_ = count > left ? kPoints : position_ + count;
    return count > left ? S_FALSE : S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnectionPoints** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new PointEnumerator(point_, position_);
    return S_OK;
  }

 private:
  ~PointEnumerator() { point_->Release(); }
  static constexpr ULONG kPoints = 1;
  IConnectionPoint* point_;
  ULONG position_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT CQxVsffFc::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (out == nullptr) return E_POINTER;
  *out = new PointEnumerator(&events_, 0);
  return S_OK;
}

HRESULT CQxVsffFc::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(iid == DIID__IQxVsffFcEvents)) return CONNECT_E_NOCONNECTION;
  events_.AddRef();
  *out = &events_;
  return S_OK;
}

// ------------------------------------------------------------ open and close

void CQxVsffFc::CloseAll() {
  // The converter holds pointers into the recording: it goes first.
  fc_.reset();
  rawFile_.reset();
  vsffFile_.reset();
  // The scene's section objects, then the magazine (and its medium).
  magazine_.reset();
  open_ = false;
  frameLoaded_ = false;
  fileKind_ = 0;
}

HRESULT CQxVsffFc::Close() {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RefuseWhileDialogUp(__LINE__);
  CloseAll();
  return S_OK;
}

HRESULT CQxVsffFc::Open(BSTR path) { return Open2(path, 1); }

BaseGen* CQxVsffFc::GetGen() const {
  if (magazine_) return magazine_->GetGen();
  if (rawFile_) return rawFile_->GetGen();
  return vsffFile_ ? vsffFile_->GetGen() : nullptr;
}
BasePlay* CQxVsffFc::GetPlay() const {
  if (magazine_) return magazine_->GetPlay();
  if (rawFile_) return rawFile_->GetPlay();
  return vsffFile_ ? vsffFile_->GetPlay() : nullptr;
}
BaseFsz* CQxVsffFc::GetFszRecord() const {
  if (magazine_) return magazine_->GetFsz();
  if (rawFile_) return rawFile_->GetFsz();
  return vsffFile_ ? vsffFile_->GetFsz() : nullptr;
}
BaseFpn* CQxVsffFc::GetFpn() const {
  if (magazine_) return magazine_->GetFpn();
  if (rawFile_) return rawFile_->GetFpn();
  return vsffFile_ ? vsffFile_->GetFpn() : nullptr;
}
BaseDsp* CQxVsffFc::GetDsp() const { return vsffFile_ ? vsffFile_->GetDsp() : nullptr; }
BaseDefect* CQxVsffFc::GetDefect() const { return vsffFile_ ? vsffFile_->GetDefect() : nullptr; }

ConverterInputs CQxVsffFc::Inputs(int convClass) const {
  ConverterInputs in;
  in.gen = GetGen();
  in.play = GetPlay();
  in.dsp = GetDsp();
  in.fpn = GetFpn();
  in.fsz = GetFszRecord();
  in.defect = GetDefect();
  in.convClass = convClass;
  return in;
}

void CQxVsffFc::BuildConverter() {
  fc_.reset();
  Series series;
  if ((vsffFile_ && vsffFile_->IsJoSeries()) || magazine_) {
    series = Series::Jo;
  } else if (rawFile_) {
    series = Series::Raw;
  } else if (vsffFile_ && vsffFile_->IsT3Series()) {
    series = Series::T3;
  } else if (vsffFile_ && vsffFile_->IsVqSeries()) {
    series = Series::Vq;
  } else if (vsffFile_ && vsffFile_->IsZ8Series()) {
    series = Series::Z8;
    timeAccuracy_ = 1;
  } else {
    series = GetGen() && GetGen()->IsTovDevice() ? Series::QxTov : Series::Qx;
  }

  // Cells refused by design, then cells with no converter class in this
  // build; both before anything is built.
  const int cls = conversionClass_;
  auto refuse = [](int32_t code, const char* message) {
    throw BaseFcException(code, message, 0, nullptr, 0);
  };
  if (series == Series::Z8 && cls != 2) refuse(215, "not support conversion class.");
  if ((series == Series::Jo || series == Series::Raw || series == Series::QxTov) && cls >= 3)
    refuse(213, "not support device type.");
  if ((series == Series::Vq && cls == 3) || (series == Series::T3 && cls == 4)) refuse(213, "not support device type.");
  ConverterMaker maker = FindConverterMaker(series, cls);
  if (!maker) {
    if (cls <= 1) refuse(213, "not support device type.");
    refuse(215, "not support conversion class.");
  }

  // What the converter's initialisation refuses in this recording keeps its
  // code, text and source; the file it refuses is named after the text.
  auto namingFile = [this](const kzvException& e) {
    std::string message = e.GetMessage();
    if (!path_.empty() && message.find(path_) == std::string::npos) message += " in " + path_;
    return BaseFcException(e.GetCode(), message, e.GetLastErrorValue(), e.GetSourceFile(), e.GetLine());
  };
  const ConverterInputs in = Inputs(cls);
  std::unique_ptr<BaseFc> fc = maker(in);
  if (series == Series::Vq && cls == 2) {
    // The library converter develops 12-bit samples when asked, or when the
    // recording has them.
    if (imageQuality_ == -1) imageQuality_ = in.fsz && in.fsz->GetPixelBitLength() == 12 ? 1 : 0;
    fc->SetDepth(imageQuality_);
  }
  if (series == Series::Vq && vsffFile_) {
    // Every Vq converter reads its head's readout word from the container
    // header, and takes the alignment before init as well as after it.
    const VsffHeader& h = vsffFile_->Header();
    if (auto* vq = dynamic_cast<VqFc*>(fc.get())) vq->SetFileParam(h.converterParam);
    fc->SetAlignment((h.word34[0] << 8) | h.word34[1]);
    fc->vqFirstRevision = vsffFile_->IsVqFirstRevision();
  }
  fc->convClassCopy = static_cast<int16_t>(cls);
  fc_ = std::move(fc);

  try {
    fc_->init();
    if (vsffFile_) {
      const uint8_t* w = vsffFile_->Header().word34;  // stored big-endian
      fc_->SetAlignment((w[0] << 8) | w[1]);
    }
    // The processor path develops in row bands on every core; the result is
    // the same, byte for byte, as with one band.
    if (fc_->DevelopsInBands()) fc_->SetThreads(BaseFc::DefaultThreads());
  } catch (const kzvException& e) {
    // The converter's code and reason go to the client as they are, with
    // the file named.
    fc_.reset();
    throw namingFile(e);
  } catch (...) {
    fc_.reset();
    throw BaseFcException(219, "Unknown Exception occured.", 0, nullptr, 0);
  }
  // Open only once the converter is ready.
  open_ = true;
  if (BaseFsz* fsz = GetFszRecord())
    cuttingRect_ = {0, 0, fsz->GetDispWidth() - 1, fsz->GetDispHeight() - 1};
  currentSegment_ = 0;
  currentBlock_ = 0;
  currentFrame_ = 0;
  frameLoaded_ = false;
  try {
    put_CurrentBlock(0);
  } catch (const kzvException&) {
    // The object stays open; the first conversion loads a frame again.
  } catch (const Range<int16_t>::illegal&) {
  } catch (const Range<int32_t>::illegal&) {
  }
  PostRecordingNotices();
}

void CQxVsffFc::PostRecordingNotices() const {
  if (vsffFile_)
    for (const std::string& note : vsffFile_->Notes()) zen::com::PostNotice(path_ + ": " + note);
  if (fc_ && !fc_->fpnNotice.empty()) zen::com::PostNotice(path_ + ": " + fc_->fpnNotice);
}

HRESULT CQxVsffFc::Open2(BSTR pszFile, int16_t nMode) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RefuseWhileDialogUp(__LINE__);
  const std::string path = Utf8FromBstr(pszFile);
  if (open_) Close();
  // A failed earlier open may have left its kind behind; nothing else.
  CloseAll();
  // The notices the client takes after this call are this open's.
  zen::com::ClearNotices();
  path_ = path;
  try {
    // Stage VSFF.
    bool tryOthers = false;
    fileKind_ = 1;
    try {
      vsffFile_ = openers_.vsff(path, crcCheck_, nMode == 2 ? 3 : 1);
    } catch (const VSFFException& e) {
      vsffFile_.reset();
      // A file with the VSFF signature is no magazine or raw file either: the
      // VSFF reader's failure says why it does not open. A refused recording
      // keeps its code and text, with the reason after them.
      if (nMode == 2 || HasVsffSignature(path)) {
        if (RefusalReason(e).empty()) throw;
        throw VSFFException(e.GetCode(), MessageWithReason(e), e.GetLastErrorValue(), e.GetSourceFile(), e.GetLine());
      }
      tryOthers = true;
    } catch (const kzvException&) {
      vsffFile_.reset();
      throw;
    } catch (...) {
      vsffFile_.reset();
      Throw(219, "VSFF Open unknown exception occured.", __LINE__);
    }

    if (tryOthers) {
      // Stage magazine, step 1: the file's size goes into the stand-in
      // header (raw files need it); a failure here is of no consequence.
      try {
        kzvRfile file(path);
        uint64_t size = file.GetFileSize();
        std::memcpy(containerHeader_.data() + 8, &size, 8);
      } catch (...) {
      }
      fileKind_ = 2;
      tryOthers = !OpenMagazineStage(path);
    }
    if (tryOthers) {
      // Stage raw file.
      fileKind_ = 3;
      try {
        rawFile_ = openers_.raw(path);
      } catch (const kzvException&) {
        rawFile_.reset();
        throw;
      } catch (...) {
        rawFile_.reset();
        Throw(219, "VSFF Open unknown exception occured.", __LINE__);
      }
    }

    // Converter.
    try {
      BuildConverter();
    } catch (const BaseFcException& e) {
      CloseAll();
      throw kzvException(e);
    } catch (...) {
      CloseAll();
      Throw(219, "FC Initialize unknown exception occured.", __LINE__);
    }
  } catch (const kzvException& e) {
    // Every refusal of the open names the file: a message that does not yet
    // gets it after its text, code and source unchanged.
    if (path.empty() || e.GetMessage().find(path) != std::string::npos) throw;
    const std::string message = e.GetMessage() + " in " + path;
    if (dynamic_cast<const VSFFException*>(&e))
      throw VSFFException(e.GetCode(), message, e.GetLastErrorValue(), e.GetSourceFile(), e.GetLine());
    throw kzvException(e.GetCode(), message, e.GetLastErrorValue(), e.GetSourceFile(), e.GetLine());
  }
  return S_OK;
}

HRESULT CQxVsffFc::get_NumSegments(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = magazine_ ? magazine_->SceneCount() : vsffFile_ ? 1 : 0;
  return S_OK;
}

HRESULT CQxVsffFc::get_CurrentSegment(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = currentSegment_;
  return S_OK;
}

HRESULT CQxVsffFc::put_CurrentSegment(int32_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RefuseWhileDialogUp(__LINE__);
  RequireOpen(__LINE__);
  if (magazine_) {
    SelectMagazineScene(newVal);
    return S_OK;
  }
  // Only a magazine has scenes to select: a VSFF or raw file has scene 0.
  if (newVal != 0) Throw(215, "DM-file not found scene index.", __LINE__);
  return S_OK;
}

HRESULT CQxVsffFc::get_SegmentList(BSTR* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  if (rawFile_) {
    *pVal = SysAllocString(u"0/");
    return S_OK;
  }
  if (magazine_) {
    *pVal = BstrFromUtf8(zen::DecodeToUtf8(magazine_->SceneListText(), zen::SystemCodePage()));
    return S_OK;
  }
  if (vsffFile_) {
    // Device codes and recorded times are record text in the system code page.
    *pVal = BstrFromUtf8(zen::DecodeToUtf8(vsffFile_->SegmentListText(), zen::SystemCodePage()));
    return S_OK;
  }
  Throw(100, "Not support operation.", __LINE__);
}

HRESULT CQxVsffFc::get_FileType(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = fileKind_;
  return S_OK;
}

HRESULT CQxVsffFc::get_EnableCRCCheck(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = crcCheck_ ? 1 : 0;
  return S_OK;
}

HRESULT CQxVsffFc::put_EnableCRCCheck(int32_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  crcCheck_ = newVal != 0;  // applies from the next open
  return S_OK;
}

// ------------------------------------------------------------ conversion class and quality

HRESULT CQxVsffFc::get_ConversionClass(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = static_cast<int16_t>(conversionClass_);
  return S_OK;
}

HRESULT CQxVsffFc::put_ConversionClass(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  // Taken as unsigned: every negative value is above 4 too.
  if (static_cast<uint16_t>(newVal) > 4) Throw(215, "Invalid Conversion class set.", __LINE__);
  conversionClass_ = newVal;  // takes effect at the next converter creation
  return S_OK;
}

HRESULT CQxVsffFc::get_ImageQuality(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  // While open: whether the converter develops 12-bit samples.
  *pVal = open_ && fc_ ? static_cast<int16_t>(fc_->depth12 == 1 ? 1 : 0) : 0;
  return S_OK;
}

HRESULT CQxVsffFc::get_ConvertAngle(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = fc_ ? fc_->convertAngle : 0;
  return S_OK;
}

HRESULT CQxVsffFc::put_ConvertAngle(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (fc_) fc_->SetConvertAngle(newVal);  // 0, 90, 180, 270; others ignored
  return S_OK;
}

HRESULT CQxVsffFc::put_ImageQuality(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (!open_) imageQuality_ = newVal == 1 ? 1 : 0;  // while open it changes nothing
  return S_OK;
}

// ------------------------------------------------------------ frame times

HRESULT CQxVsffFc::get_FrameTime(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = frameTime_;
  return S_OK;
}

HRESULT CQxVsffFc::put_FrameTime(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  frameTime_ = newVal;
  return S_OK;
}

HRESULT CQxVsffFc::get_QxTimeAccuracy(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = timeAccuracy_;
  return S_OK;
}

HRESULT CQxVsffFc::put_QxTimeAccuracy(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  timeAccuracy_ = newVal == 1 ? 1 : 0;
  return S_OK;
}

HRESULT CQxVsffFc::get_FTimeMode(BSTR* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  // Only the Vq recordings say which time their frame times count from.
  const char* text = "";
  if (open_ && vsffFile_ && vsffFile_->IsVqSeries() && GetGen()) {
    const uint8_t mode = GetGen()->GetFTimeMode();
    text = mode == 0 ? "TRIGGER" : mode == 1 ? "EXPOSURE" : "";
  }
  *pVal = BstrFromUtf8(text);
  return S_OK;
}

// ------------------------------------------------------------ custom tone curve and dialogs

HRESULT CQxVsffFc::CustomEnhanceDlg(int32_t*) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  zen::qxfc::MarkOutLeftUnset();  // does nothing, by design
  return S_OK;
}

namespace {
// Converters with a custom tone curve: the library-bound and GPU kinds.
bool HasCustomLut(const BaseFc* fc) {
  return fc != nullptr && (fc->IsKRDConverter() || fc->IsGPUConverter());
}
}  // namespace

// No open test: while closed, or on a converter without the curve, they do
// nothing and leave the result unwritten. which: 0 lower, 1 upper, 2 gamma.
#define QX_CUSTOM_LUT_MEMBER(Name, which)                                   \
  HRESULT CQxVsffFc::get_##Name(int16_t* pVal) {                            \
    ModuleStateGuard guard(&ServerModuleState());                           \
    CheckThread();                                                          \
    int16_t upper = 0, lower = 0, gamma = 0;                                \
    if (open_ && HasCustomLut(fc_.get()) && pVal &&                         \
        fc_->GetCustomLut(upper, lower, gamma)) {                           \
      *pVal = which == 0 ? lower : which == 1 ? upper : gamma;              \
      return S_OK;                                                          \
    }                                                                       \
    zen::qxfc::MarkOutLeftUnset();                                          \
    return S_OK;                                                            \
  }                                                                         \
  HRESULT CQxVsffFc::put_##Name(int16_t newVal) {                           \
    ModuleStateGuard guard(&ServerModuleState());                           \
    CheckThread();                                                          \
    int16_t upper = 0, lower = 0, gamma = 0;                                \
    if (open_ && HasCustomLut(fc_.get()) && fc_->GetCustomLut(upper, lower, gamma)) { \
      (which == 0 ? lower : which == 1 ? upper : gamma) = newVal;           \
      fc_->SetCustomLut(upper, lower, gamma);                               \
    }                                                                       \
    return S_OK;                                                            \
  }
QX_CUSTOM_LUT_MEMBER(CustomLutMin, 0)
QX_CUSTOM_LUT_MEMBER(CustomLutMax, 1)
QX_CUSTOM_LUT_MEMBER(CustomLutGamma, 2)
#undef QX_CUSTOM_LUT_MEMBER

// ------------------------------------------------------------ time stamps and images

HRESULT CQxVsffFc::GetCuttingRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (!left || !top || !right || !bottom) return E_POINTER;
  *left = static_cast<int16_t>(cuttingRect_.left);
  *top = static_cast<int16_t>(cuttingRect_.top);
  *right = static_cast<int16_t>(cuttingRect_.right);
  *bottom = static_cast<int16_t>(cuttingRect_.bottom);
  return S_OK;
}

// ------------------------------------------------------------ version

HRESULT CQxVsffFc::get_FCVersion(BSTR* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  std::string text;
  try {
    CRreg key("QX_VSFF_FC.QX_VSFF_FC\\FCVer", zen::HKEY_CLASSES_ROOT);
    zen::LONG status = key.QueryString("", text);
    if (status != 0) {
      zen::SetLastError(static_cast<uint32_t>(status));
      throw RegError(kSource, __LINE__);
    }
  } catch (const RegError& e) {
    throw kzvException(e.GetCode(), e.GetMessage(), e.GetLastErrorValue(), kSource, __LINE__);
  }
  // The stored size counts the terminating NUL.
  text.resize(std::strlen(text.c_str()));
  *pVal = BstrFromUtf8(text);
  return S_OK;
}

}  // namespace qxfc_impl
