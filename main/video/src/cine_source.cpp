/*
 * Reads Phantom cine files through a library loaded at run time and turns its raw frames into
 * 8-bit three-channel pictures. A binder hands open() a table of entry points; open() creates the
 * cine handle, checks range and image header, and fills both the VideoState and the members that
 * readFrame() depends on. readFrame() fetches one frame into a buffer sized by open() and converts
 * it from there. Without an open handle it only reports an error, and close() may be repeated
 * freely.
 */
#include "zen/video/cine_source.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "zen/base/byteorder.h"
#include "zen/imaging/routines.h"

namespace zen::video {

PhantomBinding::~PhantomBinding() {
  if (handle_) dlclose(handle_);
}

namespace {

// dlopen by bare name searches the run path of the object that calls it; a
// sanitizer's interceptor can stand in between, so the program's own search
// list is tried as well.
void* OpenLibrary(const std::string& name, std::string* error) {
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h) return h;
  // dlerror() must be read before another dl call replaces its text. This first reason is the one
  // kept, whatever the search below runs into.
  const char* why = dlerror();
  *error = why ? why : name;
  // dlopen takes a name with a slash as a path and searches nowhere, so the search list has
  // nothing to add.
  if (name.find('/') != std::string::npos) return nullptr;
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return nullptr;
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    // The reply varies in length. Storage in 64-bit words gives Dl_serinfo its alignment, and the
    // extra word covers the remainder of the division: 100 bytes become 13 words, or 104 bytes.
    // The size and count from the first query must be copied in before the second query fills the
    // rest.
    std::vector<uint64_t> storage(size.dls_size / sizeof(uint64_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt && !h; ++i) {
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + name;
        h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      }
    }
  }
  // Gives back only the reference taken on the program itself; a library found above holds its
  // own.
  dlclose(self);
  return h;
}

}  // namespace

// Succeeds at once when b already holds a library, whatever name is passed. After a failure b has
// no handle, so a later call tries the load again.
bool BindPhantomLibrary(PhantomBinding& b, const std::string& name) {
  if (b.handle_) return true;
  b.api_ = {};
  std::string why;
  void* h = OpenLibrary(name, &why);
  if (!h) {
    b.error_ = std::string(kPhantomMissingText) + "\n" + why;
    return false;
  }
  // Entry points are gathered in a local table and reach b only when the required ones are all
  // there, so b never offers a half-filled table. The lambda collects the missing names so that
  // one message can list them together.
  PhantomApi a;
  std::string missing;
  auto bind = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, symbol));
    if (!fn) missing += (missing.empty() ? "" : ", ") + std::string(symbol);
  };
  bind(a.PhNewCineFromFile, "PhNewCineFromFile");
  bind(a.PhDestroyCine, "PhDestroyCine");
  bind(a.PhGetCineSaveRange, "PhGetCineSaveRange");
  bind(a.PhGetCineBMIH, "PhGetCineBMIH");
  bind(a.PhGetCineInfo, "PhGetCineInfo");
  bind(a.PhReadCineImage, "PhReadCineImage");
  // Optional: its absence is not counted as missing, and Reason() tests the pointer before use.
  a.ZenCineLastError = reinterpret_cast<ZenCineLastErrorFn>(dlsym(h, "ZenCineLastError"));
  if (!missing.empty()) {
    dlclose(h);
    b.error_ = std::string(kPhantomMissingText) + "\nBad DLL Load: " + name + " lacks " + missing;
    return false;
  }
  b.handle_ = h;
  b.api_ = a;
  b.error_.clear();
  return true;
}

// One binding for the whole process, created on first use, so sources using ProcessBinder() share
// a single loaded library.
PhantomBinding& ProcessPhantomBinding() {
  static PhantomBinding binding;
  return binding;
}

CineSource::Binder CineSource::ProcessBinder() {
  return [](std::string* error) -> const PhantomApi* {
    PhantomBinding& b = ProcessPhantomBinding();
    if (BindPhantomLibrary(b, kPhantomLibraryName)) return &b.api();
    if (error) *error = b.error();
    return nullptr;
  };
}

CineSource::CineSource(Binder binder, LocateFn locate) : binder_(std::move(binder)), locate_(std::move(locate)) {}

CineSource::~CineSource() { close(); }

// The handle is cleared after it is destroyed, so a second call, or the destructor after an
// explicit close, does nothing.
void CineSource::close() {
  if (handle_ && api_) api_->PhDestroyCine(handle_);
  handle_ = nullptr;
}

namespace {

std::string CallFailed(const char* what, int code) {
  return std::string(what) + ": " + PhCineErrorText(code) + " (" + std::to_string(code) + ")";
}

// The library's reason for the last failure, else what the code means.
std::string Reason(const PhantomApi& api, int code) {
  if (api.ZenCineLastError) {
    char text[512];
    if (api.ZenCineLastError(text, sizeof text) > 0) return text;
  }
  return PhCineErrorText(code);
}

}  // namespace

OpenResult CineSource::open(VideoState& s) {
  // Must come before api_ is replaced below: the old handle has to be destroyed through the table
  // that created it.
  close();
  headline_.clear();
  std::string why;
  if (!LocateMissingFile(s, locate_, "Cannot find associated CIN File....", "Phantom Cine File|*.CIN; *.CINE", &why))
    return {false, why};
  api_ = binder_ ? binder_(&why) : nullptr;
  if (!api_) return {false, why.empty() ? std::string(kPhantomMissingText) : why};
  // These two are set even if a later step fails. The rate is provisional and is overwritten once
  // the cine has been read.
  s.sourceType = kSourceCine;
  s.frameRate = 1000;
  CINEHANDLE h = nullptr;
  if (int r = api_->PhNewCineFromFile(s.fileName.c_str(), &h); r != 0 || !h) {
    // Success without a handle is still a failure and is given the code -8.
    const int code = r ? r : -8;
    // A sound file of a kind not read is reported as such, not as corrupt.
    if (code == -3) {
      headline_ = Reason(*api_, code);
      return {false, "FAILED to Create From File"};
    }
    return {false, "FAILED to Create From File\n" + Reason(*api_, code)};
  }
  // Stored before any further check, so that fail() can release the cine through close().
  handle_ = h;
  auto fail = [&](const std::string& text) {
    close();
    return OpenResult{false, text};
  };
  int32_t first = 0, last = 0;
  if (int r = api_->PhGetCineSaveRange(h, &first, &last); r != 0) return fail(CallFailed("save range", r));
  // The range may come reversed; the window shows it in rising order.
  const int64_t lo = std::min(first, last), hi = std::max(first, last);
  // The count is taken in 64 bits because a range over all int32 values would overflow. A range of
  // 5 to -10 gives lo = -10, hi = 5 and 16 frames.
  if (hi - lo + 1 > INT32_MAX) return fail("save range " + std::to_string(first) + ".." + std::to_string(last));
  std::vector<uint8_t> block(2048, 0);
  if (int r = api_->PhGetCineBMIH(h, block.data(), block.size()); r != 0) return fail(CallFailed("image header", r));
  uint32_t rate = 0, colour = 0, wide = 0;
  if (int r = api_->PhGetCineInfo(h, 1, &rate); r != 0) return fail(CallFailed("frame rate", r));
  if (int r = api_->PhGetCineInfo(h, 14, &colour); r != 0) return fail(CallFailed("colour", r));
  if (int r = api_->PhGetCineInfo(h, 13, &wide); r != 0) return fail(CallFailed("bit depth", r));
  const int64_t w = static_cast<int32_t>(load_le32(&block[4])), hgt = static_cast<int32_t>(load_le32(&block[8]));
  const int bitCount = load_le16(&block[14]);
  const uint32_t levels = load_le32(&block[36]);
  // The product is limited as well as the sides: 10000 x 10000 just passes, 65535 x 65535 does
  // not.
  if (w < 1 || hgt < 1 || w > 65535 || hgt > 65535 || w * hgt > 100'000'000)
    return fail("image size " + std::to_string(w) + " x " + std::to_string(hgt));
  colour_ = colour == 1;
  // Colour has three samples per pixel: 48 bits give 16 each. The remainder test is needed because
  // 25 / 3 also yields 8. The sample size must also agree with the separately queried depth flag.
  const int sampleBits = bitCount / (colour_ ? 3 : 1);
  if (bitCount % (colour_ ? 3 : 1) != 0 || (sampleBits != 8 && sampleBits != 16) || (sampleBits == 16) != (wide == 1))
    return fail(std::to_string(bitCount) + " bits per pixel for a " + (colour_ ? "colour" : "grey") + " cine with " +
                (wide == 1 ? "16" : "8") + "-bit samples");
  bitCount_ = bitCount;
  // A level count of 2^b (b from 9 to 16) says how many bits are significant;
  // anything else in 16-bit samples is taken as 16.
  significantBits_ = 8;
  if (wide == 1) {
    significantBits_ = 16;
    for (int b = 9; b <= 16; ++b)
      if (levels == (1u << b)) significantBits_ = b;
  }
  // Rows are counted without padding: 1280 x 800 at 16 bits takes 2,048,000 bytes. The limits
  // above cap this at 600,000,000, so the int32 cast in readFrame() cannot overflow.
  buffer_.assign(static_cast<size_t>(w * hgt * bitCount / 8), 0);

  s.frameCount = static_cast<int32_t>(hi - lo + 1);
  s.currentFrame = s.firstFrame = s.markIn = s.batchFirst = static_cast<int32_t>(lo);
  s.lastFrame = s.markOut = s.batchLast = static_cast<int32_t>(hi);
  s.frameRate = rate > uint32_t(INT32_MAX) ? -1 : static_cast<int32_t>(rate);
  width_ = s.width = static_cast<int32_t>(w);
  height_ = s.height = static_cast<int32_t>(hgt);
  s.frameOffset = 0;
  s.camera[kImagerMake] = "Vision Research";
  s.camera[kImagerModel] = "Phantom";
  s.tzero = 0;
  return {true, {}};
}

// n is the cine's own frame number, from firstFrame to lastFrame, which may be negative; it is not
// an index from zero.
bool CineSource::readFrame(int n, cv::Mat& out, std::string* error) {
  if (!handle_) {
    if (error) *error = "no cine open";
    return false;
  }
  if (int r = api_->PhReadCineImage(handle_, n, buffer_.data(), buffer_.size()); r != 0) {
    if (error) *error = "frame " + std::to_string(n) + ": " + Reason(*api_, r);
    return false;
  }
  if (out.rows != height_ || out.cols != width_ || out.type() != CV_8UC3) out.create(height_, width_, CV_8UC3);
  zen::RawFrameToBitmap(out, buffer_, static_cast<int32_t>(buffer_.size() - 1), significantBits_, colour_ ? 1 : 0);
  return true;
}

}  // namespace zen::video
