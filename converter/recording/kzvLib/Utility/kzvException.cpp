#include "kzvLib/Utility/kzvException.h"

#include "zen/base/lasterror.h"

kzvException::kzvException(int32_t code, const char* message, uint32_t lastError,
                           const char* sourceFile, int32_t line)
    : m_file(sourceFile),
      m_line(line),
      m_code(code),
      m_lastError(lastError),
      m_message(message ? message : "") {}

kzvException::kzvException(int32_t code, const std::string& message, uint32_t lastError,
                           const char* sourceFile, int32_t line)
    : m_file(sourceFile), m_line(line), m_code(code), m_lastError(lastError), m_message(message) {}

RegError::RegError(const char* sourceFile, int32_t line)
    : kzvException(0, "RegError", zen::GetLastError(), sourceFile, line) {}

template class Range<int16_t>;
template class Range<uint16_t>;
template class Range<int32_t>;
template class Range<uint64_t>;
