/*
 * Exercises the reading, writing and combined file classes against real files, a pipe and a
 * device, checking returned values, recorded state and the last error together. The fixture gives
 * a test a fresh temporary folder and prepares or inspects contents through plain streams, so the
 * classes are judged by something other than themselves. Several tests keep their objects in an
 * inner block, because descriptors and locks are given up at destruction and the checks after the
 * block depend on that. The last error is shared state, so it is often reset before a step whose
 * code matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvFile.h"
#include "zen/base/lasterror.h"

namespace fs = std::filesystem;

namespace {

class KzvFile : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/kzvfile.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
  // the file is closed before the object under test opens it. Existing contents are replaced.
  void Put(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file also yields an empty string, so a caller that must tell the two apart checks
  // for existence first.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The directory iterator holds a descriptor of its own and counts it too. That adds the same
  // amount to both calls, so comparing two counts still works.
  static size_t OpenDescriptors() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      (void)e;
      ++n;
    }
    return n;
  }

  fs::path dir_;
};

// The size is 2^33 - 1, so an offset cut to 32 bits would show. Seeking to 4294967295 and then one
// further crosses the 2^32 boundary, and -1 from the end gives 8589934590. Growing the file with
// truncate leaves a hole instead of writing gigabytes.
TEST_F(KzvFile, SparseFileBeyondFourGigabytes) {
  const std::string path = Path("sparse.bin");
  Put(path, "");
  ASSERT_EQ(::truncate(path.c_str(), 8589934591LL), 0);
  kzvRfile f(path);
  ASSERT_TRUE(f.IsValid());
  EXPECT_EQ(f.GetFileSize(), 8589934591ULL);
  EXPECT_EQ(f.Seek(4294967295LL, FILE_BEGIN), 4294967295ULL);
  EXPECT_EQ(f.GetPosition(), 4294967295ULL);
  EXPECT_EQ(f.Seek(1, FILE_CURRENT), 4294967296ULL);
  EXPECT_EQ(f.Seek(-1, FILE_END), 8589934590ULL);
  // A hole reads as zero, so the filler 9 shows whether Read really stored the byte.
  unsigned char b[4] = {9, 9, 9, 9};
  EXPECT_EQ(f.Read(b, 4), 1u);  // one byte before the end
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(f.Read(b, 4), 0u);  // at the end: 0, no exception
}

TEST_F(KzvFile, OpenModes) {
  struct Case {
    int mode;
    bool existing;      // the file is there, holding "keep"
    bool valid;         // the open succeeds
    uint32_t error;     // last error when it fails
    const char* after;  // contents afterwards; nullptr: no file
  };
  // Mode 1 needs an existing file, mode 2 creates or empties, mode 3 creates or keeps, and mode 4
  // keeps but needs an existing file. Modes 0 and 5 are outside the range and give 87 whether or
  // not the file is there, leaving the disk as it was.
  const Case cases[] = {
      {1, true, true, 0, "keep"},    {1, false, false, 2, nullptr},
      {2, true, true, 0, ""},        {2, false, true, 0, ""},
      {3, true, true, 0, "keep"},    {3, false, true, 0, ""},
      {4, true, true, 0, "keep"},    {4, false, false, 2, nullptr},
      {0, true, false, 87, "keep"},  {5, false, false, 87, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.existing ? " existing" : " missing"));
    const std::string path = Path("mode.bin");
    // The rows share one path, so whatever an earlier row left behind must go before the next one
    // starts.
    fs::remove(path);
    if (c.existing) Put(path, "keep");
    {
      zen::SetLastError(0);
      kzvRWfile f(path, c.mode);
      EXPECT_EQ(f.IsValid(), c.valid);
      if (!c.valid) {
        EXPECT_EQ(zen::GetLastError(), c.error);
        EXPECT_EQ(f.kzvRfile::GetState(), HandleState::Invalid);
        EXPECT_EQ(f.kzvWfile::GetState(), HandleState::Invalid);
      } else {
        EXPECT_EQ(f.kzvRfile::Fd(), f.kzvWfile::Fd());
      }
      // The path is recorded on both sides even when the open failed.
      EXPECT_EQ(f.kzvRfile::GetPath(), path);
      EXPECT_EQ(f.kzvWfile::GetPath(), path);
    }
    // The inner block has destroyed f by now, so the contents are read after the file is closed.
    if (c.after) {
      ASSERT_TRUE(fs::exists(path));
      EXPECT_EQ(Get(path), c.after);
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
  }
  // Plain readers and writers are modes 1 and 2.
  const std::string path = Path("plain.bin");
  EXPECT_FALSE(kzvRfile(path).IsValid());
  EXPECT_FALSE(fs::exists(path));
  Put(path, "old contents");
  { kzvWfile w(path); EXPECT_TRUE(w.IsValid()); }
  EXPECT_EQ(Get(path), "");
  // A directory is no file.
  zen::SetLastError(0);
  EXPECT_FALSE(kzvRfile(dir_.string()).IsValid());
  EXPECT_EQ(zen::GetLastError(), zen::kErrorAccessDenied);
}

TEST_F(KzvFile, EveryKindOfObjectReleasesItsDescriptor) {
  const std::string path = Path("fd.bin");
  const std::string missing = Path("missing.bin");
  Put(path, "0123456789");
  // Taken after Put has closed its stream, so a descriptor leaked by a block below makes the final
  // count larger.
  const size_t before = OpenDescriptors();
  {
    kzvRfile never;
    kzvRfile opened(path);
    kzvRfile failed(missing);
    kzvRfile reopened(path);
    reopened.Open(path);  // a second open closes the first descriptor
    reopened.Open(path);
    EXPECT_TRUE(opened.IsValid());
    EXPECT_FALSE(failed.IsValid());
    EXPECT_EQ(never.GetState(), HandleState::Null);
    EXPECT_EQ(failed.GetState(), HandleState::Invalid);
  }
  {
    kzvWfile never;
    kzvWfile opened(Path("w.bin"));
    kzvWfile failed(Path("no/such/dir.bin"));
    EXPECT_TRUE(opened.IsValid());
    opened.Open(Path("w2.bin"));
    EXPECT_FALSE(failed.IsValid());
  }
  {
    // Declaration order matters: rw1 must already hold the file when rw4 asks to edit it.
    kzvRWfile rw1(path, 1), rw2(Path("rw2.bin"), 2), rw3(Path("rw3.bin"), 3), rw4(path, 4);
    kzvRWfile failed(missing, 4), badMode(path, 9);
    EXPECT_FALSE(rw4.IsValid());  // rw1 holds a read lock
    rw2.Open(Path("rw2b.bin"), 3);    // reopen closes the shared descriptor once
    rw3.Open(path + "x", 2);
    rw3.Open(path);  // read side only: the shared one is closed first
    EXPECT_TRUE(rw3.kzvRfile::IsValid());
    EXPECT_EQ(rw3.kzvWfile::GetState(), HandleState::Null);
    // Afterwards the read side must be Null, or it would keep the number of a closed descriptor.
    kzvWfile& writeSide = rw2;  // the write side's own Open closes the shared one first
    writeSide.Open(Path("rw2c.bin"));
    EXPECT_TRUE(rw2.kzvWfile::IsValid());
    EXPECT_EQ(rw2.kzvRfile::GetState(), HandleState::Null);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(KzvFile, SharingReadersShareWritersDoNot) {
  const std::string path = Path("shared.bin");
  Put(path, "precious");
  {
    kzvRfile first(path);
    ASSERT_TRUE(first.IsValid());
    kzvRfile second(path);
    EXPECT_TRUE(second.IsValid());

    zen::SetLastError(0);
    kzvWfile writer(path);
    EXPECT_FALSE(writer.IsValid());
    EXPECT_EQ(writer.GetState(), HandleState::Invalid);
    EXPECT_EQ(zen::GetLastError(), zen::kErrorSharingViolation);
    EXPECT_EQ(Get(path), "precious");  // a refused writer empties nothing

    // Modes 3 and 4 would keep the contents, yet they are refused as well, because they ask for
    // writing while readers are open.
    for (int mode : {2, 3, 4}) {
      zen::SetLastError(0);
      kzvRWfile rw(path, mode);
      EXPECT_FALSE(rw.IsValid()) << mode;
      EXPECT_EQ(zen::GetLastError(), zen::kErrorSharingViolation) << mode;
    }
    EXPECT_EQ(Get(path), "precious");
  }
  {
    kzvRWfile editor(path, 4);
    ASSERT_TRUE(editor.IsValid());
    zen::SetLastError(0);
    kzvRfile reader(path);
    EXPECT_FALSE(reader.IsValid());
    EXPECT_EQ(zen::GetLastError(), zen::kErrorSharingViolation);
  }
  kzvWfile writer(path);  // nobody holds it any more
  EXPECT_TRUE(writer.IsValid());
}

// Ten bytes are written, the read side seeks to 2 and reads "cde", which leaves the common pointer
// at 5. The write side then replaces "fg" with "XY", so the length stays 10.
TEST_F(KzvFile, ReadWriteSidesShareTheFilePointer) {
  const std::string path = Path("rw.bin");
  kzvRWfile f(path, 3);
  ASSERT_TRUE(f.IsValid());
  const char text[] = "abcdefghij";
  EXPECT_EQ(f.Write(text, 10), 10u);
  EXPECT_EQ(f.kzvRfile::Seek(2, FILE_BEGIN), 2u);
  char got[4] = {};
  EXPECT_EQ(f.Read(got, 3), 3u);
  EXPECT_EQ(std::string(got, 3), "cde");
  // Reads do not move the recorded position; the other side's record is its own.
  EXPECT_EQ(f.kzvRfile::GetPosition(), 2u);
  EXPECT_EQ(f.kzvWfile::GetPosition(), 0u);
  // The write side continues where the read stopped.
  EXPECT_EQ(f.kzvWfile::Seek(0, FILE_CURRENT), 5u);
  EXPECT_EQ(f.Write("XY", 2), 2u);
  EXPECT_EQ(f.GetFileSize(), 10u);
  // f is still open here, so written bytes must be visible in the file without waiting for a
  // close.
  EXPECT_EQ(Get(path), "abcdeXYhij");
}

TEST_F(KzvFile, FailuresThrowMarkersAndKeepTheLastError) {
  kzvRfile never;
  char b[8];
  zen::SetLastError(0);
  EXPECT_THROW(never.Read(b, 8), kzvRfile::XRead);
  EXPECT_EQ(zen::GetLastError(), zen::kErrorInvalidHandle);
  EXPECT_THROW(never.Seek(0, FILE_BEGIN), kzvRfile::XSeek);
  // A size query reports failure through its return value, where Read and Seek throw.
  EXPECT_EQ(never.GetFileSize(), UINT64_MAX);

  kzvRfile failed(Path("missing"));
  EXPECT_THROW(failed.Read(b, 8), kzvRfile::XRead);
  kzvWfile wfailed(Path("no/dir/x"));
  EXPECT_THROW(wfailed.Write(b, 1), kzvWfile::XWrite);
  EXPECT_THROW(wfailed.Seek(0, FILE_END), kzvWfile::XSeek);

  const std::string path = Path("seek.bin");
  Put(path, "12345");
  kzvRfile f(path);
  ASSERT_TRUE(f.IsValid());
  EXPECT_EQ(f.Seek(3, FILE_BEGIN), 3u);
  // The code is copied inside the handler to show that it outlives the throw. From position 3, a
  // move of -10 would land at -7.
  uint32_t seen = 0;
  try {
    f.Seek(-10, FILE_CURRENT);
    ADD_FAILURE() << "a seek before the start succeeded";
  } catch (const kzvRfile::XSeek&) {
    seen = zen::GetLastError();
  }
  EXPECT_EQ(seen, zen::kErrorNegativeSeek);
  EXPECT_EQ(f.GetPosition(), 3u);  // unchanged by the failure
  EXPECT_THROW(f.Seek(0, 7), kzvRfile::XSeek);
  EXPECT_EQ(zen::GetLastError(), zen::kErrorInvalidParameter);

  // A write-only descriptor cannot be read.
  kzvRWfile wo(Path("wo.bin"), 2);
  ASSERT_TRUE(wo.IsValid());
  EXPECT_THROW(wo.Read(b, 1), kzvRfile::XRead);
}

TEST_F(KzvFile, DiskFullIsReportedAs112) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Mode 4 opens what exists without creating or emptying it. The device accepts the open and
  // refuses the data, so the error appears in Write and not in the constructor.
  kzvRWfile f("/dev/full", 4);
  ASSERT_TRUE(f.IsValid());
  const std::vector<char> data(100, 'x');
  zen::SetLastError(0);
  EXPECT_THROW(f.Write(data.data(), data.size()), kzvWfile::XWrite);
  EXPECT_EQ(zen::GetLastError(), zen::kErrorDiskFull);
}

TEST_F(KzvFile, ReadsLoopToTheCountAcrossAPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // A reader handed a pipe sees short reads from the kernel; the class still
  // returns the full count.
  struct PipeReader : kzvRfile {
    explicit PipeReader(int fd) { Adopt(fd); }
  } reader(p[0]);
  // Three bytes wait in the pipe before Read starts and four more come about 20 ms later. The
  // thread then closes the write end, which lets a request for 16 bytes return 7; with that end
  // left open, Read would go on waiting.
  ASSERT_EQ(::write(p[1], "abc", 3), 3);
  std::thread later([fd = p[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)!::write(fd, "defg", 4);
    ::close(fd);
  });
  // The zero fill terminates the text after the seven bytes, as the string comparison needs.
  char got[16] = {};
  EXPECT_EQ(reader.Read(got, sizeof got), 7u);
  EXPECT_STREQ(got, "abcdefg");
  // A std::thread destroyed while still joinable ends the program, so the join must come before
  // the scope closes.
  later.join();
}

TEST(KzvByteOrder, SwapsInPlaceAndByValue) {
  unsigned char b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The pair 2, 3 starts at an odd offset within the array and becomes 3, 2, with its neighbours 1
  // and 4 untouched.
  Swap2(b + 1);  // unaligned on purpose
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{1, 3, 2, 4}));
  unsigned char c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Swap4(c);
  EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{4, 3, 2, 1}));
  unsigned char d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Swap8(d);
  EXPECT_EQ(std::vector<int>(d, d + 8), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(Swap64(0x0102030405060708ull), 0x0807060504030201ull);
}

}  // namespace
