// Registry keys for the converter's settings. A key is open for the whole life
// of the object: a failed open throws RegError (source "WinRegs", line 30,
// last error = the registry's status, e.g. 2 for a missing key), so an object
// always holds an open key.
#pragma once

#include <cstdint>
#include <string>

#include "kzvLib/Utility/kzvException.h"
#include "zen/registry/registry.h"

class CReg {
public:
  // Opens subKey under root with the given access rights; throws RegError.
  CReg(const char* subKey, zen::HKEY root, zen::REGSAM access);
  virtual ~CReg();

  CReg(const CReg&) = delete;
  CReg& operator=(const CReg&) = delete;

  // Reads a value's bytes into out, sized exactly to the value (for a string
  // the size counts its NUL, so the text ends at the first NUL). Returns the
  // registry status, 0 on success; never throws.
  virtual zen::LONG QueryString(const char* valueName, std::string& out) = 0;
  // Reads up to four bytes of a value into out (little-endian); returns the
  // registry status and never throws.
  virtual zen::LONG QueryDword(const char* valueName, uint32_t& out) = 0;
  virtual zen::LONG SetString(const char* valueName, const char* text) = 0;
  virtual zen::LONG SetDword(const char* valueName, uint32_t value) = 0;

  // The open key, for callers that query values on it themselves.
  zen::HKEY GetKey() const { return m_key; }

protected:
  zen::HKEY m_key = nullptr;
};

// A key opened for reading only: both writes throw RegError.
class CRreg : public CReg {
public:
  CRreg(const char* subKey, zen::HKEY root);
  ~CRreg() override;

  zen::LONG QueryString(const char* valueName, std::string& out) override;
  zen::LONG QueryDword(const char* valueName, uint32_t& out) override;
  zen::LONG SetString(const char* valueName, const char* text) override;  // throws (line 68)
  zen::LONG SetDword(const char* valueName, uint32_t value) override;     // throws (line 67)
};
