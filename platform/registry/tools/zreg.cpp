// zreg: query, add and delete keys and values of the registry file.
//
//   zreg query  KEY [/v NAME | /ve]
//   zreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]
//   zreg delete KEY [/v NAME | /ve | /va] [/f]
//
// KEY starts with its hive: HKLM, HKCU, HKCR or the long names. Exit status 0
// on success, 1 with a message on stderr otherwise.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "zen/base/lasterror.h"
#include "zen/base/tool_main.h"
#include "zen/registry/registry.h"

using namespace zen;

namespace {

// Turns a command line into registry calls and prints the result. Parse fills this structure once,
// RunTool passes it to Query, Add or Delete, and those send each library status through Check. A
// failed status becomes a message that Die prints before ending the process, so the code after a
// Check can rely on success. ParseKey also sets gKeyName, which the messages use, so it has to run
// before the first Check. EncodeData and FormatData translate between typed text and stored bytes.
struct Args {
  std::string command;
  std::string hiveName;
  HKEY hive = nullptr;
  std::string subKey;
  // Unset means the command is about the whole key, while an empty string means the default value,
  // so the two must not be merged.
  std::optional<std::string> valueName;  // set by /v or /ve
  bool allValues = false;                // /va
  std::string type = "REG_SZ";
  std::optional<std::string> data;
  // These are two characters, a backslash and a zero, as a user types them, and not a NUL byte.
  std::string separator = "\\0";
  bool force = false;
};

// Ends the process on the spot, so callers need no return after it and open handles are not closed
// first.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "zreg: %s\n", message.c_str());
  std::exit(1);
}

void Usage() {
  Die("usage: zreg query KEY [/v NAME | /ve]\n"
      "       zreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]\n"
      "       zreg delete KEY [/v NAME | /ve | /va] [/f]");
}

std::string Upper(std::string s) {
  // The cast matters for bytes above 127: toupper is undefined for negative values, which a signed
  // char would pass.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// The key the command works on, for messages.
std::string gKeyName;

// Turns a status into the text after the tool's prefix. A foreign file, a failed write and a full
// disk have separate texts so that the user can tell a wrong file from a broken device.
std::string StatusText(LONG status) {
  switch (status) {
    case REG_STATUS_NOT_FOUND:
      return "the registry key or value was not found: " + gKeyName;
    case REG_STATUS_ACCESS_DENIED:
      return "access denied (" + RegistryPath() + ")";
    case REG_STATUS_INVALID_PARAMETER:
      return "invalid key or value name";
    case REG_STATUS_CORRUPT:
      return RegistryPath() + " is not a registry database; it was left untouched";
    case zen::kErrorWriteFault:
      return "input/output error on " + RegistryPath();
    case zen::kErrorDiskFull:
      return "cannot write " + RegistryPath() + ": no space left on the device";
    case zen::kErrorOutOfMemory:
      return "out of memory";
    default:
      return "registry error " + std::to_string(status) + " (" + RegistryPath() + ")";
  }
}

void Check(LONG status) {
  if (status != REG_STATUS_SUCCESS) Die(StatusText(status));
}

// Splits the key at its first backslash into hive and subkey and accepts the hive in any case.
// "hklm\Software\" gives HKEY_LOCAL_MACHINE and "Software", while "HKLM" alone leaves the subkey
// empty, which Add and Delete refuse.
void ParseKey(const std::string& key, Args* a) {
  std::size_t slash = key.find('\\');
  std::string hive = Upper(key.substr(0, slash));
  if (hive == "HKLM" || hive == "HKEY_LOCAL_MACHINE") {
    a->hive = HKEY_LOCAL_MACHINE;
    a->hiveName = "HKEY_LOCAL_MACHINE";
  } else if (hive == "HKCU" || hive == "HKEY_CURRENT_USER") {
    a->hive = HKEY_CURRENT_USER;
    a->hiveName = "HKEY_CURRENT_USER";
  } else if (hive == "HKCR" || hive == "HKEY_CLASSES_ROOT") {
    a->hive = HKEY_CLASSES_ROOT;
    a->hiveName = "HKEY_CLASSES_ROOT";
  } else {
    Die("invalid key name '" + key + "': it must start with HKLM, HKCU or HKCR");
  }
  if (slash != std::string::npos) a->subKey = key.substr(slash + 1);
  while (!a->subKey.empty() && a->subKey.back() == '\\') a->subKey.pop_back();
  // Stored with the long hive name, so messages show the same form whichever short name was typed.
  gKeyName = a->subKey.empty() ? a->hiveName : a->hiveName + "\\" + a->subKey;
}

// Checks the command before the key and the key before the options. An option that does not belong
// to the command falls through to the unknown-option message, for example /t with query.
Args Parse(int argc, char** argv) {
  if (argc < 3) Usage();
  Args a;
  a.command = Upper(argv[1]);
  if (a.command != "QUERY" && a.command != "ADD" && a.command != "DELETE") Usage();
  ParseKey(argv[2], &a);
  for (int i = 3; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt.size() < 2 || (opt[0] != '/' && opt[0] != '-')) Die("unexpected argument '" + opt + "'");
    opt = Upper(opt.substr(1));
    // Takes the following argument and moves i past it, so the loop does not read it as an option.
    // It is taken whatever it looks like, which lets /d accept "-1".
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die("option /" + opt + " needs an argument");
      return argv[++i];
    };
    if (opt == "V") {
      // Also catches a repeated /v, since only one value can be named per call.
      if (a.valueName) Die("give only one of /v and /ve");
      a.valueName = next();
    } else if (opt == "VE") {
      if (a.valueName) Die("give only one of /v and /ve");
      a.valueName = std::string();
    } else if (opt == "VA" && a.command == "DELETE") {
      a.allValues = true;
    } else if (opt == "T" && a.command == "ADD") {
      a.type = Upper(next());
    } else if (opt == "D" && a.command == "ADD") {
      a.data = next();
    } else if (opt == "S" && a.command == "ADD") {
      a.separator = next();
    } else if (opt == "F" && a.command != "QUERY") {
      a.force = true;
    } else {
      Die("unknown option '" + std::string(argv[i]) + "' for " + argv[1]);
    }
  }
  // Checked after the loop so that the order of /va and /v on the command line makes no
  // difference.
  if (a.allValues && a.valueName) Die("give only one of /v, /ve and /va");
  return a;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    // Types without a name stay printable by number: 42 is shown as REG_TYPE_42.
    default: return "REG_TYPE_" + std::to_string(type);
  }
}

// Reads an unsigned decimal or 0x number no larger than max and ends the tool on anything else.
// Signs and spaces are not digits, so "-1" and "12abc" are both rejected.
uint64_t ParseNumber(const std::string& text, uint64_t max, const std::string& type) {
  std::string t = text;
  int base = 10;
  // A bare "0x" has no digits, so it stays decimal and fails at the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t = t.substr(2);
  }
  // Twenty digits are enough for the largest 64-bit number, 18446744073709551615; longer text is
  // refused even if it is only leading zeros.
  if (t.empty() || t.size() > 20) Die("invalid " + type + " data '" + text + "'");
  uint64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else Die("invalid " + type + " data '" + text + "'");
    // Tests before multiplying, so v itself can never overflow. For 4294967296 with the 32-bit
    // maximum, v is 429496729 when the last digit 6 arrives; (4294967295 - 6) / 10 is 429496728,
    // which is smaller, so it is refused. With a last digit of 5 the limit is 429496729 and the
    // number passes.
    if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      Die(type + " data '" + text + "' is out of range");
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

// Builds the bytes to store from the text of /d and sets the matching type. Missing data counts as
// empty text, which gives an empty string, the number 0 or no bytes, depending on the type.
std::vector<BYTE> EncodeData(const Args& a, DWORD* type) {
  const std::string data = a.data.value_or("");
  std::vector<BYTE> out;
  if (a.type == "REG_SZ" || a.type == "REG_EXPAND_SZ") {
    *type = a.type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
    out.assign(data.begin(), data.end());
    out.push_back(0);
  } else if (a.type == "REG_DWORD") {
    *type = REG_DWORD;
    uint64_t v = ParseNumber(data.empty() ? "0" : data, UINT32_MAX, a.type);
    // Lowest byte first: 32 is stored as 20 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  } else if (a.type == "REG_QWORD") {
    *type = REG_QWORD;
    uint64_t v = ParseNumber(data.empty() ? "0" : data, UINT64_MAX, a.type);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  } else if (a.type == "REG_BINARY" || a.type == "REG_NONE") {
    *type = a.type == "REG_BINARY" ? REG_BINARY : REG_NONE;
    // Two digits make one byte, so an odd count would leave half a byte. The loop below also
    // relies on this when it reads data[i + 1].
    if (data.size() % 2) Die("invalid " + a.type + " data '" + data + "': give whole bytes in hex");
    for (std::size_t i = 0; i < data.size(); i += 2) {
      unsigned v = 0;
      for (std::size_t j = i; j < i + 2; ++j) {
        char c = data[j];
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                            : -1;
        if (d < 0) Die("invalid " + a.type + " data '" + data + "'");
        // The first digit is the high half: "7A" gives 7 * 16 + 10 = 122.
        v = v * 16 + static_cast<unsigned>(d);
      }
      out.push_back(static_cast<BYTE>(v));
    }
  } else if (a.type == "REG_MULTI_SZ") {
    *type = REG_MULTI_SZ;
    if (a.separator.empty()) Die("the separator of /s must not be empty");
    std::size_t start = 0;
    // Each part is written with its own NUL, and one more NUL ends the list. With the default
    // separator "a\0b" becomes the bytes a, 0, b, 0, 0, and empty data skips the loop and leaves
    // just the ending NUL.
    while (!data.empty()) {
      std::size_t end = data.find(a.separator, start);
      std::string part = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
      out.insert(out.end(), part.begin(), part.end());
      out.push_back(0);
      if (end == std::string::npos) break;
      start = end + a.separator.size();
    }
    out.push_back(0);
  } else {
    Die("unsupported type '" + a.type +
        "': use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE");
  }
  return out;
}

// Turns stored bytes into the text that query prints. A number whose size does not fit its type,
// and types without a form of their own, fall through to the hex dump at the end, so odd data is
// still shown.
std::string FormatData(DWORD type, const std::vector<BYTE>& d) {
  char buf[32];
  // Joins the first n bytes, lowest first. It does not check the length, so the callers compare
  // d.size() before using it.
  auto le = [&](std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(d[i]) << (8 * i);
    return v;
  };
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string s(d.begin(), d.end());
    // Stops at the first NUL; without one, find gives npos and the whole text is kept.
    return s.substr(0, s.find('\0'));
  }
  if (type == REG_DWORD && d.size() == 4) {
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, le(4));
    return buf;
  }
  if (type == REG_QWORD && d.size() == 8) {
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, le(8));
    return buf;
  }
  if (type == REG_MULTI_SZ) {
    // Strings each ended by NUL, the list ended by an empty one.
    std::vector<std::string> parts;
    std::string cur;
    for (BYTE b : d) {
      if (b != 0) {
        cur.push_back(static_cast<char>(b));
      } else if (cur.empty()) {
        // An empty string marks the end of the list, so bytes after it are not shown.
        break;
      } else {
        parts.push_back(cur);
        cur.clear();
      }
    }
    // Keeps a last string that was stored without its NUL.
    if (!cur.empty()) parts.push_back(cur);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\0" : "") + parts[i];
    return out;
  }
  std::string out;
  for (BYTE b : d) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Reads every value of the key, in stored order, with the stored spelling.
std::vector<Value> AllValues(HKEY key) {
  std::vector<Value> out;
  for (DWORD i = 0;; ++i) {
    // The name buffer and its length are set up anew for each value, because the call replaces the
    // length with that of the name it found.
    std::vector<char> name(16384);
    DWORD cch = static_cast<DWORD>(name.size());
    DWORD size = 0;
    DWORD type = 0;
    LONG s = RegEnumValue(key, i, name.data(), &cch, nullptr, &type, nullptr, &size);
    if (s == REG_STATUS_NO_MORE_ITEMS) break;
    Check(s);
    Value v{std::string(name.data(), cch), type, std::vector<BYTE>(size)};
    DWORD got = size;
    // The enumeration gave only name, type and size; the data is fetched by name into a buffer of
    // that size. The type is read again here, so type and data come from the same call.
    s = RegQueryValueEx(key, v.name.c_str(), nullptr, &v.type, v.data.data(), &got);
    Check(s);
    v.data.resize(got);
    out.push_back(std::move(v));
  }
  return out;
}

void PrintValue(const Value& v) {
  std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : v.name.c_str(),
              TypeName(v.type).c_str(), FormatData(v.type, v.data).c_str());
}

std::string FullName(const Args& a) {
  return a.subKey.empty() ? a.hiveName : a.hiveName + "\\" + a.subKey;
}

// Prints one value if one was named, otherwise the key's path, its values and the paths of its
// direct subkeys. All values are read before the first line is printed, so an error while reading
// them produces no partial output.
int Query(const Args& a) {
  HKEY key = nullptr;
  Check(RegOpenKeyEx(a.hive, a.subKey.c_str(), 0, KEY_READ, &key));
  std::vector<Value> values = AllValues(key);
  if (a.valueName) {
    for (const Value& v : values) {
      // Compares without case but prints the stored spelling, so asking for "awbkind" shows
      // "AWBKind".
      if (EqualNoCase(v.name, *a.valueName)) {
        PrintValue(v);
        RegCloseKey(key);
        return 0;
      }
    }
    Die("the value '" + *a.valueName + "' was not found under " + FullName(a));
  }
  std::printf("%s\n", FullName(a).c_str());
  for (const Value& v : values) PrintValue(v);
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    LONG s = RegEnumKeyEx(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (s == REG_STATUS_NO_MORE_ITEMS) break;
    Check(s);
    subkeys.emplace_back(name, cch);
  }
  if (!subkeys.empty()) std::printf("\n");
  for (const auto& k : subkeys) std::printf("%s\\%s\n", FullName(a).c_str(), k.c_str());
  RegCloseKey(key);
  return 0;
}

int Add(const Args& a) {
  if (a.subKey.empty()) Die("give a key below the hive");
  DWORD type = REG_SZ;
  std::vector<BYTE> bytes;
  // Encoded before the key is created, so bad data ends the tool without creating a key or even
  // the registry file.
  if (a.valueName) bytes = EncodeData(a, &type);
  HKEY key = nullptr;
  Check(RegCreateKeyEx(a.hive, a.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
  // Without /v or /ve the command only makes sure that the key exists.
  if (a.valueName)
    Check(RegSetValueEx(key, a.valueName->c_str(), 0, type, bytes.data(),
                        static_cast<DWORD>(bytes.size())));
  RegCloseKey(key);
  std::printf("The operation completed successfully.\n");
  return 0;
}

bool Confirm(const std::string& question) {
  // The question goes to stderr, so stdout carries only results.
  std::fprintf(stderr, "%s (Yes/No)? ", question.c_str());
  std::string answer;
  // End of input counts as no, so a script without /f deletes nothing.
  if (!std::getline(std::cin, answer)) return false;
  answer = Upper(answer);
  return answer == "Y" || answer == "YES";
}

// Removes the whole key, one value or every value, depending on the options. Unless /f is given it
// asks first and names exactly what would go; declining ends the tool with status 1.
int Delete(const Args& a) {
  if (a.subKey.empty()) Die("refusing to delete a whole hive");
  if (!a.force) {
    std::string what = a.valueName   ? "the value '" + *a.valueName + "' of " + FullName(a)
                       : a.allValues ? "every value of " + FullName(a)
                                     : "the key " + FullName(a) + " and everything below it";
    if (!Confirm("Delete " + what)) Die("cancelled; nothing was deleted");
  }
  if (!a.valueName && !a.allValues) {
    Check(RegDeleteTree(a.hive, a.subKey.c_str()));
  } else {
    HKEY key = nullptr;
    // Both rights are needed: reading to list the values for /va and setting to delete them.
    Check(RegOpenKeyEx(a.hive, a.subKey.c_str(), 0, KEY_READ | KEY_SET_VALUE, &key));
    if (a.valueName) {
      Check(RegDeleteValue(key, a.valueName->c_str()));
    } else {
      // The list is complete before the first delete. Deleting during the enumeration would shift
      // the indexes and skip values.
      for (const Value& v : AllValues(key)) Check(RegDeleteValue(key, v.name.c_str()));
    }
    RegCloseKey(key);
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  Args a = Parse(argc, argv);
  if (a.command == "QUERY") return Query(a);
  if (a.command == "ADD") return Add(a);
  // Parse has already refused other commands, so only DELETE is left here.
  return Delete(a);
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zreg", [&] { return RunTool(argc, argv); });
}
