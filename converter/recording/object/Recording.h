// Opening any recording: a VSFF file, else a camera data magazine, else a
// raw image file.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "magazine/MagazineRecording.h"
#include "object/QxIVSFF.h"
#include "object/RawFile.h"

using Recording = std::variant<std::unique_ptr<QxIVSFF>, std::unique_ptr<vemRowFile>,
                               std::unique_ptr<MagazineRecording>>;

// Whether the file's first four bytes are "VSFF": such a file is a VSFF
// recording or no recording at all, and the VSFF reader's failure is the
// one to report.
bool HasVsffSignature(const std::string& path);

// Tries the readers in order. A VSFF reader that does not recognise the file
// (VSFFException) hands over to the next reader, except with access mode 3
// and for files that carry the VSFF signature;
// any other failure of the VSFF step ends the open: kzvException values as
// thrown, anything else as code 219. The magazine comes next: one that opens
// and whose scene 0 can be selected is the recording; its refusal
// (kzvException) hands over to the raw image file, whose failure is the one
// reported. Inspecting a magazine never touches its volume: no medium lock,
// no dismount.
Recording openRecording(const std::string& path, bool crcCheck, int accessMode = 1);

// What the reader noticed on a recording it opened, one line each: the VSFF
// reader's notes, and an FPN section whose geometry its own bytes
// contradict (the converters develop without the correction and say so in
// the same words). The tools that read recordings print these as warnings.
std::vector<std::string> ReaderNotices(const Recording& rec);
