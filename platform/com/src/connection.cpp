/*
 * Carries events from a source object to its listeners. ConnectionPoint keeps the sinks in a slot
 * vector and calls each one through IDispatch::Invoke; EventSink is a ready-made listener that
 * passes one integer argument to a handler. AdviseSink and UnadviseSink walk from a source through
 * its container to the right connection point. The cookie from Advise must be given back to
 * Unadvise on the same point to end the connection.
 */
#include "zen/com/connection.h"

namespace zen::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& iid)
    : container_(container), iid_(iid) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The point has no count of its own: references to it are counted on the container, so holding the
// point keeps the container alive.
ULONG ConnectionPoint::AddRef() { return container_->AddRef(); }
ULONG ConnectionPoint::Release() { return container_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  container_->AddRef();
  *out = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // The sink must speak the event interface; it is called through IDispatch.
  void* p = nullptr;
  // This query only tests that the sink knows the event interface, so its reference is dropped at
  // once. The one from the IDispatch query below is kept in the slot until the sink is unadvised.
  if (FAILED(sink->QueryInterface(iid_, &p)) || p == nullptr) return CONNECT_E_CANNOTCONNECT;
  static_cast<IUnknown*>(p)->Release();
  IDispatch* disp = nullptr;
  if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || disp == nullptr)
    return CONNECT_E_CANNOTCONNECT;
  // The first empty slot is reused before the vector grows. A cookie is the slot index plus 1,
  // which leaves 0 to mean no connection: slot 0 gives cookie 1. Since a freed cookie can be
  // handed out again, a caller must forget it after Unadvise.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == nullptr) {
      slots_[i] = disp;
      *cookie = uint32_t(i + 1);
      return S_OK;
    }
  }
  slots_.push_back(disp);
  *cookie = uint32_t(slots_.size());
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
  if (cookie == 0 || cookie > slots_.size() || slots_[cookie - 1] == nullptr) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = slots_[cookie - 1];
  // The slot is emptied before Release, which may destroy the sink and run code that comes back
  // into this object. It is not erased from the vector, as that would shift the later slots and
  // make their cookies wrong.
  slots_[cookie - 1] = nullptr;
  sink->Release();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return E_NOTIMPL;
}

// Counts occupied slots; slots_.size() would also include those emptied by Unadvise.
std::size_t ConnectionPoint::SinkCount() const {
  std::size_t n = 0;
  for (auto* s : slots_)
    if (s != nullptr) ++n;
  return n;
}

void ConnectionPoint::UnadviseAll() {
  for (auto& s : slots_) {
    if (s != nullptr) {
      IDispatch* sink = s;
      s = nullptr;
      sink->Release();
    }
  }
}

// Returns how many sinks were called, whatever they answered; their results are dropped, so one
// failing sink does not stop the rest. A sink added during the loop is called in the same pass if
// its slot lies after the current one.
int ConnectionPoint::FireInvoke(DISPID dispid, DISPPARAMS* params) {
  int called = 0;
  // Index loop: a sink may Unadvise (emptying its slot) or Advise (growing the
  // vector) while it is being called.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    IDispatch* sink = slots_[i];
    if (sink == nullptr) continue;
    sink->AddRef();  // stays alive even if it unadvises itself
    sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr, nullptr);
    sink->Release();
    ++called;
  }
  return called;
}

// ---------------------------------------------------------------- EventSink

EventSink::EventSink(const IID& eventIid, DISPID dispid, Handler handler)
    : eventIid_(eventIid), dispid_(dispid), handler_(std::move(handler)) {}

EventSink* EventSink::Create(const IID& eventIid, DISPID dispid, Handler handler) {
  return new EventSink(eventIid, dispid, std::move(handler));
}

HRESULT EventSink::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == eventIid_) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG EventSink::AddRef() { return ++refs_; }

ULONG EventSink::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT EventSink::GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT EventSink::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT EventSink::GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids) {
  // Every requested name is marked unknown, so the caller does not read unset ids after the
  // failure.
  for (uint32_t i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT EventSink::Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT*,
                          EXCEPINFO*, uint32_t* argErr) {
  // The observer runs before any check, so it also sees calls that are then rejected.
  if (observer_) observer_(id, iid, lcid, flags, params);
  if (id != dispid_) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  VARIANT arg;
  // The conversion accepts other numeric types and references, so a VT_I2 holding 7 reaches the
  // handler as 7. The result is a plain VT_I4 that owns nothing, hence no VariantClear.
  HRESULT hr = VariantChangeType(&arg, &params->rgvarg[0], 0, VT_I4);
  if (FAILED(hr)) {
    if (argErr != nullptr) *argErr = 0;
    return DISP_E_TYPEMISMATCH;
  }
  if (handler_) handler_(arg.lVal);
  return S_OK;
}

// Returns 0 on failure, with the reason in *hrOut if that is given. The container and point
// references are released on return; the connection lasts because the point holds its own
// reference to the sink.
uint32_t AdviseSink(IUnknown* source, const IID& iid, IUnknown* sink, HRESULT* hrOut) {
  HRESULT hr = E_POINTER;
  uint32_t cookie = 0;
  if (source != nullptr) {
    ComPtr<IConnectionPointContainer> container;
    hr = source->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (SUCCEEDED(hr)) {
      ComPtr<IConnectionPoint> point;
      hr = container->FindConnectionPoint(iid, point.put());
      if (SUCCEEDED(hr)) hr = point->Advise(sink, &cookie);
    }
  }
  if (hrOut != nullptr) *hrOut = hr;
  return SUCCEEDED(hr) ? cookie : 0;
}

HRESULT UnadviseSink(IUnknown* source, const IID& iid, uint32_t cookie) {
  if (source == nullptr) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(iid, point.put());
  if (FAILED(hr)) return hr;
  return point->Unadvise(cookie);
}

}  // namespace zen::com
