// The C interface of libzen_cine.so: the six calls the program binds by
// name at run time. Every call returns 0 or a negative code (zen::cine::Status).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZenCine* CINEHANDLE;  // opaque

// Bytes PhGetCineBMIH fills: a 40-byte bitmap information header and a
// palette of 256 four-byte entries.
#define ZEN_CINE_BMIH_BYTES 1064

// Selectors of PhGetCineInfo.
#define ZEN_CINE_INFO_RATE 1      // frames per second
#define ZEN_CINE_INFO_16BPP 13    // 1 when samples are 16 bits
#define ZEN_CINE_INFO_COLOUR 14   // 1 for a colour picture

int PhNewCineFromFile(const char* path, CINEHANDLE* handle);
int PhDestroyCine(CINEHANDLE handle);
int PhGetCineSaveRange(CINEHANDLE handle, int32_t* first, int32_t* last);
int PhGetCineBMIH(CINEHANDLE handle, uint8_t* block, size_t size);
int PhGetCineInfo(CINEHANDLE handle, uint32_t selector, uint32_t* value);
int PhReadCineImage(CINEHANDLE handle, int32_t image, uint8_t* buffer, size_t size);

// Why the calling thread's last failed call failed, as "<code text>:
// <reason>" ("unsupported cine: ..."), NUL-terminated and cut to fit size;
// empty after an open or an image read that succeeded. Returns the text's full length. Not one
// of the six calls the program needs: a library without it still binds.
size_t ZenCineLastError(char* text, size_t size);

// What a code means, for messages.
static inline const char* PhCineErrorText(int code) {
  switch (code) {
    case 0: return "no error";
    case -1: return "cannot open the file";
    case -2: return "not a cine file";
    case -3: return "unsupported cine";
    case -4: return "damaged cine";
    case -5: return "image number out of range";
    case -6: return "buffer too small";
    case -7: return "read error";
    case -8: return "bad argument";
    default: return "unknown error";
  }
}

typedef int (*PhNewCineFromFileFn)(const char*, CINEHANDLE*);
typedef int (*PhDestroyCineFn)(CINEHANDLE);
typedef int (*PhGetCineSaveRangeFn)(CINEHANDLE, int32_t*, int32_t*);
typedef int (*PhGetCineBMIHFn)(CINEHANDLE, uint8_t*, size_t);
typedef int (*PhGetCineInfoFn)(CINEHANDLE, uint32_t, uint32_t*);
typedef int (*PhReadCineImageFn)(CINEHANDLE, int32_t, uint8_t*, size_t);
typedef size_t (*ZenCineLastErrorFn)(char*, size_t);

#ifdef __cplusplus
}
#endif
