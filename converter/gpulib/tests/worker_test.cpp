// The GPU worker over real threads: queues, wait objects, the start-up
// handshake, request and reply order, and the sticky failure flag, all over
// a CUDA converter that records, throws or holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "gpulib/CudaProxy.h"
#include "kzvLib/Utility/kzvException.h"

namespace {

// Belongs to the fixture, not the converter, so a test can still read it after the proxy has
// destroyed its converter. The worker fills the vectors without a lock; only holding is atomic,
// because a test polls it while Convert is running.
struct Shared {
  std::vector<int> calls;             // kinds in the order served
  std::vector<uint32_t> params;       // first numeric argument per call
  std::vector<int32_t> rect;          // of GetAreaWB
  // Counted from 1, so 2 lets the first call through; -1 matches no call.
  int throwAt = -1;                   // call number that throws
  enum { kCuda, kKzv, kBadAlloc, kInt } throwKind = kCuda;
  std::promise<void>* hold = nullptr;  // the first Convert waits on it
  std::atomic<bool> holding{false};
  pid_t madeOn = 0, deletedOn = 0;
};

struct FakeFc : CCudaFc {
  explicit FakeFc(Shared& s) : s_(s) { s_.madeOn = ::gettid(); }
  ~FakeFc() override { s_.deletedOn = ::gettid(); }
  void Call(int kind, uint32_t param) {
    s_.calls.push_back(kind);
    s_.params.push_back(param);
    // The call is recorded before the throw, so a failing call is counted too. Testing for
    // equality makes exactly one call throw; a later failed reply must therefore come from the
    // worker's own flag.
    if (int(s_.calls.size()) == s_.throwAt) {
      switch (s_.throwKind) {
        case Shared::kCuda: throw CudaRuntimeException(221, "cuda runtime error!", 2, "fake", 1);
        case Shared::kKzv: throw kzvException(5, "other", 0, "fake", 1);
        case Shared::kBadAlloc: throw std::bad_alloc();
        case Shared::kInt: throw 7;
      }
    }
  }
  void SetLutYRGB(const void*, uint32_t n) override { Call(1, n); }
  void SetEnhCoefH(const void*, uint32_t n) override { Call(2, n); }
  void SetEnhCoefV(const void*, uint32_t n) override { Call(3, n); }
  void SetLutU(const void*, uint32_t n) override { Call(4, n); }
  void SetLutV(const void*, uint32_t n) override { Call(5, n); }
  void SetFpn(const void*, uint32_t w, uint32_t h) override {
    Call(6, w);
    // A kind 6 call adds two entries to params, so from there on params and calls no longer share
    // indexes.
    s_.params.push_back(h);
  }
  void UploadFrame(const void*, uint32_t n) override { Call(7, n); }
  void Convert(void*, uint32_t n) override {
    if (s_.hold) {
      // Raised before the wait, so a test that sees it knows the worker is inside Convert. The
      // pointer is cleared afterwards because get_future may be called only once per promise.
      s_.holding = true;
      s_.hold->get_future().wait();
      s_.hold = nullptr;
    }
    Call(8, n);
  }
  void GetBayer1(void*, uint32_t n) override { Call(9, n); }
  void GetBayer2(void*, uint32_t n) override { Call(10, n); }
  void SetDefects(const uint32_t*, uint32_t n) override { Call(11, n); }
  void GetFrameWB(float* r, float* g, float* b) override {
    Call(12, 0);
    *r = 1.5f, *g = 1.0f, *b = 0.5f;
  }
  void GetFrameWB2(float* r, float* g, float* b) override {
    Call(13, 0);
    *r = 2.0f, *g = 1.0f, *b = 0.25f;
  }
  void GetAreaWB(int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b) override {
    Call(14, 0);
    s_.rect = {x, y, w, h};
    *r = 3.0f, *g = 1.0f, *b = 0.75f;
  }
  Shared& s_;
};

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures the fixture, so TearDown has to replace it before the fixture goes away.
    zen::gpu::SetConverterMaker([this](const CudaProxySpec&) -> std::unique_ptr<CCudaFc> {
      if (makeThrows == 1) throw kzvException(9999, "no device", 0, "fake", 1);
      if (makeThrows == 2) throw std::runtime_error("odd");
      return std::make_unique<FakeFc>(shared);
    });
  }
  void TearDown() override { zen::gpu::SetConverterMaker({}); }
  // Returns the proxy even when its start failed; the test looks at GetStatus itself.
  std::unique_ptr<CCudaProxy> Started() {
    auto p = std::make_unique<CCudaQxJ7Proxy>(CudaProxySpec{});
    p->Start();
    return p;
  }
  static int Send(CCudaProxy& p, int kind, uint32_t size = 0) {
    GpuRequest r;
    r.kind = kind;
    r.size = size;
    return p.Request(r);
  }
  Shared shared;
  int makeThrows = 0;
};

TEST(MessageQueueTest, KeysThenArrivalOrder) {
  CCudaProxyMqueue q;
  auto push = [&](int kind, int key, bool urgent) {
    CCudaProxyMsg m;
    m.kind = kind;
    q.Push(m, key, false, urgent);
  };
  push(1, 5, false);
  push(2, 5, false);
  push(3, 5, true);
  push(4, 2, false);
  push(5, 5, false);
  EXPECT_EQ(q.FindFirst()->second.kind, 4);
  std::vector<int> order;
  CCudaProxyMsg m;
  while (q.Pop(m)) order.push_back(m.kind);
  // Message 4 leads with the lowest key, 2. Among those with key 5, the urgent 3 overtakes 1 and
  // 2, which arrived earlier, and the rest keep their order of arrival.
  EXPECT_EQ(order, (std::vector<int>{4, 3, 1, 2, 5}));
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(q.Pop(m));
}

TEST(WaitObjectsTest, SixtyFourHandlesAndWaits) {
  CWaitObjects w;
  EXPECT_EQ(w.WaitAny(0), uint32_t(-1));
  std::vector<std::unique_ptr<Event>> events;
  for (int i = 0; i < 64; ++i) {
    events.push_back(std::make_unique<Event>(false));
    w.Add(events.back().get());
  }
  Event extra(false);
  // The set holds 64 handles. The refused 65th leaves it usable, as the waits below show.
  EXPECT_THROW(w.Add(&extra), CWaitObjects::overflow);
  EXPECT_EQ(w.WaitAny(0), Event::kWaitTimeout);
  events[37]->Set();
  // The result is the position in order of adding. The infinite wait returns because the event is
  // already set.
  EXPECT_EQ(w.WaitAny(Event::kInfinite), 37u);
  // Auto-reset: the wait cleared it.
  EXPECT_EQ(w.WaitAny(0), Event::kWaitTimeout);
  // True selects manual reset: both waits succeed on a single Set, and only Reset ends that.
  Event manual(true);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), 0u);
  EXPECT_EQ(manual.Wait(0), 0u);
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), Event::kWaitTimeout);
}

TEST_F(Worker, RepliesInRequestOrderWithTheirValues) {
  auto p = Started();
  ASSERT_EQ(p->GetStatus(), 2);
  // Each size differs from its kind, so kind 1 must show up later as parameter 101 and a mix-up of
  // the two would be noticed.
  for (int kind = 1; kind <= 11; ++kind) EXPECT_EQ(Send(*p, kind, uint32_t(100 + kind)), 0) << kind;
  float g[3] = {};
  GpuRequest wb;
  wb.kind = 13;
  wb.gains = g;
  EXPECT_EQ(p->Request(wb), 0);
  // 2.0 and 0.25 come from GetFrameWB2; a request routed to GetFrameWB would leave 1.5 and 0.5.
  EXPECT_EQ(g[0], 2.0f);
  EXPECT_EQ(g[2], 0.25f);
  GpuRequest area;
  area.kind = 14;
  area.param[0] = -3, area.param[1] = 4, area.param[2] = 50, area.param[3] = 60;
  area.gains = g;
  EXPECT_EQ(p->Request(area), 0);
  EXPECT_EQ(g[0], 3.0f);
  GpuRequest fpn;
  fpn.kind = 6;
  fpn.param[0] = 1280, fpn.param[1] = 1024;
  EXPECT_EQ(p->Request(fpn), 0);
  // The proxy is ended before the records are read, so the worker no longer writes to them.
  p.reset();
  const std::vector<int> kinds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 6};
  EXPECT_EQ(shared.calls, kinds);
  EXPECT_EQ(shared.params[0], 101u);
  EXPECT_EQ(shared.rect, (std::vector<int32_t>{-3, 4, 50, 60}));
  // The FPN parameter: width in the low half, height in the high half; the
  // worker passes the whole word and the word shifted right by 16.
  EXPECT_EQ(shared.params[shared.params.size() - 2], 1280u | (1024u << 16));
  EXPECT_EQ(shared.params.back(), 1024u);
}

TEST_F(Worker, FailuresStick) {
  struct Case {
    int kind;  // Shared::throwKind
  } cases[] = {{Shared::kCuda}, {Shared::kKzv}, {Shared::kBadAlloc}, {Shared::kInt}};
  // Each round builds a new proxy, and its first request succeeds although the previous round
  // ended in failure: the flag belongs to one proxy.
  for (const Case& c : cases) {
    shared.calls.clear();
    shared.throwAt = 2;
    // The enum has no name, so decltype is the way to cast back to it.
    shared.throwKind = decltype(shared.throwKind)(c.kind);
    auto p = Started();
    EXPECT_EQ(Send(*p, 7), 0) << c.kind;
    EXPECT_EQ(Send(*p, 7), 1) << c.kind;
    EXPECT_EQ(Send(*p, 7), 1) << c.kind;  // served, but the flag stays
    p.reset();
    // Three recorded calls prove that the worker outlived the throw, even that of a plain int.
    EXPECT_EQ(shared.calls.size(), 3u);
  }
}

TEST_F(Worker, ConverterCreationFailureEndsStart) {
  // A kzvException carrying 9999 and an unrelated std::runtime_error must both end in status 9999.
  for (int how : {1, 2}) {
    makeThrows = how;
    auto p = Started();
    EXPECT_EQ(p->GetStatus(), 9999) << how;
    // No worker to answer: the request fails at once.
    EXPECT_EQ(Send(*p, 7), 1);
  }
  // A proxy destroyed before Start ends cleanly.
  makeThrows = 0;
  { CCudaVq4Proxy never(CudaProxySpec{}); }
}

TEST_F(Worker, CallerBlocksUntilTheReplyAndQuitDeletesOnTheWorker) {
  std::promise<void> release;
  // Set before the worker starts, so its first Convert is certain to find the promise.
  shared.hold = &release;
  auto p = Started();
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    EXPECT_EQ(Send(*p, 8, 12), 0);
    returned = true;
  });
  while (!shared.holding) std::this_thread::yield();
  // Not a matter of timing: the worker is known to be held inside Convert, so no reply can have
  // been sent.
  EXPECT_FALSE(returned.load());
  // Has to come before the join, since the caller thread cannot finish until Convert is released.
  release.set_value();
  caller.join();
  EXPECT_TRUE(returned.load());
  const pid_t worker = shared.madeOn;
  EXPECT_NE(worker, ::gettid());
  p.reset();
  // The converter must be destroyed on the thread that made it, though reset is called from the
  // test's thread.
  EXPECT_EQ(shared.deletedOn, worker);
}

}  // namespace
