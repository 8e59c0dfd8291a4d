// Cine recordings in a video window (source type 8), through a library of
// six C calls bound by name at run time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zen/cine/phfile.h"
#include "zen/video/frame_source.h"
#include "zen/video/locate.h"

namespace zen::video {

// The library's entry points the window calls.
struct PhantomApi {
  PhNewCineFromFileFn PhNewCineFromFile = nullptr;
  PhDestroyCineFn PhDestroyCine = nullptr;
  PhGetCineSaveRangeFn PhGetCineSaveRange = nullptr;
  PhGetCineBMIHFn PhGetCineBMIH = nullptr;
  PhGetCineInfoFn PhGetCineInfo = nullptr;
  PhReadCineImageFn PhReadCineImage = nullptr;
  // Optional: the reason of the last failure, where the library tells it.
  ZenCineLastErrorFn ZenCineLastError = nullptr;
};

// What the user is told when the library is not there.
inline constexpr const char* kPhantomMissingText =
    "Unable to load Vision Research Libraries.\n\rCheck Vision Research Software is installed.";
// The library found through the program's run path.
inline constexpr const char* kPhantomLibraryName = "libzen_cine.so";

class PhantomBinding {
 public:
  PhantomBinding() = default;
  ~PhantomBinding();
  PhantomBinding(const PhantomBinding&) = delete;
  PhantomBinding& operator=(const PhantomBinding&) = delete;
  bool loaded() const { return handle_ != nullptr; }
  const PhantomApi& api() const { return api_; }
  // Why the last binding failed.
  const std::string& error() const { return error_; }

 private:
  friend bool BindPhantomLibrary(PhantomBinding& binding, const std::string& name);
  void* handle_ = nullptr;
  PhantomApi api_;
  std::string error_;
};

// Loads the library by name and looks up the six entry points; does nothing
// when already bound. A library lacking one of them is unloaded again and
// counts as not loaded ("Bad DLL Load"). Every failed call tries afresh.
bool BindPhantomLibrary(PhantomBinding& binding, const std::string& name);
// The program's binding, kept for the life of the process.
PhantomBinding& ProcessPhantomBinding();

class CineSource : public FrameSource {
 public:
  // Hands the table of entry points to the loader, or null with the reason.
  using Binder = std::function<const PhantomApi*(std::string* error)>;
  // The process binding of kPhantomLibraryName.
  static Binder ProcessBinder();

  explicit CineSource(Binder binder = ProcessBinder(), LocateFn locate = {});
  ~CineSource() override;
  OpenResult open(VideoState& state) override;
  bool readFrame(int n, cv::Mat& out, std::string* error) override;
  std::string failureHeadline() const override { return headline_; }

  bool colour() const { return colour_; }
  int bitCount() const { return bitCount_; }
  int significantBits() const { return significantBits_; }

 private:
  void close();
  Binder binder_;
  LocateFn locate_;
  const PhantomApi* api_ = nullptr;
  CINEHANDLE handle_ = nullptr;
  bool colour_ = false;
  int bitCount_ = 0;
  int width_ = 0, height_ = 0;
  int significantBits_ = 8;
  std::vector<uint8_t> buffer_;
  std::string headline_;
};

}  // namespace zen::video
