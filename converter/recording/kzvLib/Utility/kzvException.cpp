/*
 * Builds RegError and holds the single compiled copy of each Range instantiation the header
 * declares extern.
 */
#include "kzvLib/Utility/kzvException.h"

#include "zen/base/lasterror.h"

RegError::RegError(const char* sourceFile, int32_t line)
    : kzvException(0, "RegError", zen::GetLastError(), sourceFile, line) {}

template class Range<int16_t>;
template class Range<uint16_t>;
template class Range<int32_t>;
template class Range<uint64_t>;
