// Opens arbitrary bytes as a recording through the converter object and asks
// every metadata, time, parameter and white-balance question of it: each
// property get through Invoke, and the time methods with blocks and frames at
// the edges, under both frame-time kinds and both accuracies. Converter
// exceptions and refused ranges are answers; anything the sanitizers see is
// a fault.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/calendar/calendar.h"

#include "scratch.h"
#include "vsff_checksums.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace {

// Returns the path, or an empty string if no file could be created, on which the caller drops the
// input. If a write fails midway the shorter file is still used, since a cut-off recording is a
// valid test as well. The caller has to unlink the file.
std::string WriteTemp(const uint8_t* data, size_t size) {
  // mkstemp replaces the template's last characters in place, so the name must sit in a writable
  // buffer and is final only after the call.
  std::string pathText = zen_fuzz::TempTemplate("qxfc-members-");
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

// Swallows only the listed types. The illegal class is nested in a template, so it is a separate
// type for int16_t, uint16_t, int32_t and uint64_t and needs a handler for each; anything else
// escapes and ends the run.
template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const kzvException&) {
  } catch (const zen::DateError&) {
  } catch (const Range<int16_t>::illegal&) {
  } catch (const Range<uint16_t>::illegal&) {
  } catch (const Range<int32_t>::illegal&) {
  } catch (const Range<uint64_t>::illegal&) {
  }
}

const int kGets[] = {3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
                     23,  24,  25,  26,  27,  30,  31,  32,  33,  34,  35,  38,  39,  40,  41,  42,  43,  44,  45,
                     46,  47,  48,  49,  50,  51,  52,  53,  54,  58,  59,  61,  62,  64,  65,  68,  69,  70,  71,
                     72,  73,  74,  75,  83,  84,  87,  91,  92,  94,  95,  98,  102, 103, 104, 105, 109, 111, 113,
                     117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134, 135, 138, 139,
                     140, 141, 143, 144, 145, 146, 147, 148, 149, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161,
                     162, 163, 164, 166, 167, 168, 170, 171, 174, 175, 176, 180, 181, 182, 183, 184, 185, 186, 187,
                     188, 189, 190, 191};

// Runs outside Try, so an exception leaving Invoke ends the run as a fault; failures are expected
// as return codes, which are ignored here. Clearing the result and the exception info frees
// strings they may hold, which would otherwise show up as leaks.
void Get(IQxVsffFc* fc, int id) {
  DISPPARAMS none;
  VARIANT result;
  EXCEPINFO ex;
  uint32_t argErr = 0;
  fc->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, &ex, &argErr);
  ClearExcepInfo(&ex);
  VariantClear(&result);
}

void Methods(IQxVsffFc* fc) {
  int16_t blocks = 1;
  // If the call throws, blocks keeps its 1 and the last block becomes 0; with a count of 0 it
  // becomes -1.
  Try([&] { fc->get_NumBlocks(&blocks); });
  const int16_t lastBlock = static_cast<int16_t>(blocks - 1);
  for (int16_t b : {int16_t(-1), int16_t(0), lastBlock, int16_t(16), int16_t(32767)}) {
    for (int32_t f : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
      Try([&] {
        // The strings start as null because SysFreeString accepts null, so a refused call that
        // sets nothing needs no special case.
        BSTR t = nullptr;
        int32_t n = 0, d = 0;
        fc->GetFrameTime2(b, f, &t, &n, &d);
        SysFreeString(t);
      });
      Try([&] {
        BSTR s = nullptr, m = nullptr, e = nullptr;
        fc->GetFrameTime(b, f, &s, &m, &e);
        SysFreeString(s);
        SysFreeString(m);
        SysFreeString(e);
      });
      Try([&] {
        int16_t st = 0;
        fc->GetTimeStampStatus(b, f, &st);
      });
      Try([&] {
        int16_t len = 0;
        // The first call passes no buffer. The length is then set to 512, the real capacity,
        // whatever that call answered, and the length returned by the second must stay within 0
        // ... 512.
        fc->GetTimeStampData(b, f, &len, nullptr);
        uint8_t record[512];
        len = sizeof record;
        fc->GetTimeStampData(b, f, &len, reinterpret_cast<int32_t*>(record));
        if (len < 0 || len > static_cast<int16_t>(sizeof record)) __builtin_trap();
      });
    }
  }
  for (int16_t i : {int16_t(-1), int16_t(0), int16_t(1), int16_t(32767)}) {
    Try([&] {
      int32_t b = 0, e = 0, n = 0, d = 0;
      fc->GetAERecord(i, &b, &e, &n, &d);
    });
  }
  Try([&] {
    float r = 0, g = 0, b = 0;
    fc->GetInputGain(&r, &g, &b);
  });
  Try([&] {
    int16_t x = 0, y = 0;
    fc->GetAwbSamplePos(&x, &y);
    fc->GetAwbSampleRange(&x, &y);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The recording with its checksums made right, so that the object's CRC
  // check lets the mutated fields through.
  std::vector<uint8_t> sealed(data, data + size);
  zen_fuzz::FixVsffChecksums(sealed);
  const std::string path = WriteTemp(sealed.data(), sealed.size());
  if (path.empty()) return 0;
  auto* fc = new ComObject<qxfc_impl::CQxVsffFc>();
  // This reference is given back by the Release near the end; face is a plain pointer and holds
  // none of its own.
  fc->AddRef();
  IQxVsffFc* face = fc;
  BSTR p = BstrFromUtf8(path);
  // The same object goes through four rounds, so state left by one open and close is carried into
  // the next.
  for (int16_t kind : {int16_t(0), int16_t(1)}) {
    for (int16_t accuracy : {int16_t(0), int16_t(1)}) {
      fc->put_FrameTime(kind);
      fc->put_QxTimeAccuracy(accuracy);
      // If the open is refused, the questions below are still asked, and the object has to answer
      // them with no recording open.
      Try([&] { fc->Open2(p, 1); });
      for (int id : kGets) Get(face, id);
      Methods(face);
      Try([&] { fc->Close(); });
    }
  }
  SysFreeString(p);
  face->Release();
  ::unlink(path.c_str());
  return 0;
}
