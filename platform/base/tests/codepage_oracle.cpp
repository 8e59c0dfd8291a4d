// Code-page decoding and encoding compared with Python's codecs, the
// reference for both code pages.
#include "zen/base/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the script to a temporary file, runs the interpreter on it and returns its whole standard
// output. The EXPECT checks record a failure but do not stop the test, so callers check the number
// of lines before they index into the result.
std::string runPython(const std::string& script) {
  // mkstemp overwrites the XXXXXX in place, so this has to be a writable array and not a pointer
  // to a literal.
  char path[] = "/tmp/zen_cp_oracleXXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  // Closing flushes the script to disk before the interpreter opens it, and closes fd as well.
  std::fclose(f);
  const std::string cmd = std::string(ZEN_PYTHON) + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the interpreter to end, so the script is deleted only after its last use.
  const int status = pclose(p);
  std::remove(path);
  EXPECT_EQ(status, 0) << "python failed";
  return out;
}

// getline drops the line ends, so the newline that closes the output adds no empty last element.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Lower-case digits match Python's bytes.hex(). The loop variable is unsigned because a negative
// char would give a negative index: 0xE9 must pick digits 14 and 9, "e9".
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h.push_back(digits[c >> 4]);
    h.push_back(digits[c & 15]);
  }
  return h;
}

// The inputs in the order the scripts below produce them.
std::vector<std::string> decodeInputs() {
  std::vector<std::string> in;
  for (int b = 0; b < 256; ++b) in.push_back(std::string(1, char(b)));
  // 126 lead bytes with 256 trails each, after the 256 single bytes, make 32512 inputs. Pairs that
  // form no character are included, so recovery after a bad trail is compared too.
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0; trail < 256; ++trail) in.push_back({char(lead), char(trail)});
  return in;
}

TEST(CodePageOracle, Cp932DecodesEverySingleAndDoubleByteAsPython) {
  const auto expected = lines(runPython(R"(
import sys
out = []
for b in range(256):
    out.append(bytes([b]).decode('cp932', 'replace').encode('utf-8').hex())
for lead in range(0x81, 0xFF):
    for trail in range(256):
        out.append(bytes([lead, trail]).decode('cp932', 'replace').encode('utf-8').hex())
sys.stdout.write('\n'.join(out) + '\n')
)"));
  const auto inputs = decodeInputs();
  // The two lists are matched by index alone, so a size difference has to end the test here.
  ASSERT_EQ(expected.size(), inputs.size());
  int mismatches = 0;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::string ours = hex(zen::DecodeToUtf8(inputs[k], zen::CodePage::CP932));
    // The count goes up only when the strings differ, and goes on after the tenth report so that
    // the final check knows the total.
    if (ours != expected[k] && ++mismatches <= 10)
      ADD_FAILURE() << "input " << hex(inputs[k]) << ": ours " << ours << ", python " << expected[k];
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(CodePageOracle, Cp1252DecodesAsPythonButTheFiveUnassignedBytes) {
  const auto expected = lines(runPython(R"(
for b in range(256):
    print(bytes([b]).decode('cp1252', 'replace').encode('utf-8').hex())
)"));
  ASSERT_EQ(expected.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const std::string ours = hex(zen::DecodeToUtf8(std::string(1, char(b)), zen::CodePage::CP1252));
    const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (unassigned) {
      EXPECT_EQ(expected[b], "efbfbd");  // Python replaces them...
      std::string c1;
      // U+0080 to U+00BF are 0xC2 followed by the code point's own value, so byte 0x81 becomes C2
      // 81.
      c1.push_back(char(0xC2));
      c1.push_back(char(b));
      EXPECT_EQ(ours, hex(c1));  // ...we keep the C1 control of the same value
    } else {
      EXPECT_EQ(ours, expected[b]) << "byte " << b;
    }
  }
}

TEST(CodePageOracle, EncodingMatchesPythonReplace) {
  // Every BMP code point but the surrogates, plus a few beyond the BMP.
  const auto expected = lines(runPython(R"(
import sys
cps = [c for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF] + [0x10000, 0x1F600, 0x10FFFF]
for cpname in ('cp932', 'cp1252'):
    sys.stdout.write('\n'.join(chr(c).encode(cpname, 'replace').hex() for c in cps) + '\n')
)"));
  // Same order as cps in the script: 65536 - 2048 surrogates + 3 = 63491 entries per page.
  std::vector<char32_t> cps;
  for (char32_t c = 0; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) cps.push_back(c);
  cps.insert(cps.end(), {0x10000, 0x1F600, 0x10FFFF});
  ASSERT_EQ(expected.size(), 2 * cps.size());
  int mismatches = 0;
  for (int page = 0; page < 2; ++page) {
    const auto cp = page == 0 ? zen::CodePage::CP932 : zen::CodePage::CP1252;
    for (std::size_t k = 0; k < cps.size(); ++k) {
      const char32_t c = cps[k];
      std::string utf8;
      // UTF-8 is built by hand so that the input does not depend on the library under test.
      // U+65E5, for example, takes the three-byte branch and becomes E6 97 A5.
      if (c < 0x80) {
        utf8 = std::string(1, char(c));
      } else if (c < 0x800) {
        utf8 = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
      } else if (c < 0x10000) {
        utf8 = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
      } else {
        utf8 = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                char(0x80 | (c & 0x3F))};
      }
      bool replaced = false;
      const std::string ours = hex(zen::EncodeFromUtf8(utf8, cp, &replaced));
      // The script prints all of cp932 and then all of cp1252, so the second page starts
      // cps.size() lines in.
      std::string want = expected[page * cps.size() + k];
      const bool c1Kept = cp == zen::CodePage::CP1252 &&
                          (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D);
      if (c1Kept) {
        EXPECT_EQ(want, "3f");
        want = hex(std::string(1, char(c)));
      }
      // A real question mark also encodes to 3f without being a replacement. This check has to
      // follow the C1 correction of want, or those five would be expected to count as replaced.
      EXPECT_EQ(replaced, want == "3f" && c != '?');
      if (ours != want && ++mismatches <= 10)
        ADD_FAILURE() << "page " << int(cp) << " U+" << std::hex << uint32_t(c) << ": ours " << ours
                      << ", python " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
