/* The channel-import plug-in boundary, shared by the program (the host) and
 * the plug-ins. Plain C: plug-ins may be built by anyone.
 *
 * Exports, looked up by name with dlsym:
 *   void    RegisterPlug(uint8_t* name, int32_t nameMax, uint8_t* caption,
 *                        int32_t captionMax, uint8_t* filter, int32_t filterMax);
 *   void    AboutPlug(void);
 *   int32_t Qlgetdata(const uint8_t* fileName, uint8_t* header, void** x,
 *                     void** y, TChannelCallback cb);
 *   int32_t FreeData(void** x, void** y);
 *   optional: QlgetdataDX / FreeDataDX, the same with 64-bit float arrays.
 * The AVI-overlay library exports void aboutme(void* application).
 *
 * Strings are short strings: a length byte and up to 255 bytes. The file name
 * holds the file system's own bytes; header texts use the system code page.
 * The header is the 10295-byte record; only the fields below cross, and they
 * are read and written byte by byte at these offsets, little-endian.
 *
 * Arrays: the plug-in allocates an 8-byte cell that holds a pointer to the
 * first element of an array; the 32-bit element count lies in the 4 bytes
 * before that element and a 32-bit reference count before the count. An
 * empty array is a null pointer in the cell. The plug-in frees cells and
 * arrays in FreeData / FreeDataDX; the host never frees them. */
#ifndef ZEN_CHANNELS_PLUG_ABI_H
#define ZEN_CHANNELS_PLUG_ABI_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ZEN_PLUG_HEADER_SIZE = 10295,
  ZEN_PLUG_TITLE = 512,            /* short string: channel title (ISO 303) */
  ZEN_PLUG_UNIT = 2560,            /* short string: unit of the values (ISO 311) */
  ZEN_PLUG_INTERVAL = 7424,        /* 80-bit extended: sampling interval */
  ZEN_PLUG_COUNT = 7434,           /* int32: number of samples */
  ZEN_PLUG_FIRST_TIME = 7438,      /* 80-bit extended: time of the first sample */
  ZEN_PLUG_X_UNIT = 7962,          /* short string: "s" */
  ZEN_PLUG_TIME_UNIT = 8730,       /* int32, host: 0 seconds, 1 milliseconds */
  ZEN_PLUG_DATA_KIND = 8734,       /* int32, host: 137 before QlgetdataDX */
  ZEN_PLUG_MODE = 9766,            /* int32, host: -999 dialog, 0 data */
  ZEN_PLUG_TIME_CHANNEL = 9770,    /* int16, host: 0-based; -1 calculated time */
  ZEN_PLUG_CHANNEL = 9772,         /* int16, host: 0-based channel index */
  ZEN_PLUG_DIALOG_MODE = -999,
  ZEN_PLUG_DATA_KIND_DOUBLE = 137,
  ZEN_PLUG_INVALID_FILE = -1,
  ZEN_PLUG_DIALOG_DONE = -2,
  ZEN_PLUG_CANCELLED = -3
};

typedef void (*TChannelCallback)(const uint8_t* name, int32_t timeChannel, int32_t channel, int32_t calculatedTime,
                                 int32_t timeUnit);
typedef void (*ZenRegisterPlugFn)(uint8_t* name, int32_t nameMax, uint8_t* caption, int32_t captionMax,
                                  uint8_t* filter, int32_t filterMax);
typedef void (*ZenAboutPlugFn)(void);
typedef int32_t (*ZenQlgetdataFn)(const uint8_t* fileName, uint8_t* header, void** x, void** y,
                                  TChannelCallback cb);
typedef int32_t (*ZenFreeDataFn)(void** x, void** y);
typedef void (*ZenAboutMeFn)(void* application);

/* A new cell over a copy of `count` elements of `size` bytes; NULL when out of
 * memory. */
static inline void* zen_plug_cell_new(const void* data, int32_t count, size_t size) {
  void* cell = malloc(sizeof(void*));
  unsigned char* block = NULL;
  void* first = NULL;
  if (!cell) return NULL;
  if (count > 0) {
    const int32_t refs = 1;
    block = (unsigned char*)malloc(8 + (size_t)count * size);
    if (!block) {
      free(cell);
      return NULL;
    }
    memcpy(block, &refs, 4);
    memcpy(block + 4, &count, 4);
    memcpy(block + 8, data, (size_t)count * size);
    first = block + 8;
  }
  memcpy(cell, &first, sizeof first);
  return cell;
}

/* A new cell that takes over `block`, a malloc block whose first 8 bytes are
 * spare and whose `count` elements follow (a null block for none): the data
 * need not be copied. NULL when out of memory; the block is freed then. */
static inline void* zen_plug_cell_adopt(unsigned char* block, int32_t count) {
  void* cell = malloc(sizeof(void*));
  void* first = NULL;
  if (!cell) {
    free(block);
    return NULL;
  }
  if (block && count > 0) {
    const int32_t refs = 1;
    memcpy(block, &refs, 4);
    memcpy(block + 4, &count, 4);
    first = block + 8;
  } else {
    free(block);
  }
  memcpy(cell, &first, sizeof first);
  return cell;
}

/* The first element of a cell's array and its count (NULL and 0 for an empty
 * array or a null cell). */
static inline const void* zen_plug_cell_data(const void* cell, int32_t* count) {
  const unsigned char* first = NULL;
  *count = 0;
  if (!cell) return NULL;
  memcpy(&first, cell, sizeof first);
  if (first) memcpy(count, first - 4, 4);
  return first;
}

static inline void zen_plug_cell_free(void* cell) {
  unsigned char* first = NULL;
  if (!cell) return;
  memcpy(&first, cell, sizeof first);
  if (first) free(first - 8);
  free(cell);
}

#ifdef __cplusplus
}  /* extern "C" */

#include "zen/channels/plug_channel_header.h"

static_assert(ZEN_PLUG_HEADER_SIZE == zen::TPlugChannelHeader::kSize);
static_assert(ZEN_PLUG_TITLE == zen::TPlugChannelHeader::kTitle);
static_assert(ZEN_PLUG_UNIT == zen::TPlugChannelHeader::kUnit);
static_assert(ZEN_PLUG_INTERVAL == zen::TPlugChannelHeader::kSamplingInterval);
static_assert(ZEN_PLUG_COUNT == zen::TPlugChannelHeader::kNumberOfSamples);
static_assert(ZEN_PLUG_FIRST_TIME == zen::TPlugChannelHeader::kTimeOfFirst);
static_assert(ZEN_PLUG_X_UNIT == zen::TPlugChannelHeader::kXUnit);
static_assert(ZEN_PLUG_TIME_UNIT == zen::TPlugChannelHeader::kTimeUnit);
static_assert(ZEN_PLUG_DATA_KIND == zen::TPlugChannelHeader::kDataKind);
static_assert(ZEN_PLUG_MODE == zen::TPlugChannelHeader::kMode);
static_assert(ZEN_PLUG_TIME_CHANNEL == zen::TPlugChannelHeader::kTimeChannel);
static_assert(ZEN_PLUG_CHANNEL == zen::TPlugChannelHeader::kChannelIndex);
#endif

#endif
