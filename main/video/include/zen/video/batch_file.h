// Batch-job files (".qpb"): jobs end to end, no header. A job is the
// 8378-byte video state, a signed 32-bit little-endian step count n and n
// 2465-byte adjustment records. Also the movie-list line appended beside a
// movie set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zen/imaging/adjustment.h"
#include "zen/video/video_state.h"

namespace zen::video {

// One job's bytes.
std::vector<uint8_t> EncodeBatchJob(const VideoState& state, const std::vector<TAdjustmentRec>& steps);

// Appends a job; a missing file is created. The old contents plus the job go
// to a temporary name that is renamed over the file. False with a reason.
bool AppendBatchJob(const std::string& batchFile, const VideoState& state, const std::vector<TAdjustmentRec>& steps,
                    std::string* error = nullptr);

// What the batch file would not keep of a text it stores (texts are stored
// in the system code page, CP1252 unless set otherwise, in fields of 255
// bytes): empty when it keeps the text whole; else why, naming each
// character the code page lacks ("the batch file (code page 1252) cannot
// hold the characters č 日"), or the text's length past 255 bytes.
std::string BatchTextLoss(const std::string& text);

// Every text of a job that the batch file would not keep as it is, one
// line each: what the text is, then BatchTextLoss's reason. Empty when the
// job is stored as it stands.
std::vector<std::string> BatchJobTextLosses(const VideoState& state, const std::vector<TAdjustmentRec>& steps);

// Where a job's state keeps its output file name (a length byte and 255
// characters).
inline constexpr size_t kBatchOutputNameOffset = 1326 + 256 * kBatchOutputFile;

// The output file names of the jobs, in order; returns how many were read.
// A damaged job (short state, negative count, steps beyond the end) or one
// whose medium's or output file name holds a NUL byte ends the listing with
// `error` naming it (and the batch file, in the form that reads it); the jobs
// before it stay listed. A missing file gives 0 and an error.
int ReadBatchJobNames(const std::string& batchFile, std::vector<std::string>& names, std::string* error = nullptr);
int ReadBatchJobNames(std::span<const uint8_t> bytes, std::vector<std::string>& names, std::string* error = nullptr);

// Job `index`: its state and its steps appended to `steps`. False when the
// job is not there, a job up to it is damaged or its names hold a NUL byte.
bool ReadBatchJob(const std::string& batchFile, VideoState& state, int index, std::vector<TAdjustmentRec>& steps,
                  std::string* error = nullptr);
bool ReadBatchJob(std::span<const uint8_t> bytes, VideoState& state, int index, std::vector<TAdjustmentRec>& steps,
                  std::string* error = nullptr);

// Copies every other job to the batch file's name + "~" and renames the copy
// over the batch file; a failed rename leaves the copy. Jobs are copied byte
// for byte. False with a reason (nothing changed when the job is missing).
bool DeleteBatchJob(const std::string& batchFile, int index, std::string* error = nullptr);

// "<name minus its last four characters>~.AVI": the name an output reserves
// while its job waits. The name stays whole when its fourth-last character is
// not a dot.
std::string BatchScratchName(const std::string& outputName);

// The movie-list CSV beside a movie set: the set's name with its last three
// characters replaced by "csv".
std::string MovieListName(const std::string& movieSetFile);
// The line for a state, numbered `lineNumber`, without its line end.
std::string MovieListLine(int lineNumber, const VideoState& state);
// Counts the CSV's lines and appends the next one with CR LF; the file is
// created when missing. False with a reason.
bool AppendMovieListLine(const std::string& movieSetFile, const VideoState& state, std::string* error = nullptr);

}  // namespace zen::video
