/*
 * Checks how a path alone decides the kind of medium, whether an image stands by itself or belongs
 * to a series, and what the program does with a path from the command line, which follows stricter
 * rules than the classification.
 */
#include <gtest/gtest.h>

#include "zen/shell/media.h"

using namespace zen::shell;

// Case does not matter, but the extension must match exactly: tif and JPG are known, tiff and jpeg
// are not. A dot in a folder name is no extension.
TEST(Media, ClassifyByExtension) {
  struct { const char* path; MediaKind kind; } cases[] = {
      {"/a/b.avi", MediaKind::Avi},   {"x.VSF", MediaKind::Vsf},   {"x.cin", MediaKind::Cine},
      {"x.Cine", MediaKind::Cine},    {"x.cci", MediaKind::Cine},  {"x.qkf", MediaKind::Qkf},
      {"x.mii", MediaKind::Mii},      {"x.mme", MediaKind::Mme},   {"x.pho", MediaKind::Pho},
      {"x.tif", MediaKind::Tif},      {"x.JPG", MediaKind::Jpg},   {"x.bmp", MediaKind::Bmp},
      {"x.bay", MediaKind::Bay},      {"x.tiff", MediaKind::None}, {"x.jpeg", MediaKind::None},
      {"/dir.avi/noext", MediaKind::None}, {"", MediaKind::None},
  };
  for (auto c : cases) EXPECT_EQ(classifyMedia(c.path, false).kind, c.kind) << c.path;
}

// Two minuses in the file name make an image single, and so does passing true. Neither applies to
// a video such as a-b-c.avi.
TEST(Media, SingleImageDecidedPerFile) {
  EXPECT_TRUE(classifyMedia("/x/a-b-c.jpg", false).singleImage);
  // A previous odd name does not make later series single images.
  EXPECT_FALSE(classifyMedia("/x/seq_0001.jpg", false).singleImage);
  EXPECT_TRUE(classifyMedia("/x/seq_0001.jpg", true).singleImage);
  EXPECT_FALSE(classifyMedia("/a-b-c/x-1.tif", false).singleImage);  // folder minuses do not count
  EXPECT_FALSE(classifyMedia("/x/a-b-c.avi", true).singleImage);
}

TEST(Media, CommandLine) {
  auto d = commandLineDecision("/m/a-b-c.jpg");
  EXPECT_EQ(d.kind, MediaKind::None);
  EXPECT_EQ(d.message, "Invalid filename, too many minuses");
  // The folder is handed back even when the file is refused.
  EXPECT_EQ(d.defdir, "/m");
  d = commandLineDecision("/m/a-b.jpg");
  EXPECT_EQ(d.kind, MediaKind::Jpg);
  EXPECT_TRUE(d.message.empty());
  // Refused here, although classifyMedia() knows the extension.
  EXPECT_EQ(commandLineDecision("/m/set.mii").kind, MediaKind::None);
  EXPECT_EQ(commandLineDecision("/m/x.txt").defdir, "/m");
  EXPECT_EQ(commandLineDecision("/m/x.cine").kind, MediaKind::Cine);
}
