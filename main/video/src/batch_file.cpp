/*
 * Batch files hold jobs back to back with no header or index: a state record, a step count and
 * that many step records. A job is therefore found by walking from the start, and listing, loading
 * and deleting share one scan for this. Appending and deleting build the whole new content in
 * memory and write it in one go. Listing and loading also refuse a job whose file names hold a NUL
 * byte. The remaining functions report which texts a batch file could not hold in full, derive a
 * scratch file name, and add numbered lines to a CSV movie list.
 */
#include "zen/video/batch_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "zen/base/codepage.h"
#include "zen/base/replace_file.h"
#include "zen/base/wholefile.h"
#include "zen/imagefile/imagefile.h"

namespace zen::video {

namespace fs = std::filesystem;

namespace {
constexpr size_t kStepSize = kAdjustmentRecSize;
// The fixed part of a job, 8378 bytes of state plus the 4-byte step count: 8382 bytes, which is
// also the whole length of a job without steps.
constexpr size_t kJobHead = VideoState::kSize + 4;

// Little-endian whatever the host. Each byte is widened to unsigned first, because shifting a top
// byte of 0x80 or more as a signed int would reach the sign bit.
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// One job found in the bytes: where it starts and how long it is.
struct JobSpan {
  size_t at = 0, size = 0;
  int32_t steps = 0;
};

// Walks the jobs; stops at the end of the bytes or at a damaged job, whose
// reason goes to `error`.
std::vector<JobSpan> ScanJobs(std::span<const uint8_t> b, std::string* error, int stopAfter = -1) {
  // Jobs found before a damaged one are still returned. The error text is written only on damage
  // and not cleared here, so ListJobs and DeleteBatchJob pass in an empty string and can take an
  // empty result as a scan without damage.
  std::vector<JobSpan> jobs;
  size_t at = 0;
  while (at < b.size()) {
    // The job with index stopAfter is itself still read: with 0 the loop ends after one job.
    // Damage behind the wanted job then goes unseen and does not hinder loading it.
    if (stopAfter >= 0 && static_cast<int>(jobs.size()) > stopAfter) break;
    const size_t left = b.size() - at;
    const std::string which = "Batch job " + std::to_string(jobs.size() + 1);
    // Must come before the step count is read, and it also keeps the subtraction of kJobHead from
    // wrapping below zero.
    if (left < kJobHead) {
      if (error) *error = which + " is cut short: " + std::to_string(left) + " bytes where a job needs at least " +
                          std::to_string(kJobHead);
      break;
    }
    int32_t n = Get32(b.data() + at + VideoState::kSize);
    // The sign is tested first, since a negative count cast to unsigned would become huge. The
    // product is formed in 64 bits, so a large count from a damaged file cannot wrap into a size
    // that seems to fit.
    if (n < 0 || static_cast<uint64_t>(n) * kStepSize > left - kJobHead) {
      if (error) *error = which + " is damaged: " + std::to_string(n) + " steps do not fit in the " +
                          std::to_string(left - kJobHead) + " bytes left";
      break;
    }
    JobSpan j{at, kJobHead + static_cast<size_t>(n) * kStepSize, n};
    jobs.push_back(j);
    // A job is at least kJobHead long and was checked to fit, so the walk always advances and
    // never passes the end of the bytes.
    at += j.size;
  }
  return jobs;
}

// A job's texts that name files hold no NUL byte: no path does, and a
// length byte that runs past the name's end brings the zeros after it in.
std::string JobNameFault(const VideoState& s) {
  if (s.fileName.find('\0') != std::string::npos) return "its medium's file name (state offset 0) holds a NUL byte";
  if (s.camera[kBatchOutputFile].find('\0') != std::string::npos)
    return "its output file name (state offset " + std::to_string(kBatchOutputNameOffset) + ") holds a NUL byte";
  return {};
}

// The output names of the jobs; `nameFault` tells a job refused for a name
// from one whose bytes do not hold a job.
int ListJobs(std::span<const uint8_t> bytes, std::vector<std::string>& names, std::string* error, bool* nameFault) {
  names.clear();
  if (nameFault) *nameFault = false;
  std::string why;
  // The scan is complete before the first pass of this loop. A name fault in an earlier job
  // therefore overwrites the reason of damage found further on, and the caller hears of the first
  // bad job.
  for (const JobSpan& j : ScanJobs(bytes, &why)) {
    VideoState s;
    // The result needs no check: the scan accepts only jobs with a full state record.
    s.decode(bytes.subspan(j.at, VideoState::kSize));
    if (const std::string fault = JobNameFault(s); !fault.empty()) {
      why = "Batch job " + std::to_string(names.size() + 1) + ": " + fault;
      if (nameFault) *nameFault = true;
      break;
    }
    names.push_back(s.camera[kBatchOutputFile]);
  }
  if (error) *error = why;
  return static_cast<int>(names.size());
}

// The file named in front of a reason that does not name it yet.
std::string NamingFile(const std::string& path, const std::string& why) {
  // An empty reason stays empty, since callers read it as success.
  return why.empty() || why.find(path) != std::string::npos ? why : path + ": " + why;
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
  const std::string problem = RegularFileProblem(path);
  // Depends on the exact wording RegularFileProblem returns; with other wording a missing file
  // would be reported as not being a batch file.
  if (problem == "file does not exist") {
    if (error) *error = "Batch file not found: " + path;
    return false;
  }
  if (!problem.empty()) {
    if (error) *error = path + " is not a batch file: " + problem;
    return false;
  }
  return imagefile::readFile(path, out, error);
}
}  // namespace

std::vector<uint8_t> EncodeBatchJob(const VideoState& state, const std::vector<TAdjustmentRec>& steps) {
  std::vector<uint8_t> b = state.encode();
  const uint32_t n = static_cast<uint32_t>(steps.size());
  // Low byte first, as Get32 reads it back.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
  size_t at = b.size();
  // Sized before the loop so that each record is written in place; growing the vector inside the
  // loop could move the buffer under the span.
  b.resize(at + steps.size() * kStepSize);
  for (const TAdjustmentRec& r : steps) {
    WriteAdjustmentRec(r, std::span<uint8_t>(b.data() + at, kStepSize));
    at += kStepSize;
  }
  return b;
}

bool AppendBatchJob(const std::string& batchFile, const VideoState& state, const std::vector<TAdjustmentRec>& steps,
                    std::string* error) {
  std::vector<uint8_t> bytes;
  std::error_code ec;
  // A missing file starts as an empty batch. One that exists but cannot be read ends the call,
  // because going on would write a file holding only the new job.
  if (fs::exists(batchFile, ec) && !imagefile::readFile(batchFile, bytes, error)) return false;
  std::vector<uint8_t> job = EncodeBatchJob(state, steps);
  bytes.insert(bytes.end(), job.begin(), job.end());
  return imagefile::writeFileAtomic(batchFile, bytes, error);
}

int ReadBatchJobNames(std::span<const uint8_t> bytes, std::vector<std::string>& names, std::string* error) {
  return ListJobs(bytes, names, error, nullptr);
}

int ReadBatchJobNames(const std::string& batchFile, std::vector<std::string>& names, std::string* error) {
  names.clear();
  std::vector<uint8_t> bytes;
  if (!ReadAll(batchFile, bytes, error)) return 0;
  std::string why;
  bool nameFault = false;
  // A positive count can come with a reason: the names in front of a bad job stay listed, so
  // callers have to look at both.
  const int n = ListJobs(std::span<const uint8_t>(bytes), names, &why, &nameFault);
  // Not even the first job reads: whatever the file is, it is no batch.
  if (n == 0 && !why.empty() && !nameFault) why = batchFile + " is not a batch file: " + why;
  if (error) *error = NamingFile(batchFile, why);
  return n;
}

bool ReadBatchJob(std::span<const uint8_t> bytes, VideoState& state, int index, std::vector<TAdjustmentRec>& steps,
                  std::string* error) {
  if (index < 0) {
    if (error) *error = "No batch job " + std::to_string(index);
    return false;
  }
  std::vector<JobSpan> jobs = ScanJobs(bytes, error, index);
  if (static_cast<int>(jobs.size()) <= index) {
    // If damage ended the scan early, its reason is kept, as it says more than the plain
    // missing-job text.
    if (error && error->empty()) *error = "No batch job " + std::to_string(index + 1);
    return false;
  }
  const JobSpan& j = jobs[static_cast<size_t>(index)];
  // Decoded into a local first, so a refused job leaves the caller's state and steps as they were.
  VideoState s;
  s.decode(bytes.subspan(j.at, VideoState::kSize));
  if (const std::string fault = JobNameFault(s); !fault.empty()) {
    if (error) *error = "Batch job " + std::to_string(index + 1) + ": " + fault;
    return false;
  }
  state = std::move(s);
  // The records are appended; whatever the steps vector already holds stays in front of them.
  size_t at = j.at + kJobHead;
  for (int32_t k = 0; k < j.steps; ++k, at += kStepSize)
    steps.push_back(ReadAdjustmentRec(bytes.subspan(at, kStepSize)));
  return true;
}

bool ReadBatchJob(const std::string& batchFile, VideoState& state, int index, std::vector<TAdjustmentRec>& steps,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(batchFile, bytes, error)) return false;
  std::string why;
  if (ReadBatchJob(std::span<const uint8_t>(bytes), state, index, steps, &why)) return true;
  if (error) *error = NamingFile(batchFile, why);
  return false;
}

bool DeleteBatchJob(const std::string& batchFile, int index, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(batchFile, bytes, error)) return false;
  std::string scanError;
  std::vector<JobSpan> jobs = ScanJobs(bytes, &scanError);
  if (index < 0 || index >= static_cast<int>(jobs.size())) {
    if (error) *error = scanError.empty() ? "No batch job " + std::to_string(index + 1) : scanError;
    return false;
  }
  // Example: three jobs without steps and 100 stray bytes make 25246 bytes. Deleting index 1 keeps
  // 0 to 8381 and 16764 to 25145, then the tail from 25146 on, 16864 bytes in all.
  std::vector<uint8_t> kept;
  kept.reserve(bytes.size());
  for (size_t k = 0; k < jobs.size(); ++k)
    if (static_cast<int>(k) != index)
      kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(jobs[k].at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(jobs[k].at + jobs[k].size));
  // A damaged tail is carried over as it was: deleting one job must not
  // throw away bytes the user may still recover.
  size_t end = jobs.empty() ? 0 : jobs.back().at + jobs.back().size;
  kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());

  ReplaceFile file(batchFile);
  // Each test runs only if the one before passed, so a failed write is never committed.
  if (!file.ok() || !file.Write(std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size())) ||
      !file.Commit()) {
    if (error) *error = "Cannot replace " + batchFile + ": " + file.Error();
    return false;
  }
  return true;
}

namespace {
// The bytes of the UTF-8 sequence that `lead` starts; 1 for a byte that
// starts none.
size_t SequenceLength(uint8_t lead) {
  // For example 0xE2 masked with 0xF0 gives 0xE0, so three bytes. Continuation bytes, 0x80 to
  // 0xBF, match no mask and fall through to 1.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The piece must not be empty. A character cut off by the end of the text fails the length test.
bool IsSequence(const std::string& piece) {
  if (piece.size() != SequenceLength(static_cast<uint8_t>(piece[0]))) return false;
  for (size_t i = 1; i < piece.size(); ++i)
    if ((static_cast<uint8_t>(piece[i]) & 0xC0) != 0x80) return false;
  // A lone continuation byte also has length 1 and passes the tests above, so a single byte counts
  // only when it is ASCII.
  return piece.size() > 1 || static_cast<uint8_t>(piece[0]) < 0x80;
}
}  // namespace

std::string BatchTextLoss(const std::string& text) {
  // The text is encoded one character at a time because the encoder's flag tells only that
  // something was replaced, not what. An empty result means the text is kept whole.
  const CodePage cp = SystemCodePage();
  std::vector<std::string> lacking;
  for (size_t at = 0; at < text.size();) {
    std::string piece = text.substr(at, std::min(SequenceLength(static_cast<uint8_t>(text[at])), text.size() - at));
    // A byte that starts no whole character stands alone.
    if (!IsSequence(piece)) piece.resize(1);
    // Advances by the piece as shortened above, so the bytes after a stray one are examined again
    // as possible characters.
    at += piece.size();
    bool replaced = false;
    EncodeFromUtf8(piece, cp, &replaced);
    if (!replaced) continue;
    // A byte that is no character is named by its value.
    if (!IsSequence(piece)) {
      // A stray byte 0xE9 is shown as \xE9: the high half 14 picks E, the low half 9 picks 9.
      static const char* hex = "0123456789ABCDEF";
      const auto b = static_cast<uint8_t>(piece[0]);
      piece = std::string("\\x") + hex[b >> 4] + hex[b & 15];
    }
    // Each character is named once, in order of first appearance.
    if (std::find(lacking.begin(), lacking.end(), piece) == lacking.end()) lacking.push_back(std::move(piece));
  }
  std::string why;
  if (!lacking.empty()) {
    why = "the batch file (code page " + std::to_string(static_cast<int>(cp)) + ") cannot hold the character" +
          (lacking.size() == 1 ? "" : "s");
    for (const std::string& c : lacking) why += " " + c;
  }
  // Measured after encoding, since the limit applies to the stored bytes; a character of two UTF-8
  // bytes may take only one in the code page. 255 bytes still fit, 256 are reported.
  const size_t bytes = EncodeFromUtf8(text, cp).size();
  if (bytes > 255)
    why += (why.empty() ? "" : "; ") + std::string("the batch file keeps 255 bytes of a text, this one has ") +
           std::to_string(bytes);
  return why;
}

std::vector<std::string> BatchJobTextLosses(const VideoState& s, const std::vector<TAdjustmentRec>& steps) {
  std::vector<std::string> lines;
  auto check = [&](const std::string& what, const std::string& text) {
    if (const std::string why = BatchTextLoss(text); !why.empty()) lines.push_back(what + ": " + why);
  };
  check("the output file name", s.camera[kBatchOutputFile]);
  check("the medium's file name", s.fileName);
  check("the medium's sequence name", s.sequenceBase);
  check("the description", s.description);
  check("the frame-number text at 520", s.paddedFrameText);
  check("the frame-number text at 1048", s.frameNumberText);
  // The output file name was checked above under a clearer label. Being the last entry, it leaves
  // the others numbered 1 to 16.
  for (size_t k = 0; k < s.camera.size(); ++k)
    if (k != kBatchOutputFile) check("camera text " + std::to_string(k + 1), s.camera[k]);
  for (size_t k = 0; k < s.batchTexts.size(); ++k) check("batch text " + std::to_string(k + 1), s.batchTexts[k]);
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string step = "step " + std::to_string(i + 1) + "'s ";
    check(step + "file name", steps[i].FileName);
    check(step + "text", steps[i].Text);
    check(step + "caption", steps[i].Caption);
    check(step + "font name", steps[i].FontName);
  }
  return lines;
}

std::string BatchScratchName(const std::string& outputName) {
  std::string base = outputName;
  // Only a dot exactly four characters from the end counts as the start of an extension: run.avi
  // gives run~.AVI, but clip.jpeg gives clip.jpeg~.AVI.
  if (base.size() >= 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
  return base + "~.AVI";
}

std::string MovieListName(const std::string& movieSetFile) {
  std::string s = movieSetFile;
  // Cuts three characters unseen and keeps the dot, so the name needs a three-letter extension:
  // set.mov gives set.csv. The size test keeps the subtraction from wrapping for shorter names.
  s.resize(s.size() >= 3 ? s.size() - 3 : 0);
  return s + "csv";
}

namespace {
// A text that would shift the later columns is quoted.
std::string CsvField(const std::string& t) {
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) {
    // A quote inside a quoted field is doubled, so that a reader does not take it for the field's
    // end.
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}
}  // namespace

std::string MovieListLine(int lineNumber, const VideoState& s) {
  // Fifteen columns, two of them empty, between the description and DIGITAL. The line end is left
  // to the caller.
  std::string l = std::to_string(lineNumber) + ",Q0000," + CsvField(s.camera[kImagerMake]) + "," +
                  CsvField(s.camera[kLensFocalLength]) + "," + std::to_string(s.frameRate) + ",Q0000," +
                  CsvField(s.description) + ",,,DIGITAL,";
  l += CsvField(s.camera[kLocationX]) + "," + CsvField(s.camera[kLocationY]) + "," + CsvField(s.camera[kLocationZ]) +
       "," + CsvField(s.camera[kThetaX]) + "," + CsvField(s.camera[kThetaY]);
  return l;
}

bool AppendMovieListLine(const std::string& movieSetFile, const VideoState& state, std::string* error) {
  const std::string csv = MovieListName(movieSetFile);
  std::vector<uint8_t> bytes;
  std::error_code ec;
  if (fs::exists(csv, ec) && !imagefile::readFile(csv, bytes, error)) return false;
  // Counts the lines already there to number the new one. With two lines, the second lacking its
  // line end, the loop finds 1, the block below makes it 2 and completes that line, and the new
  // line gets number 3.
  int lines = 0;
  for (uint8_t c : bytes)
    if (c == '\n') ++lines;
  if (!bytes.empty() && bytes.back() != '\n') {
    // The last line has no line end: it counts, and gets one first.
    ++lines;
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  std::string line = MovieListLine(lines + 1, state) + "\r\n";
  bytes.insert(bytes.end(), line.begin(), line.end());
  return imagefile::writeFileAtomic(csv, bytes, error);
}

}  // namespace zen::video
