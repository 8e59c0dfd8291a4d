// Connection points: the server side (a list of advised sinks with cookies)
// and a client-side event sink that turns a dispinterface call into a
// std::function call.
#pragma once

#include <functional>
#include <vector>

#include "zen/com/interfaces.h"

namespace zen::com {

// One outgoing interface of a container object. It lives inside its container
// and shares its lifetime: AddRef and Release go to the container.
// A sink's cookie is its slot index + 1; a freed slot is reused by the next
// Advise.
class ZEN_COM_API ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* container, const IID& iid);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  const IID& Iid() const { return iid_; }
  std::size_t SinkCount() const;
  // Releases every sink (the container is going away).
  void UnadviseAll();

  // Calls Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
  // params) on every advised sink in slot order. A sink may Unadvise (itself
  // or others) during the call. Returns the number of sinks called.
  int FireInvoke(DISPID dispid, DISPPARAMS* params);

 private:
  IConnectionPointContainer* container_;
  IID iid_;
  std::vector<IDispatch*> slots_;
};

// Client sink for an event dispinterface: answers IUnknown, IDispatch and the
// event interface's IID; dispid `dispid` with one VT_I4 argument calls the
// handler. Every call is first shown to an optional observer.
class ZEN_COM_API EventSink final : public IDispatch {
 public:
  using Handler = std::function<void(int32_t)>;
  using Observer = std::function<void(DISPID, const IID&, LCID, uint16_t, const DISPPARAMS*)>;

  // Created with one reference held by the caller.
  static EventSink* Create(const IID& eventIid, DISPID dispid, Handler handler);
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argErr) override;

 private:
  EventSink(const IID& eventIid, DISPID dispid, Handler handler);
  ~EventSink() = default;
  IID eventIid_;
  DISPID dispid_;
  Handler handler_;
  Observer observer_;
  ULONG refs_ = 1;
};

// Connects a sink to the connection point of `source` for `iid`; returns the
// cookie, or 0 with *hr set on failure.
ZEN_COM_API uint32_t AdviseSink(IUnknown* source, const IID& iid, IUnknown* sink, HRESULT* hr = nullptr);
ZEN_COM_API HRESULT UnadviseSink(IUnknown* source, const IID& iid, uint32_t cookie);

}  // namespace zen::com
