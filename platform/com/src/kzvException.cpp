/*
 * Carries a failure's code, message, last-error value and source position in one exception object;
 * a null message pointer is stored as empty text, because constructing a std::string from null is
 * undefined.
 */
#include "zen/com/kzvException.h"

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

kzvException::~kzvException() = default;
