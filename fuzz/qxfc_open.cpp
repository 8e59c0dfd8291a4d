// Opens arbitrary bytes as a recording through the converter object and runs
// the client's first calls on it. The first byte is the conversion class
// (0 to 4); the library-bound classes load the build's libraries through a
// scratch registry. Failures of
// the converter's own exception family and refused ranges are fine; anything
// the sanitizers see is not.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/registry/registry.h"

#include "scratch.h"
#include "vsff_checksums.h"

using namespace zen::com;

namespace {

std::string WriteTemp(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("qxfc-fuzz-");
  char* path = pathText.data();
  int fd = ::mkstemp(path);
  if (fd < 0) return "";
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const kzvException&) {
  } catch (const Range<int16_t>::illegal&) {
  } catch (const Range<uint16_t>::illegal&) {
  } catch (const Range<int32_t>::illegal&) {
  } catch (const Range<uint64_t>::illegal&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = zen_fuzz::Scratch("qxfc-fuzz-reg").string();
  ::setenv("ZENTARO_REGISTRY", (dir + "/reg.db").c_str(), 1);
  zen::HKEY k = nullptr;
  if (zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32", 0,
                          nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k, nullptr) == 0) {
    const std::string module = std::string(ZEN_CONVERTER_DIR) + "/libqx_vsff_fc.so";
    zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(module.c_str()),
                       zen::DWORD(module.size() + 1));
    zen::RegCloseKey(k);
  }
  // The libraries stay loaded for the whole run: libFuzzer keeps reading the
  // coverage counters of every instrumented module it has seen.
  for (const char* lib : {"/libKRDlib.so", "/libRWKLib.so", "/libkwdz.so"})
    ::dlopen((std::string(ZEN_CONVERTER_DIR) + lib).c_str(), RTLD_NOW | RTLD_LOCAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int16_t cls = int16_t(data[0] % 5);
  // The recording with its checksums made right, so that the object's CRC
  // check lets the mutated fields through.
  std::vector<uint8_t> sealed(data + 1, data + size);
  zen_fuzz::FixVsffChecksums(sealed);
  const std::string path = WriteTemp(sealed.data(), sealed.size());
  if (path.empty()) return 0;
  auto* fc = new ComObject<qxfc_impl::CQxVsffFc>();
  fc->AddRef();
  BSTR p = BstrFromUtf8(path);
  Try([&] { fc->put_ConversionClass(cls); });
  for (int16_t mode : {int16_t(1), int16_t(2)}) {
    Try([&] { fc->Open2(p, mode); });
    Try([&] { fc->put_CurrentFrame(0); });
    Try([&] { fc->Convert(); });
    int32_t need = 0;
    Try([&] { fc->GetBayerBits(nullptr, 0, &need); });
    int16_t kind = 0;
    fc->get_FileType(&kind);
    if (kind < 0 || kind > 3) __builtin_trap();
    Try([&] { fc->Close(); });
  }
  SysFreeString(p);
  static_cast<qxfc_impl::IQxVsffFc*>(fc)->Release();
  ::unlink(path.c_str());
  return 0;
}
