// A registry with the shape of the Win32 one, kept in one SQLite file.
//
// Location: $ZENTARO_REGISTRY, else $XDG_CONFIG_HOME/zentaro/registry.db
// ($HOME/.config when XDG_CONFIG_HOME is unset or empty). The variable is read
// on every call, so a test may point it at its own file at any time.
//
// Every function returns a status (0 on success, else a Win32 error number)
// and, on failure, also stores it as the thread's last error.
// Reading never creates the file; the first write creates it and its folder.
// A file that is not a registry of ours is reported as 1015 and never written.
//
// Key paths use backslashes; key and value names compare ASCII
// case-insensitively; the default value has the empty name (or a null name).
// Values on a hive itself are not stored: writing one gives 5.
#pragma once

#include <cstdint>
#include <string>

namespace zen {

using LONG = int32_t;
using DWORD = uint32_t;
using REGSAM = uint32_t;
using BYTE = uint8_t;

// Opaque key handle. Valid values are the three hive constants below and the
// handles returned by RegOpenKeyEx / RegCreateKeyEx until RegCloseKey.
struct RegKeyHandle;
using HKEY = RegKeyHandle*;

extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

// Statuses.
enum : LONG {
  REG_STATUS_SUCCESS = 0,            // ERROR_SUCCESS
  REG_STATUS_NOT_FOUND = 2,          // ERROR_FILE_NOT_FOUND: key or value missing
  REG_STATUS_ACCESS_DENIED = 5,      // handle lacks the right, or the file cannot be written
  REG_STATUS_INVALID_HANDLE = 6,     // ERROR_INVALID_HANDLE
  REG_STATUS_INVALID_PARAMETER = 87, // ERROR_INVALID_PARAMETER
  REG_STATUS_MORE_DATA = 234,        // ERROR_MORE_DATA: buffer too small, size given back
  REG_STATUS_NO_MORE_ITEMS = 259,    // ERROR_NO_MORE_ITEMS: end of an enumeration
  REG_STATUS_CORRUPT = 1015,         // ERROR_REGISTRY_CORRUPT: not our database
};

// Value types. Any other number is stored and given back unchanged.
enum : DWORD {
  REG_NONE = 0,
  REG_SZ = 1,          // stored with its terminating NUL; the size counts it
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,       // 4 bytes, little-endian
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,      // 8 bytes, little-endian
};

// Access rights.
enum : REGSAM {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_CREATE_LINK = 0x0020,
  KEY_WOW64_64KEY = 0x0100,
  KEY_WOW64_32KEY = 0x0200,
  REG_DELETE = 0x00010000,  // the Win32 DELETE right
  REG_READ_CONTROL = 0x00020000,
  KEY_READ = 0x00020019,
  KEY_WRITE = 0x00020006,
  KEY_EXECUTE = 0x00020019,
  KEY_ALL_ACCESS = 0x000F003F,
};

// Options and dispositions of RegCreateKeyEx.
enum : DWORD {
  REG_OPTION_NON_VOLATILE = 0,
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Opens an existing key. A null or empty subKey opens a new handle to `key`.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM samDesired, HKEY* result);

// Opens a key, creating it and any missing parents. `cls` and `security` are
// ignored. `disposition` (may be null) tells REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* cls, DWORD options,
                    REGSAM samDesired, const void* security, HKEY* result, DWORD* disposition);

// Two-call protocol: with data null, *cbData receives the size; with a buffer
// shorter than the value, *cbData receives the size and the status is 234.
// `reserved` and `type` may be null.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* cbData);

// Stores the value (replacing one of the same name, whose spelling is kept).
// REG_SZ and REG_EXPAND_SZ data lacking its NUL gets one appended.
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD cbData);

LONG RegDeleteValue(HKEY key, const char* valueName);

// Deletes subKey with all its subkeys and values; with a null subKey, deletes
// the subkeys and values of `key` itself and keeps the key.
LONG RegDeleteTree(HKEY key, const char* subKey);

// Enumerates subkeys in ASCII case-insensitive name order. *cchName is the
// buffer size in characters (NUL included) on entry and the name's length
// (NUL excluded) on success. 259 past the last one.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* reserved, char* cls,
                  DWORD* cchClass, FILETIME* lastWriteTime);

// Enumerates values in the order they were first stored. Name and data
// buffers behave as in RegEnumKeyEx and RegQueryValueEx.
LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* cchValueName, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* cbData);

LONG RegCloseKey(HKEY key);

// The file the next call will use.
std::string RegistryPath();

}  // namespace zen
