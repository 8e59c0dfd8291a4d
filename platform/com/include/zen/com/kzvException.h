// The converter's base failure value. It is defined once, in the runtime's
// shared library, with default visibility and an out-of-line key function, so
// that a client's handler for kzvException catches what a server module
// throws across the shared-object boundary. The layers' derived types live
// with the converter code (kzvLib/Utility/kzvException.h).
#pragma once

#include <cstdint>
#include <string>

#include "zen/com/types.h"

class ZEN_COM_API kzvException {
public:
  // The message is copied; the source name must be a string with static
  // storage (it is never copied nor freed).
  kzvException(int32_t code, const char* message, uint32_t lastError, const char* sourceFile,
               int32_t line);
  kzvException(int32_t code, const std::string& message, uint32_t lastError,
               const char* sourceFile, int32_t line);
  kzvException(const kzvException&) = default;
  kzvException& operator=(const kzvException&) = default;
  kzvException(kzvException&&) noexcept = default;
  kzvException& operator=(kzvException&&) noexcept = default;
  // Out of line: it anchors the type's identity in this library.
  virtual ~kzvException();

  const char* GetSourceFile() const { return m_file; }
  int32_t GetLine() const { return m_line; }
  int32_t GetCode() const { return m_code; }
  uint32_t GetLastErrorValue() const { return m_lastError; }
  const std::string& GetMessage() const { return m_message; }
  const char* What() const { return m_message.c_str(); }

private:
  const char* m_file;
  int32_t m_line;
  int32_t m_code;
  uint32_t m_lastError;
  std::string m_message;
};

// A reader's failure to find a frame (code 3) carries no text of its own; in
// a recording cut short it is the end of the file. "PATH: file ends before
// frame N" for that failure, an empty text for any other.
inline std::string FrameBeyondEndText(const kzvException& e, const std::string& path, long long frame) {
  if (e.GetCode() != 3 || !e.GetMessage().empty()) return {};
  return path + ": file ends before frame " + std::to_string(frame);
}
