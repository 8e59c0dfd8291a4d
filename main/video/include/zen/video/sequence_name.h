// Numbered image series: the number in a file name, frame names, counting.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zen::video {

struct SequenceName {
  bool single = true;
  std::string base;       // folder + "/" + the part in front of the number
  std::string extension;  // the opened file's extension, as spelled
  int first = 0;
  int digits = 1;         // width of the number, sign included until counted
};

// The number is an optional single "-" and at least one digit, fitting in
// int32, that runs to the end of the stem (the name up to its first ".").
// It starts at the stem's first "-", else at the first digit followed by a
// digit or ending the stem. Anything else is a single image.
SequenceName ParseSequenceName(std::string_view path, bool singleImageOption);

// Decimal text of n with zeros after the sign up to `digits` characters; a
// longer number is written in full.
std::string PadFrameNumber(long long n, int digits);

// Counts the consecutive existing files from name.first on. Lowers the digit
// count once when the series runs from negative numbers, so that afterwards
// it counts digits without the sign. Stops at the first missing file and at
// the largest int32.
using ExistsFn = std::function<bool(const std::string&)>;
int CountSequence(SequenceName& name, const ExistsFn& exists);

// File of frame n of a counted series.
std::string SequenceFrameFile(const SequenceName& name, int n);

}  // namespace zen::video
