// Where the writer puts a session on a medium whose table of sessions
// libisoburn reads from the medium's own head (image files, block devices,
// other overwriteable media): from a survey of the medium's blocks to a
// placement, what is written over, what is taken back and what is refused.
// No libburn here: the medium is read through layout::ReadBlocks.
//
// The rule: a session is written over a block only where the block is free
// or is what a write of this writer's that did not reach its end left;
// everything else on the medium is kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc_layout.h"

namespace zen::burn::placement {

// What the writer knows of a medium before it looks at its blocks.
struct Medium {
  layout::ReadBlocks read;
  // The first block at or after `lba` that may hold a byte other than zero
  // (an image file's holes); unset: every block is read.
  std::function<int64_t(int64_t lba)> nextData;
  int64_t fileEnd = -1;   // an image file's end in blocks; -1: not an image file
  off_t fileBytes = -1;   // the image file's length
  int64_t capacity = -1;  // a device's readable blocks; -1: not known
  // The last session the table lists (the last of the chain of sessions
  // with their own descriptors, else the one that ends last); unset: none.
  struct Listed {
    int64_t start = 0;
    int64_t blocks = 0;
  };
  std::optional<Listed> last;
  // Every session the table lists: what libblkid names inside one, or
  // inside a file of its tree, is its data.
  std::vector<Listed> listed;
  std::string mark;  // the writer's mark (layout::SessionMark)
  int64_t sessionBlocks = 0;  // the blocks the new session takes
};

// What the writer found on the medium past the end its table gives, read
// from the medium's own blocks.
struct Survey {
  bool done = false;
  layout::WalkOutput walk;
  int64_t lastEnd = 0;  // where the last session the table lists ends
  std::optional<layout::Primary> head;
  layout::TreeEnd headTree;
  int64_t partitionsEnd = 0;
  std::vector<layout::Partition> partitions;
  int64_t fileEnd = -1;  // an image file's end in blocks; -1: not an image file
  off_t fileBytes = -1;
  int64_t capacity = -1;  // a device's readable blocks; -1: not known
  int64_t sessionBlocks = 0;  // the blocks the new session takes
};

// Reads the medium past the end of its last listed session for a session
// libisoburn would start at `start`, looked for from `at` on (the walk
// reads the blocks a session there would take, and 16 more); -1: `start`.
Survey Surveyed(const Medium& m, int64_t start, int64_t at = -1);

// Where the session goes. On media whose table libisoburn reads from the
// medium's own head, the head's size may end before what the medium
// holds: a session the table does not list (found by its descriptors), a
// partition the MBR names, the files and folders of the head's tree
// (which an import takes in), on an image file any block that is not
// zero. The session then starts after all of it, on a 32-block boundary
// as libisoburn aligns sessions. The rest of a write of this writer's
// that did not reach its end is written over when nothing before it
// reaches into it and the session ends before what bounds the rest
// (layout::Walk); else the session goes after what follows, and the rest,
// up to its bound, goes before the new head is written. Where nothing lies between
// the last session and an overstating head's end, the session starts
// where the chain of sessions expects it.
// How the blocks a write changes past the head (blocks 0-31, put back as
// the write read them) go back when the write is not told written.
enum class PutBack {
  kNothing,     // none may be taken back (the medium is not written through emulation)
  kImageHoles,  // an image file that held only zeros from the session's start: holes again, its old length
  kRestHoles,   // an image file, over the rest of a killed write: holes up to the rest's bound, or cut where
                // the rest ran to the file's end
  kZeros,       // other media: zeros again (the blocks held nothing the writer keeps)
  kRestHead,    // other media, over the rest of a killed write: its first blocks back, zeros past its end
  kImageBytes,  // an image file that held data where the session goes (what an erase left): those bytes,
                // kept before the write, back, and its old length
};

struct Placement {
  int64_t start = 0;
  PutBack putBack = PutBack::kNothing;
  std::string what;     // what the medium holds that moved the session, for the log
  std::string how;      // where the session goes for it, up to its block
  std::string refusal;  // why no session is written
  // The rest of a write of the writer's, up to its bound: written over,
  // or with `clearRest` taken back before the head is written (made holes
  // on an image file, its descriptors marked erased on other media).
  layout::FoundSession remains;  // start 0: none
  bool clearRest = false;
  int64_t room = 0;  // written over: the session may end up to this block
  int64_t zerosFrom = -1;        // an image file holds only zeros from here on; -1: not known
  off_t fileBytes = -1;          // the image file's length
};
Placement Place(int64_t start, const Survey& s);

// A medium that reads blank (no ISO 9660 head at block 16: new, another
// file system, or an erase's mark) is written from block 32 only when it
// holds nothing the session would hide or overwrite.

// What an erase left on a medium whose head it marked ("CDXX1" at block
// 16): the head itself, the system area before it, and the chain of erased
// sessions from block 32 on (by their own descriptors, marked or not) up
// to the size the marked head gives.
struct EraseLeft {
  bool marked = false;  // block 16 holds "CDXX1"
  int64_t end = 32;     // one past the last block the erase left
  std::vector<int64_t> sessions;
};

struct BlankPlacement {
  std::string refusal;  // why no session is written from block 32; empty: written
  EraseLeft erased;     // marked: what the write finishes the erase of
};

// `m.read`, `m.nextData`, `m.fileEnd` or `m.capacity`, and
// `m.sessionBlocks` are used. A medium an erase marked is written when it
// holds nothing made since the erase, which leaves nothing libblkid names:
// what libblkid names (sane, not an ISO 9660 volume) at block 0, at the
// start of a partition an MBR (primary or logical) or a GPT names, or at a
// 512-byte sector of the blocks the write changes where a kind's magic
// lies (inside an erased session's files too: the program's erase clears
// what libblkid names there); data
// in a partition an MBR or a GPT names past what the erase left; data past
// what the erase left in the blocks the session takes; on an image file the
// program's erase emptied (no erased session from block 32 on), any data
// from block 32 on. A table the erase left that names only erased blocks
// is kept. On other media than image files a partition in the blocks the
// write changes is kept (the write refused) when it reaches past what the
// erase left, or whatever it names when the head is signed by this writer's
// erase (layout::EraseMark), which clears every table on the device. Any
// other medium that reads blank is written when it holds nothing: on an
// image file nothing at all, on other media nothing in the blocks the
// session takes and 16 more.
BlankPlacement PlaceOnBlank(const Medium& m);

// The sessions a medium holds from block 32 on, by their own volume
// descriptors, listed or not (what an erase marks): the chain of sessions
// (each on the 32-block boundary after the end its descriptor gives), and
// those a walk of the medium finds (an image file whole, other media up to
// 64 MiB past the sessions found). `m.read`, `m.nextData`, `m.fileEnd` or
// `m.capacity` and `m.mark` are used.
std::vector<int64_t> SessionsOnMedium(const Medium& m);

// The first block below `limit` that holds a byte other than zero; on an
// image file (`m.fileEnd` >= 0) up to its end, holes skipped. -1: none.
int64_t FirstData(const Medium& m, int64_t limit);

// Why a medium holding data other than an ISO 9660 disc is not written:
// what it holds, from its first block that is not zero below `limit`, named
// as libblkid names it (at block 0, else where that block or the 64 KiB
// before it starts a kind whose magic it holds).
std::string ForeignData(const Medium& m, int64_t limit);

// Surveys and places until what is read where the session would go no
// longer moves it: when what was found (a partition, the head's tree,
// another session, a file system) moves the session, the blocks it takes at
// its new start are read in turn. `survey`, when given, gets the last
// survey.
Placement Settled(const Medium& m, int64_t start, Survey* survey = nullptr);

// Why no session is written over a medium whose table lists a session that
// was cut short (a copy of another program's session, or of this
// writer's, that stopped part way, the medium's head copied with it): a
// new head would list it again at the size its data never had, its files
// reading wrong. The refusal Place gives for such a session past the
// table, or empty. Each listed session (`listed`; the head at block 0 is
// not one) is checked as Place checks those: on an image file (`fileEnd`
// >= 0) its tree and size against the file's end; on any medium its
// checksum tags, a session tag past `capacity` (a device's readable
// blocks; -1: not known) being missing. Session tags are matched against
// the blocks they cover newest session first, up to 64 MiB of blocks in
// all; past that they are only looked at.
std::string CutListed(const layout::ReadBlocks& read, int64_t fileEnd, int64_t capacity,
                      std::vector<Medium::Listed> listed);

}  // namespace zen::burn::placement

namespace zen::burn::placement {

// How a write that is not told written is taken back, one step after
// another. The order is what matters: a take-back may be cut at any moment
// (the process killed, the medium pulled out), and after each step the
// medium must be one the next write writes, with the last session imported
// or not, and no later look at it may list the session this write was not
// told written for. So the session's own checksum tags go first (the tag
// that announces the others, then the session tag): while the head still
// presents the session, a session without announced tags is kept as it is,
// never refused as cut; once the head no longer presents it, a session of
// the writer's without its session tag is the rest of a write that did not
// reach its end, written over by the next write, never a whole session to
// be listed once another follows it. Then the head as it was before the
// write, and only then the session's blocks (zeros, holes, the image file's
// old length, the rest it went over): were they gone first, the head would
// present a tree that is not there.
struct TakeBackStep {
  enum Kind {
    kClearTag,  // block `from`, one of the session's own checksum tags, becomes zeros
    kHead,      // blocks 0-31 as they were before the write
    kLength,    // the image file's length back to `bytes`
    kHoles,     // blocks [from, to) of an image file become holes
    kZeros,     // of blocks [from, to) on other media, those the write changed become zeros
    kRestHead,  // blocks [from, to): the first blocks of the rest the session went over, back
    kMark,      // the volume descriptors from `from` + 16 on marked as an erase marks them
    kBytes,     // blocks [from, to) of an image file get back what they held, kept before the write
  };
  Kind kind = kHead;
  int64_t from = 0, to = 0;
  off_t bytes = -1;  // kLength
  bool operator==(const TakeBackStep&) const = default;
};

// What the writer knows of the write it takes back.
struct TakeBackOf {
  PutBack putBack = PutBack::kNothing;
  bool file = false;          // an image file
  int64_t start = 0;          // the session's first block
  int64_t blocks = 0;         // the blocks it was to take
  bool headChanged = false;   // the head was moved for it or made to present it
  layout::FoundSession rest;  // the rest it went over (start 0: none)
  int64_t restRoom = 0;       // where what follows that rest begins
  bool restToTheEnd = false;  // that rest ran to the image file's end
  int64_t restHeadBlocks = 0; // the rest's first blocks, kept before the write
  off_t imageBefore = -1;     // the image file's length when it held only zeros from `start` (kImageHoles),
                              // or its length before the write (kImageBytes)
  std::string mark;           // the writer's mark (layout::SessionMark)
  int64_t end = -1;           // the medium's end in blocks; -1: not known
};

// The steps, in the order they are taken; the session's tags are read
// through `read` (only tags of the writer's session at `start` are
// cleared). No steps for a write that changed nothing it may take back
// (kNothing on media other than image files).
std::vector<TakeBackStep> TakeBackSteps(const layout::ReadBlocks& read, const TakeBackOf& t);

}  // namespace zen::burn::placement
