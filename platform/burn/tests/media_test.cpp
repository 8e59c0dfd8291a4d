/*
 * Checks the media code's pure functions with hand-written inputs, so no drive is needed. The
 * first two tests go from profile numbers to disc types and then to a drive's capabilities, the
 * third matches an asked write speed to the speeds a drive lists, and the last builds the reason
 * given for a failed operation. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "zen/burn/media.h"

namespace zen::burn {
namespace {

TEST(DiscBurnerMedia, ProfilesGiveDiscTypes) {
  const struct {
    int profile;
    int type;
  } cases[] = {
      {0x00, kNoDisc}, {0x08, kCdRom}, {0x09, kCdR},      {0x0A, kCdRw},      {0x10, kDvdRom},
      {0x11, kDvdR},   {0x15, kDvdR},  {0x16, kDvdR},     {0x12, kDvdRam},    {0x13, kDvdRw},
      {0x14, kDvdRw},  {0x1B, kDvdPlusR}, {0x2B, kDvdPlusR}, {0x1A, kDvdPlusRw}, {0x40, kBd},
      {0x41, kBd},     {0x42, kBd},    {0x43, kBd},       {0xFFFF, kNoDisc},
  };
  // A mismatch prints the profile in hex, so it can be found in the table as written.
  for (const auto& c : cases) EXPECT_EQ(DiscTypeFromProfile(c.profile), c.type) << std::hex << c.profile;
  // Everything below DVD-ROM is a CD.
  EXPECT_LT(DiscTypeFromProfile(0x0A), 4);
  EXPECT_GE(DiscTypeFromProfile(0x10), 4);
}

TEST(DiscBurnerMedia, CapabilitiesFromInformationAndProfiles) {
  DriveInfoFlags f;
  f.readCdr = f.readCdrw = f.readDvdRom = f.readDvdR = true;
  f.writeCdr = f.writeCdrw = f.writeDvdR = f.writeSimulate = true;
  const std::vector<SpeedDescriptor> cd = {{7056, 7056}, {5292, 7056}, {3528, 7056}, {1411, 7056}};
  // None of the flags set above names DVD-RW or the plus formats, so the profile list has to
  // supply them: 0x13 and 0x14 for DVD-RW, 0x1B for DVD+R, 0x1A for DVD+RW. 0x12 is left out,
  // which is why DVD-RAM must stay off.
  DriveCaps c = CapsFrom(f, {0x09, 0x0A, 0x10, 0x11, 0x13, 0x14, 0x1A, 0x1B}, cd, true);
  EXPECT_TRUE(c.writeCdr && c.writeCdrw && c.writeDvdR && c.writeTest && c.underrunProtection);
  EXPECT_TRUE(c.readDvd && c.readDvdR);
  EXPECT_TRUE(c.writeDvdRw && c.readDvdRw);
  EXPECT_TRUE(c.writeDvdPlusR && c.writeDvdPlusRw);
  EXPECT_FALSE(c.writeDvdRam || c.readDvdRam);
  EXPECT_EQ(c.maxWriteSpeed, 7056);
  EXPECT_EQ(c.maxReadSpeed, 7056);

  // No DVD-RW profile: no DVD-RW flag, whatever else the drive does.
  c = CapsFrom(f, {0x09, 0x0A, 0x1B}, {}, false);
  EXPECT_FALSE(c.writeDvdRw || c.readDvdRw);
  EXPECT_TRUE(c.writeDvdPlusR);
  EXPECT_FALSE(c.writeDvdPlusRw);
  // Follows the last argument, true in the first call and false here, while the flags are the same
  // in both.
  EXPECT_FALSE(c.underrunProtection);
  EXPECT_EQ(c.maxWriteSpeed, 0);

  const DriveCaps file = FileDriveCaps();
  EXPECT_TRUE(file.readDvdRam && file.writeDvdRam && file.writeTest);
  EXPECT_FALSE(file.writeCdr || file.writeDvdR);
}

// Asking 7000 of the CD list gives 5292, the fastest entry not above it. Asking 1000, below every
// entry, gives the slowest, 1411, and 0 stays 0.
TEST(DiscBurnerMedia, AcceptedSpeedIsFastestNotAbove) {
  const std::vector<SpeedDescriptor> cd = {{7056, 0}, {5292, 0}, {3528, 0}, {1411, 0}};
  const std::vector<SpeedDescriptor> dvd = {{22160, 0}, {11080, 0}, {5540, 0}};
  const struct {
    const std::vector<SpeedDescriptor>* list;
    int asked, accepted;
  } cases[] = {
      {&cd, 0, 0},       {&cd, 7056, 7056}, {&cd, 7000, 5292},  {&cd, 1416, 1411},
      {&cd, 1000, 1411}, {&dvd, 11080, 11080}, {&dvd, 20000, 11080}, {&dvd, 100, 5540},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptedWriteSpeed(*c.list, c.asked), c.accepted) << c.asked;
  // With no listed speeds there is no slowest entry to fall back on, so even a nonzero request
  // gives 0.
  EXPECT_EQ(AcceptedWriteSpeed({}, 1416), 0);
}

// A failed write's reason says what failed: libisofs' "Image write
// cancelled", which follows whatever stopped libburn, never stands first;
// where it came last, libburn's summary before it leads, as it leads a
// write that failed with the generator already done.
TEST(DiscBurnerMedia, AFailedOperationSaysWhatFailedFirst) {
  const std::string cancelled = "Image write cancelled";
  const std::string burn = "Burn run failed: Cannot write desired amount of 32768 bytes.";
  const std::string limit = "write(2) returned -1. (File too large)";
  const std::string stopped = "The session's data stopped before its end (libisofs: Image write cancelled)";
  const struct {
    const char* what;
    // The summary leads and the first error follows after a colon, unless both are the same text,
    // which is then said once. The last error matters when it is the cancel: with no summary to
    // lead, the reason becomes the stopped-data sentence.
    std::string first, last, summary, said;
  } cases[] = {
      {"no error", "", "", "", ""},
      {"one error", burn, burn, burn, burn},
      {"the first error, then the summary", limit, burn, burn, burn + ": " + limit},
      {"the summary alone, the first gone", "", burn, burn, burn},
      {"one error, then the cancel", limit, cancelled, limit, limit},
      {"the first error, the summary, then the cancel", limit, cancelled, burn, burn + ": " + limit},
      {"the summary, then the cancel", burn, cancelled, burn, burn},
      {"the cancel alone", cancelled, cancelled, "", stopped},
      {"the cancel alone, the first gone", "", cancelled, "", stopped},
      {"the cancel, then the summary", cancelled, burn, burn, burn + ": " + cancelled},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OperationReason(c.first, c.last, c.summary), c.said)
        << c.what << "; first: " << c.first << "; last: " << c.last << "; summary: " << c.summary;
}

}  // namespace
}  // namespace zen::burn
