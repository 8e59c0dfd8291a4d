// The GPU worker: one thread per GPU converter that owns the CUDA converter
// of the camera model and makes every call into it, fed through a request
// queue and answering through a reply queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "gpulib/CudaFc.h"
#include "kzvLib/Utility/CriticalSection.h"
#include "kzvLib/Utility/handle.h"

struct CCudaProxyMsg {
  virtual ~CCudaProxyMsg() = default;
  int32_t threadId = 0;
  int32_t kind = 0;
  int32_t param = 0;
  uintptr_t pointer = 0;
  int32_t result = 0;
};

// Up to 64 events to wait for; the first signalled one is reported.
class CWaitObjects {
 public:
  struct overflow {};
  static constexpr int kMax = 64;
  virtual ~CWaitObjects() = default;
  void Add(Event* event);
  int Count() const { return count_; }
  // -1 when empty, Event::kWaitTimeout when none is signalled in time,
  // Event::kWaitFailed on an error, else the index of the signalled event.
  uint32_t WaitAny(uint32_t timeoutMs);

 private:
  Event* events_[kMax] = {};
  int count_ = 0;
};

// Messages by key (lower first; equal keys in arrival order) behind an
// auto-reset event that a signalling push sets.
template <class Msg>
class MessageQueue : public Event {
 public:
  MessageQueue() : Event(false), lock(true) {}
  ~MessageQueue() override {
    lock.Lock();
    messages.clear();
    lock.Unlock();
    lock.Delete();
  }
  void Push(const Msg& m, int key, bool signal, bool urgent) {
    lock.Lock();
    messages.emplace(urgent ? key - 1 : key, m);
    if (signal) Set();
    lock.Unlock();
  }
  bool Pop(Msg& m) {
    lock.Lock();
    const bool any = !messages.empty();
    if (any) {
      m = messages.begin()->second;
      messages.erase(messages.begin());
    }
    lock.Unlock();
    return any;
  }
  bool IsEmpty() {
    lock.Lock();
    const bool empty = messages.empty();
    lock.Unlock();
    return empty;
  }
  virtual typename std::multimap<int, Msg>::iterator FindFirst() {
    lock.Lock();
    auto it = messages.end();
    for (int key = 0; key <= 9 && it == messages.end(); ++key) it = messages.find(key);
    lock.Unlock();
    return it;
  }

 protected:
  std::multimap<int, Msg> messages;
  CriticalSection lock;
};

class CCudaProxyMqueue : public MessageQueue<CCudaProxyMsg> {};

// The worker proxy. Request posts one request and blocks until the worker
// answers: 0 for success, 1 once any request of this worker has failed.
class CCudaProxy {
 public:
  explicit CCudaProxy(const CudaProxySpec& spec);
  // Asks the worker to quit and waits for it.
  virtual ~CCudaProxy();
  CCudaProxy(const CCudaProxy&) = delete;
  CCudaProxy& operator=(const CCudaProxy&) = delete;

  // Starts the worker and waits until it has made its converter (or failed
  // to: the status is then 9999).
  virtual void Start();
  // 1 constructed, 2 running, 9999 start-up failed, 0 ended.
  virtual int GetStatus() const { return status.load(); }
  virtual int Request(GpuRequest& request);
  // The CUDA converter's parameters, written by the caller between requests.
  virtual CudaParams& Params();
  const CudaProxySpec& Spec() const { return spec_; }
  // The conversion rectangle's size, read from the converter.
  int32_t GetRectWidth();
  int32_t GetRectHeight();

 protected:
  // Runs on the worker: makes the model's converter.
  virtual CCudaFc* CreateConverter();

 private:
  void Loop();
  int32_t Post(int32_t kind, int32_t param, uintptr_t pointer, float* out3);
  static int32_t ThreadId();

  CudaProxySpec spec_;
  std::thread thread;
  CCudaProxyMqueue requests;
  CCudaProxyMqueue replies;
  CWaitObjects replyWait;
  CWaitObjects requestWait;
  std::unique_ptr<CCudaFc> converter;
  Event ready{false};
  std::atomic<int> status{1};
  CudaParams idleParams;  // written before any converter exists
  float stats[3] = {0.0f, 0.0f, 0.0f};
};

// The per-model proxies: each fixes its model (sensor size, bit length).
#define ZEN_CUDA_PROXY(Name, Model)                                                        \
  class Name : public CCudaProxy {                                                         \
   public:                                                                                 \
    explicit Name(CudaProxySpec spec) : CCudaProxy((spec.model = CudaModel::Model, spec)) {} \
  }
ZEN_CUDA_PROXY(CCudaQxJ7Proxy, QxJ7);
ZEN_CUDA_PROXY(CCudaQx7300Proxy, Qx7300);
ZEN_CUDA_PROXY(CCudaQxJ8Proxy, QxJ8);
ZEN_CUDA_PROXY(CCudaQxLT3QD9Proxy, QxLT3QD9);
ZEN_CUDA_PROXY(CCudaVq4Proxy, Vq4);
ZEN_CUDA_PROXY(CCudaVq2Proxy, Vq2);
#undef ZEN_CUDA_PROXY
