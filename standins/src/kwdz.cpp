// Stand-in for the camera driver library: answers its revision only, so the
// environment check of the qxj8 and qxj9 converters finds it.
#include "rwk.h"

extern "C" RWK_API int32_t kwdzGetRevision(void) { return 0x0100; }
#ifdef KWDZ_WITHOUT_REVISION
// The variant without the revision entry still exports a symbol.
extern "C" RWK_API int32_t kwdzReserved(void) { return 0; }
#endif
