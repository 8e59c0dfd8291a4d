/*
 * Loads the external conversion libraries at run time and gives the converters typed access to
 * them. LoadModule looks in the registered folder or, when there is none, along the loader's
 * search path. Bind then looks up the entries by name and puts them into a table, where a missing
 * one stays null. The wrappers convert between doubles and the libraries' 16.16 fixed point and
 * write to an optional log. The order is Load, Bind, calls, Free; after another Load the table
 * must be bound again.
 */
#include "pipeline/VemFcDll.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kzvLib/Utility/WinRegs.h"
#include "TraceFormat.h"

namespace {
constexpr const char* kServerKey = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32";

bool IsFolder(const char* path) {
  struct stat st {};
  return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// 1.5 becomes 98304. Extra digits are cut towards zero, and v must lie within the range of a
// signed 16-bit whole part.
inline int32_t Fix16(double v) { return int32_t(v * 65536.0); }
}  // namespace

VemFcDll::VemFcDll() = default;

VemFcDll::~VemFcDll() {
  Free();
  CloseLog();
}

// Returns the folder of the registered library without its final slash. An absent key, an
// exception or a value without a slash gives an empty string, on which LoadModule falls back to
// OpenByName.
std::string VemFcDll::RegisteredFolder() {
  std::string path;
  try {
    CRreg key(kServerKey, zen::HKEY_CLASSES_ROOT);
    if (key.QueryString("", path) != 0) path.clear();
  } catch (...) {
    path.clear();
  }
  // The value may hold its terminating NUL.
  if (const size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

void* VemFcDll::OpenByName(const char* fileName) {
  // The search the calling module's own dlopen would make (LD_LIBRARY_PATH,
  // its RUNPATH, the system folders), done here so that it stays this
  // module's even when a preloaded library intercepts dlopen.
  Dl_info info{};
  void* self = nullptr;
  // RTLD_NOLOAD only returns a handle to the module already in memory, but it still counts as a
  // reference, which the dlclose below gives back. If that fails the main program's handle is
  // used.
  if (::dladdr(reinterpret_cast<void*>(&VemFcDll::OpenByName), &info) && info.dli_fname)
    self = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!self) self = ::dlopen(nullptr, RTLD_NOW);
  void* m = nullptr;
  Dl_serinfo size{};
  // The first query tells how large the list is. Its size and count must be copied into the buffer
  // before the second query fills in the folders.
  if (self && ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> buf(size.dls_size);
    auto* info2 = reinterpret_cast<Dl_serinfo*>(buf.data());
    info2->dls_size = size.dls_size;
    info2->dls_cnt = size.dls_cnt;
    if (::dlinfo(self, RTLD_DI_SERINFO, info2) == 0) {
      // The search ends at the first folder from which the library really opens; a file that
      // exists but can't be loaded does not stop it.
      for (unsigned i = 0; i < info2->dls_cnt && !m; ++i) {
        const std::string dir = info2->dls_serpath[i].dls_name ? info2->dls_serpath[i].dls_name : "";
        if (dir.empty()) continue;
        const std::string path = dir + "/" + fileName;
        if (::access(path.c_str(), F_OK) == 0) m = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      }
    }
  }
  if (self) ::dlclose(self);
  // Leaves the search to the loader when no listed folder had a usable file.
  if (!m) m = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  return m;
}

// The name goes to tried before the attempt, so a caller can report it after a failure. When a
// folder is registered the library is expected there, and the search path is not tried.
void* VemFcDll::LoadModule(const char* fileName, std::string* tried) {
  const std::string folder = RegisteredFolder();
  const std::string file = folder.empty() ? std::string(fileName) : folder + "/" + fileName;
  if (tried) *tried = file;
  void* m = folder.empty() ? OpenByName(fileName) : ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m) {
    fctrace::Tracef("  Load %s %s library\n", "Success", file.c_str());
  } else {
    // dlerror has to be read before another dl call, and reading it clears it.
    const char* err = ::dlerror();
    char msg[400];
    std::snprintf(msg, sizeof msg, "  Load %s %s library (%s)\n", "Failed", file.c_str(), err ? err : "");
    zen::Trace(msg);
  }
  return m;
}

// The former module is closed even if the new one then fails to load. Entries bound from it must
// not be called any more.
bool VemFcDll::Load(const char* fileName) {
  if (module) Free();
  module = LoadModule(fileName, &lastPath);
  return module != nullptr;
}

bool VemFcDll::Free() {
  if (module) ::dlclose(module);
  module = nullptr;
  return true;
}

// The list is 1 to 9 closed by -1. The caller owns it and must release it with delete[].
int32_t* VemFcDll::MakeDeviceList() {
  int32_t* list = new int32_t[10];
  for (int i = 0; i < 9; ++i) list[i] = i + 1;
  list[9] = -1;
  return list;
}

// The environment variable acts as the switch: unless it names an existing folder there is no log,
// not even in the current folder. An older log of the same name is overwritten.
void VemFcDll::OpenLog(const char* name, bool inCurrentFolder) {
  CloseLog();
  const char* dir = std::getenv("ZENTARO_IF_LOG_DIR");
  if (!IsFolder(dir)) return;
  const std::string path = inCurrentFolder ? std::string(name) : std::string(dir) + "/" + name;
  logFile = std::fopen(path.c_str(), "w");
}

void VemFcDll::CloseLog() {
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

void VemFcDll::Log(const char* text) {
  if (!logFile) return;
  std::fputs(text, logFile);
  // Flushed after each text, so the last entries are on disk even if a library call brings the
  // process down.
  std::fflush(logFile);
}

void VemFcDll::Logf(const char* fmt, ...) {
  if (!logFile) return;
  va_list ap;
  va_start(ap, fmt);
  // Longer texts are cut to the buffer, which is shared by all calls on this object.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  Log(line);
}

// ---- KRDlib ------------------------------------------------------------------

void KRDLibDll::Clear() { t = Table{}; }

void KRDLibDll::Bind() {
  Clear();
  if (!module) return;
// Expands once per entry of the list, so an entry's name there must match both the exported symbol
// and the prefix of its function type.
#define KRDLIB_BIND(n) t.n = reinterpret_cast<n##_fn>(::dlsym(module, #n));
  KRDLIB_ENTRIES(KRDLIB_BIND)
#undef KRDLIB_BIND
}

int KRDLibDll::BoundCount() const {
  int n = 0;
#define KRDLIB_COUNT(e) n += t.e != nullptr;
  KRDLIB_ENTRIES(KRDLIB_COUNT)
#undef KRDLIB_COUNT
  return n;
}

// The ratios come back in slots 0 and 2 of out. Without the entry the result is false and both
// ratios are 0.
bool KRDLibDll::__rgb2rbgain(double r, double g, double b, double& rg, double& bg) {
  const int32_t in[3] = {Fix16(r), Fix16(g), Fix16(b)};
  int32_t out[3] = {0, 0, 0};
  const int32_t res = t.sdp_rgb2rbgain ? t.sdp_rgb2rbgain(handle, in, out) : -1;
  rg = out[0] / 65536.0;
  bg = out[2] / 65536.0;
  Logf("        __rgb2rbgain(%f, %f, %f => %f, %f)\n", r, g, b, rg, bg);
  return res == 0;
}

bool KRDLibDll::__rb2rgbgain(double rg, double bg, double& r, double& g, double& b) {
  // Green is the reference and goes in as 65536, which is 1.0.
  const int32_t in[3] = {Fix16(rg), 65536, Fix16(bg)};
  int32_t out[3] = {0, 0, 0};
  if (t.sdp_rb2rgbgain) t.sdp_rb2rgbgain(handle, in, out);
  r = out[0] / 65536.0;
  g = out[1] / 65536.0;
  b = out[2] / 65536.0;
  Logf("        __rb2rgbgain(%f, %f => %f, %f, %f)\n", rg, bg, r, g, b);
  return true;
}

bool KRDLibDll::SetCustomLutLib(int16_t upper, int16_t lower, int16_t gamma) {
  if (!HasCustomLut()) return false;
  // The library wants the lower limit first, while this method takes the upper one first.
  t.sdp_set_custom_lut(handle, lower, upper, gamma);
  return true;
}

// When the library lacks the custom curve entries the result is false and the arguments keep their
// values.
bool KRDLibDll::GetCustomLutLib(int16_t& upper, int16_t& lower, int16_t& gamma) const {
  if (!HasCustomLut()) return false;
  upper = int16_t(t.sdp_get_custom_dmax(handle));
  lower = int16_t(t.sdp_get_custom_dmin(handle));
  gamma = int16_t(t.sdp_get_custom_gamma(handle));
  return true;
}

bool KRDLibDll::GetCustomMin(int16_t& v) const {
  if (!HasCustomLut()) return false;
  v = int16_t(t.sdp_get_custom_dmin(handle));
  return true;
}
bool KRDLibDll::GetCustomMax(int16_t& v) const {
  if (!HasCustomLut()) return false;
  v = int16_t(t.sdp_get_custom_dmax(handle));
  return true;
}
bool KRDLibDll::GetCustomGamma(int16_t& v) const {
  if (!HasCustomLut()) return false;
  v = int16_t(t.sdp_get_custom_gamma(handle));
  return true;
}

// ---- RWK library -------------------------------------------------------------

RWKLibDll::~RWKLibDll() { FreeKrd(); }

void RWKLibDll::Clear() { t = Table{}; }

// Draws on two modules, so both Load and LoadKrd must come first; without the second just krd_cs
// stays null.
void RWKLibDll::Bind() {
  Clear();
  if (module) {
#define RWKLIB_BIND(n) t.n = reinterpret_cast<n##_fn>(::dlsym(module, #n));
    RWKLIB_ENTRIES(RWKLIB_BIND)
#undef RWKLIB_BIND
  }
  // krd_cs comes from the raw-image library, not from the RWK module.
  t.krd_cs = krdModule ? reinterpret_cast<krd_cs_fn>(::dlsym(krdModule, "krd_cs")) : nullptr;
}

int RWKLibDll::BoundCount() const {
  int n = 0;
#define RWKLIB_COUNT(e) n += t.e != nullptr;
  RWKLIB_ENTRIES(RWKLIB_COUNT)
#undef RWKLIB_COUNT
  return n;
}

// Closes the library loaded before, so a failure leaves none. lastPath still names the file of the
// last Load.
bool RWKLibDll::LoadKrd(const char* fileName) {
  FreeKrd();
  krdModule = LoadModule(fileName);
  return krdModule != nullptr;
}

// Clearing the pointer makes a second call harmless, as when the destructor follows an explicit
// one. The krd_cs entry must not be used afterwards until Bind has run again.
void RWKLibDll::FreeKrd() {
  if (krdModule) ::dlclose(krdModule);
  krdModule = nullptr;
}

bool RWKLibDll::__rgb2rbgain(double r, double g, double b, double& rg, double& bg) {
  const int32_t in[3] = {Fix16(r), Fix16(g), Fix16(b)};
  // The library writes the two ratios at 0 and 2; room for three.
  int32_t out[3] = {0, 0, 0};
  const int32_t res = t.rwk_rgb2rbgain ? t.rwk_rgb2rbgain(handle, in, out) : -1;
  rg = out[0] / 65536.0;
  bg = out[2] / 65536.0;
  Logf("        __rgb2rbgain(%f, %f, %f => %f, %f)\n", r, g, b, rg, bg);
  return res == 0;
}

bool RWKLibDll::__rb2rgbgain(double rg, double bg, double& r, double& g, double& b) {
  // The fixed green of 1.0 matches the KRDlib wrapper, so gains from either library can be
  // compared.
  const int32_t in[3] = {Fix16(rg), 65536, Fix16(bg)};
  int32_t out[3] = {0, 0, 0};
  if (t.rwk_rb2rgbgain) t.rwk_rb2rgbgain(handle, in, out);
  r = out[0] / 65536.0;
  g = out[1] / 65536.0;
  b = out[2] / 65536.0;
  Logf("        __rb2rgbgain(%f, %f => %f, %f, %f)\n", rg, bg, r, g, b);
  return true;
}
