// Building blocks for COM-like objects: a single-threaded reference count, a
// table-driven QueryInterface, creators for plain and aggregated objects, the
// server module's lock count and the per-thread module state.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

#include "zen/com/interfaces.h"

namespace zen::com {

// Lock count of one server module: live objects plus LockServer calls.
class ComModule {
 public:
  void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { locks_.fetch_sub(1, std::memory_order_relaxed); }
  long LockCount() const { return locks_.load(std::memory_order_relaxed); }
  // DllCanUnloadNow's answer.
  HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> locks_{0};
};

// Per-thread "current module" marker; every entry point of a server switches
// to its own module first and back on the way out.
struct ModuleState {
  const char* name = "";
};
class ZEN_COM_API ModuleStateGuard {
 public:
  explicit ModuleStateGuard(const ModuleState* state);
  ~ModuleStateGuard();
  ModuleStateGuard(const ModuleStateGuard&) = delete;
  ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;
  static const ModuleState* Current();

 private:
  const ModuleState* previous_;
};

// One row of a QueryInterface table: an IID and how to reach that interface
// from the object.
template <class T>
struct QiEntry {
  const IID* iid;
  IUnknown* (*cast)(T*);
};

// Helper to write table rows: QiRow<T, IFoo>(&IID_IFoo).
template <class T, class I>
constexpr QiEntry<T> QiRow(const IID* iid) {
  return {iid, [](T* self) -> IUnknown* { return static_cast<I*>(self); }};
}

// Base of every object class. The object's class lists its interfaces in a
// static table and implements InternalQueryInterface with QiLookup; the final
// IUnknown methods come from ComObject<T> or ComAggObject<T>.
class ComObjectRootST {
 public:
  ComObjectRootST() = default;
  ComObjectRootST(const ComObjectRootST&) = delete;
  ComObjectRootST& operator=(const ComObjectRootST&) = delete;
  virtual ~ComObjectRootST() = default;

  ULONG InternalAddRef() { return ++refs_; }
  ULONG InternalRelease() { return --refs_; }
  ULONG RefCount() const { return refs_; }
  // Non-null while the object is aggregated: the outer object's unknown.
  IUnknown* OuterUnknown() const { return outer_; }
  void SetOuterUnknown(IUnknown* outer) { outer_ = outer; }

 protected:
  // Finds iid in table; the first row must be the object's IUnknown.
  template <class T, std::size_t N>
  static HRESULT QiLookup(T* self, const QiEntry<T> (&table)[N], REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      IUnknown* unk = table[0].cast(self);
      unk->AddRef();
      *ppv = unk;
      return S_OK;
    }
    for (const auto& row : table) {
      if (*row.iid == iid) {
        IUnknown* unk = row.cast(self);
        unk->AddRef();
        *ppv = unk;
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

 private:
  ULONG refs_ = 0;
  IUnknown* outer_ = nullptr;
};

namespace detail {
template <class T>
concept HasModule = requires { T::Module(); };
template <class T>
void LockModule() {
  if constexpr (HasModule<T>) T::Module().Lock();
}
template <class T>
void UnlockModule() {
  if constexpr (HasModule<T>) T::Module().Unlock();
}
}  // namespace detail

// A stand-alone object: T derives from ComObjectRootST and its interfaces and
// defines HRESULT InternalQueryInterface(REFIID, void**). A static
// `ComModule& Module()` in T makes every live object hold the module.
template <class T>
class ComObject final : public T {
 public:
  template <class... Args>
  explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
    detail::LockModule<T>();
  }
  ~ComObject() override { detail::UnlockModule<T>(); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->InternalQueryInterface(iid, ppv); }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    ULONG left = this->InternalRelease();
    if (left == 0) delete this;
    return left;
  }

  // Creates an object and asks it for iid; the object dies again if that fails.
  template <class... Args>
  static HRESULT CreateInstance(REFIID iid, void** ppv, Args&&... args) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* obj = new (std::nothrow) ComObject<T>(std::forward<Args>(args)...);
    if (obj == nullptr) return E_OUTOFMEMORY;
    obj->AddRef();
    HRESULT hr = obj->QueryInterface(iid, ppv);
    obj->Release();
    return hr;
  }
};

// An object aggregated into an outer one. The outer object holds this inner,
// non-delegating unknown; every interface of the contained object delegates
// its IUnknown methods to the outer unknown.
template <class T>
class ComAggObject final : public IUnknown {
 public:
  explicit ComAggObject(IUnknown* outer) : contained_(outer) { detail::LockModule<T>(); }
  virtual ~ComAggObject() { detail::UnlockModule<T>(); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return contained_.InternalQueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  T& Object() { return contained_; }

  // Aggregation may only ask for IUnknown.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer == nullptr) return E_INVALIDARG;
    if (!(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* obj = new (std::nothrow) ComAggObject<T>(outer);
    if (obj == nullptr) return E_OUTOFMEMORY;
    obj->AddRef();
    *ppv = static_cast<IUnknown*>(obj);
    return S_OK;
  }

 private:
  class Contained final : public T {
   public:
    explicit Contained(IUnknown* outer) { this->SetOuterUnknown(outer); }
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->OuterUnknown()->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return this->OuterUnknown()->AddRef(); }
    ULONG Release() override { return this->OuterUnknown()->Release(); }
  };
  Contained contained_;
  ULONG refs_ = 0;
};

// A class object for T that supports aggregation through ComAggObject<T>.
template <class T>
class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    if (refs_++ == 0) detail::LockModule<T>();
    return refs_;
  }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      detail::UnlockModule<T>();
      delete this;
    }
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (outer != nullptr) return ComAggObject<T>::CreateInstance(outer, iid, ppv);
    return ComObject<T>::CreateInstance(iid, ppv);
  }
  HRESULT LockServer(int32_t lock) override {
    if (lock)
      detail::LockModule<T>();
    else
      detail::UnlockModule<T>();
    return S_OK;
  }

 private:
  ULONG refs_ = 0;
};

}  // namespace zen::com
