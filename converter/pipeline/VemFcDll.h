// Bindings of the conversion libraries the class 2 and class 3 converters
// hand their development to: the library file found next to the converter's
// own module (or by bare name), its entry points resolved by name into a
// table, the library's context and handle, and the interface log of the
// converter that embeds the binding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "krd.h"
#include "rwk.h"

// The one export of the library that the library itself never exports; the
// KRD table keeps a slot for it so that its order stays the published one.
typedef int32_t (*sdp_cs_fn)(void);

class VemFcDll {
 public:
  VemFcDll();
  virtual void Bind() = 0;
  virtual void Clear() = 0;
  virtual ~VemFcDll();
  VemFcDll(const VemFcDll&) = delete;
  VemFcDll& operator=(const VemFcDll&) = delete;

  // Loads fileName from the folder of the registered converter module, else
  // by bare name; the module is kept. True when it loaded.
  bool Load(const char* fileName);
  // Unloads the module; always true.
  bool Free();
  // Writes one line to the interface log and flushes it.
  void Log(const char* text);
  void Logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Opens the interface log `name`, truncating it, when logging is switched
  // on: in the folder ZENTARO_IF_LOG_DIR names, or with inCurrentFolder in
  // the process's current folder (still only when the variable names an
  // existing folder). Otherwise every log write is dropped.
  void OpenLog(const char* name, bool inCurrentFolder = false);
  void CloseLog();
  bool IsLogging() const { return logFile != nullptr; }

  // Gain-ratio conversions through the library (16.16 at its boundary).
  virtual bool __rgb2rbgain(double r, double g, double b, double& rg, double& bg) = 0;
  virtual bool __rb2rgbgain(double rg, double bg, double& r, double& g, double& b) = 0;

  // The file a bare-name or folder load tried last, and the loaded module.
  const std::string& LastLoadPath() const { return lastPath; }
  void* Module() const { return module; }

  // The folder of the registered converter module, empty when none.
  static std::string RegisteredFolder();
  // dlopen of folder/fileName or the bare name, with the load trace.
  static void* LoadModule(const char* fileName, std::string* tried = nullptr);
  // dlopen of a bare name through this module's own search path.
  static void* OpenByName(const char* fileName);
  // A fresh device list 1..9, -1 (ten int32), owned by the caller.
  static int32_t* MakeDeviceList();

  int32_t context = 0;
  int32_t handle = 0;
  // The camera key the binding opened (0 before the open).
  int32_t key = 0;

 protected:
  void* module = nullptr;
  std::FILE* logFile = nullptr;
  char line[512] = {};
  std::string lastPath;
};

class KRDLibDll : public VemFcDll {
 public:
  // Entry points in the order the binding resolves them.
#define KRDLIB_ENTRIES(X)                                                                          \
  X(krd_init) X(krd_term) X(sdp_open) X(sdp_close) X(sdp_sd2dib) X(sdp_get_frame_wb)              \
  X(sdp_get_area_wb) X(sdp_get_ydata) X(sdp_get_width) X(sdp_get_height) X(sdp_set_fsize)          \
  X(sdp_rb2rgbgain) X(sdp_get_rgbgain) X(sdp_set_rgbgain) X(sdp_get_enh) X(sdp_set_enh)            \
  X(sdp_get_chroma) X(sdp_set_chroma) X(sdp_get_hue) X(sdp_set_hue) X(sdp_get_gain) X(sdp_set_gain) \
  X(sdp_get_brightness) X(sdp_set_brightness) X(sdp_get_contrast) X(sdp_set_contrast)              \
  X(sdp_get_colorf) X(sdp_set_colorf) X(sdp_get_filter_ptn) X(sdp_set_filter_ptn) X(sdp_get_lpf)   \
  X(sdp_set_lpf) X(sdp_get_gamma) X(sdp_set_gamma) X(sdp_get_knee) X(sdp_set_knee)                 \
  X(sdp_get_brect_x) X(sdp_get_brect_y) X(sdp_get_brect_w) X(sdp_get_brect_h) X(sdp_set_brect)     \
  X(sdp_get_btype) X(sdp_set_btype) X(sdp_rgb2rbgain) X(sdp_cs) X(sdp_set_defect)                  \
  X(sdp_get_defect) X(sdp_set_dsp_param) X(sdp_get_rgbmatrix) X(sdp_set_rgbmatrix)                 \
  X(sdp_get_rgbmatdat) X(sdp_set_rgbmatdat) X(sdp_get_awblimit) X(sdp_set_awblimit)                \
  X(sdp_get_frame_wb2) X(sdp_get_dres) X(sdp_set_dres) X(sdp_set_lut) X(sdp_get_lut)               \
  X(sdp_get_depth) X(sdp_set_depth) X(sdp_get_custom_dmin) X(sdp_get_custom_dmax)                 \
  X(sdp_get_custom_gamma) X(sdp_set_custom_lut) X(sdp_sd2rgb)
  struct Table {
#define KRDLIB_FIELD(n) n##_fn n = nullptr;
    KRDLIB_ENTRIES(KRDLIB_FIELD)
#undef KRDLIB_FIELD
  };
  static constexpr int kEntries = 66;

  void Bind() override;
  void Clear() override;
  // Number of non-null entries.
  int BoundCount() const;

  bool __rgb2rbgain(double r, double g, double b, double& rg, double& bg) override;
  bool __rb2rgbgain(double rg, double bg, double& r, double& g, double& b) override;

  bool HasDepth() const { return t.sdp_get_depth && t.sdp_set_depth; }
  bool HasCustomLut() const {
    return t.sdp_get_custom_dmin && t.sdp_get_custom_dmax && t.sdp_get_custom_gamma && t.sdp_set_custom_lut;
  }
  bool HasSd2Rgb() const { return t.sdp_sd2rgb != nullptr; }
  bool SetCustomLutLib(int16_t upper, int16_t lower, int16_t gamma);
  bool GetCustomLutLib(int16_t& upper, int16_t& lower, int16_t& gamma) const;
  bool GetCustomMin(int16_t& v) const;
  bool GetCustomMax(int16_t& v) const;
  bool GetCustomGamma(int16_t& v) const;
  void SetBtype(int type) { t.sdp_set_btype(handle, type); }
  void SetBtypeDib() { t.sdp_set_btype(handle, 2); }

  Table t;
  krd_bitmapinfoheader outHeader{};
};

class RWKLibDll : public VemFcDll {
 public:
#define RWKLIB_ENTRIES(X)                                                                          \
  X(rwk_init) X(rwk_term) X(rwk_open) X(rwk_close) X(rwk_get_fpn) X(rwk_set_fpn) X(rwk_get_fpn2)   \
  X(rwk_set_fpn2) X(rwk_rd2dib) X(rwk_get_ydata) X(rwk_get_lut) X(rwk_get_frame_wb)                \
  X(rwk_get_area_wb) X(rwk_get_width) X(rwk_get_height) X(rwk_set_fsize) X(rwk_rb2rgbgain)         \
  X(rwk_get_rgbgain) X(rwk_set_rgbgain) X(rwk_get_enh) X(rwk_set_enh) X(rwk_get_chroma)            \
  X(rwk_set_chroma) X(rwk_get_hue) X(rwk_set_hue) X(rwk_get_gain) X(rwk_set_gain)                  \
  X(rwk_get_brightness) X(rwk_set_brightness) X(rwk_get_contrast) X(rwk_set_contrast)              \
  X(rwk_get_colorf) X(rwk_set_colorf) X(rwk_get_lpf) X(rwk_set_lpf) X(rwk_get_gamma)               \
  X(rwk_set_gamma) X(rwk_get_knee) X(rwk_set_knee) X(rwk_get_brect_x) X(rwk_get_brect_y)           \
  X(rwk_get_brect_w) X(rwk_get_brect_h) X(rwk_set_brect) X(rwk_get_btype) X(rwk_set_btype)         \
  X(rwk_rgb2rbgain) X(krd_cs) X(rwk_set_defect) X(rwk_get_defect) X(rwk_get_rgbmatrix)             \
  X(rwk_set_rgbmatrix) X(rwk_get_alignment) X(rwk_set_alignment) X(rwk_get_awblimit)               \
  X(rwk_set_awblimit) X(rwk_get_frame_wb2)
  struct Table {
#define RWKLIB_FIELD(n) n##_fn n = nullptr;
    RWKLIB_ENTRIES(RWKLIB_FIELD)
#undef RWKLIB_FIELD
  };
  static constexpr int kEntries = 57;

  ~RWKLibDll() override;
  void Bind() override;
  void Clear() override;
  int BoundCount() const;
  // Loads the KRDlib module whose krd_cs the RWK library's init receives.
  bool LoadKrd(const char* fileName);
  void FreeKrd();

  bool __rgb2rbgain(double r, double g, double b, double& rg, double& bg) override;
  bool __rb2rgbgain(double rg, double bg, double& r, double& g, double& b) override;

  Table t;
  krd_bitmapinfoheader outHeader{};
  void* krdModule = nullptr;
};
