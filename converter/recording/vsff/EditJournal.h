// An undo journal for edits made in place in a recording. Before the first
// byte of the file changes, the bytes about to be overwritten are stored in a
// file beside it ("NAME.journal", written under a temporary name, flushed and
// renamed); once every changed byte is flushed the journal is removed. An
// edit cut short by a kill or a power loss leaves the journal, and the next
// open of the recording writes the stored bytes back, so that the file holds
// either the whole edit or none of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JournalRange {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;  // the bytes there before the edit
};

// The journal's name for a recording.
std::string EditJournalPath(const std::string& recording);

// Stores the ranges as the undo journal of the recording (whose size is
// `fileSize`) and flushes it. False when it could not be stored; nothing
// is then left behind.
bool WriteEditJournal(const std::string& recording, uint64_t fileSize,
                      const std::vector<JournalRange>& ranges);

// Removes the journal once the edit is flushed; false when it stays.
bool RemoveEditJournal(const std::string& recording);

// Writes back the bytes of an edit that was cut short, when the recording
// has a valid journal and nobody else has the file open for writing. Gives
// true when nothing is left to undo (no journal, or undone), false when a
// journal stays (file busy or not writable). A file that is not a journal
// of ours is left alone.
bool UndoInterruptedEdit(const std::string& recording);

// The ranges of a valid journal of ours that waits beside the recording and
// fits it (a file of `fileSize` bytes), oldest bytes as stored; false when
// there is none. A reader that could not write them back reads the
// recording through them, as the undo would leave it.
bool ReadPendingEditJournal(const std::string& recording, uint64_t fileSize, std::vector<JournalRange>& ranges);
