#include "placement.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <cstdint>
#include <vector>

namespace zen::burn::placement {
namespace {

// The padding a session may end in (300 KiB, as genisoimage and xorriso
// pad): a session whose file lacks no more than that is not cut.
constexpr int64_t kPadding = 150;

// The blocks whose session tags the check of the listed sessions matches
// against their MD5, newest session first (64 MiB, as much as the walk
// reads past the table on a device): past them a session tag is only
// looked at, a few blocks a session.
constexpr int64_t kHashBlocks = 32768;

// Extents sorted and their neighbours merged, as layout::Inside reads them.
std::vector<layout::Extent> Merged(std::vector<layout::Extent> extents) {
  std::sort(extents.begin(), extents.end(),
            [](const layout::Extent& a, const layout::Extent& b) { return a.first < b.first; });
  std::vector<layout::Extent> out;
  for (const layout::Extent& e : extents) {
    if (e.end <= e.first) continue;
    if (!out.empty() && e.first <= out.back().end) {
      out.back().end = std::max(out.back().end, e.end);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

// Why a session at `start` (its descriptor's `size`, its `tree`, its
// checksum `tags`) was cut short, as the refusal says it; empty when it
// was not. On an image file (`fileEnd` >= 0) it shows as a tree that names
// blocks past the file's end, or a size that passes that end by more than
// the padding a session may lack, counted from its start and from block 0
// alike (sessions that count it from block 0 are not cut). On any medium
// it shows as checksum tags that announce a session tag which is missing
// or does not match.
std::string CutShort(int64_t start, uint32_t size, const layout::TreeEnd& tree, const layout::AnnouncedTags& tags,
                     int64_t fileEnd) {
  const bool file = fileEnd >= 0;
  const int64_t sizeEnd = std::min(start + int64_t{size}, int64_t{size});
  const bool treeCut = file && tree.end > fileEnd;
  const bool sizeCut = file && sizeEnd > fileEnd + kPadding;
  const bool tagCut = tags.announced && !tags.holds;
  if (!treeCut && !sizeCut && !tagCut) return {};
  // Its size counts from block 0 (as sessions appended with genisoimage
  // -C give it) or from its start (as xorriso gives it): from block 0
  // only where that holds its tree.
  const bool fromZero = size > start && tree.end <= int64_t{size};
  const std::string ends =
      "its descriptors say it ends at block " + std::to_string((fromZero ? int64_t{size} : start + size) - 1);
  std::string why =
      "The session is not written: the disc holds a session that was cut short, at block " + std::to_string(start) + ": ";
  if (treeCut || sizeCut) {
    why += "it stops at block " + std::to_string(fileEnd - 1) + ", where the image file ends, yet " + ends +
           (treeCut ? " and its tree names " + tree.path + " up to block " + std::to_string(tree.end - 1)
                    : std::string());
  } else {
    why += tags.sessionTag >= 0 ? "its session tag, due at block " + std::to_string(tags.sessionTag) +
                                      ", where its checksum tags say it ends, is missing or does not match the "
                                      "blocks it covers"
                                : "its tree tag is missing, and " + ends;
  }
  return why + "; a new session would list it with files that read wrong: burn to another disc, or erase this one";
}

}  // namespace

Survey Surveyed(const Medium& m, int64_t start, int64_t at) {
  if (at < 0) at = start;
  Survey s;
  s.done = true;
  s.fileEnd = m.fileEnd;
  s.fileBytes = m.fileBytes;
  s.capacity = m.fileEnd >= 0 ? -1 : m.capacity;
  const layout::ReadBlocks& read = m.read;
  std::string block;
  if (read(16, 1, block)) s.head = layout::ReadPrimary(block);
  s.headTree = layout::TreeExtent(read, 16);
  s.sessionBlocks = m.sessionBlocks;
  if (read(0, 1, block)) {
    s.partitionsEnd = layout::PartitionsEnd(block);
    s.partitions = layout::Partitions(block);
  }
  // The walk begins where the last session the table lists ends: its
  // own descriptors' size or its tree, whichever is lower, so that a
  // session starting inside what a damaged size claims is still found.
  // The head, listed beside the chain when the chain ends before its
  // size, says only where the head's size ends.
  int64_t from = start;
  if (m.last) {
    const int64_t at = m.last->start == 0 ? 16 : m.last->start + 16;
    const std::optional<layout::Primary> own = read(at, 1, block) ? layout::ReadPrimary(block) : std::nullopt;
    const int64_t ownEnd = own ? m.last->start + own->size : m.last->start + m.last->blocks;
    int64_t treeEnd = layout::TreeExtent(read, at).end;
    if (s.fileEnd >= 0) treeEnd = std::min(treeEnd, s.fileEnd);
    from = treeEnd > 0 ? std::min(ownEnd, treeEnd) : ownEnd;
    s.lastEnd = std::max(ownEnd, treeEnd);
  }
  layout::WalkInput in;
  in.read = read;
  // What the listed sessions hold, by their own descriptors' size, and the
  // files of their trees and of the head's, is theirs: a signature there is
  // a file's data. (The head's size, which may overstate where the data
  // ends, gives no session's blocks.)
  std::vector<Medium::Listed> listed = m.listed;
  if (listed.empty() && m.last) listed.push_back(*m.last);
  for (const Medium::Listed& l : listed) {
    if (l.start > 0)
      if (const std::optional<layout::Primary> own = read(l.start + 16, 1, block) ? layout::ReadPrimary(block) : std::nullopt)
        in.owned.push_back({l.start, l.start + std::max<int64_t>(own->size, 17)});
    const layout::TreeEnd tree = layout::TreeExtent(read, l.start == 0 ? 16 : l.start + 16);
    in.owned.insert(in.owned.end(), tree.files.begin(), tree.files.end());
  }
  in.owned.insert(in.owned.end(), s.headTree.files.begin(), s.headTree.files.end());
  in.owned = Merged(std::move(in.owned));
  in.from = std::min<int64_t>(from, start);
  in.start = at;
  in.mark = m.mark;
  in.gapFrom = s.lastEnd;
  in.gapTo = start;
  in.sessionBlocks = m.sessionBlocks;
  in.partitions = s.partitions;
  if (s.fileEnd >= 0) {
    // Every block of an image file is read, holes skipped.
    in.end = s.fileEnd;
    in.toEnd = true;
    in.maxBytes = UINT64_MAX;
    in.nextData = m.nextData;
  } else {
    in.end = s.capacity;
  }
  s.walk = layout::Walk(in);
  return s;
}

namespace {

// The session found beside `rest` whose tree names a block of it (up to
// its bound), 0 for the head's tree; -1 when none does.
int64_t NamedBy(const layout::FoundSession& rest, const Survey& s) {
  auto names = [&](const std::vector<layout::Extent>& files) {
    return std::any_of(files.begin(), files.end(),
                       [&](const layout::Extent& e) { return e.first < rest.bound && e.end > rest.start; });
  };
  for (const layout::FoundSession& g : s.walk.sessions)
    if (g.start != rest.start && names(g.tree.files)) return g.start;
  return names(s.headTree.files) ? 0 : -1;
}

}  // namespace

Placement Place(int64_t start, const Survey& s) {
  Placement p;
  p.start = start;
  p.fileBytes = s.fileBytes;
  if (!s.done) return p;
  const bool file = s.fileEnd >= 0;
  const int64_t headSize = s.head ? int64_t{s.head->size} : -1;
  int64_t need = 0;
  std::string what;
  auto held = [&](int64_t end, const std::string& why) {
    if (end <= need) return;
    need = end;
    what = why;
  };
  // The first rest of a write of the writer's, and what lies before it:
  // only what lies wholly before it lets the session be written over it.
  const layout::FoundSession* rest = nullptr;
  int64_t needBefore = 0;
  for (const layout::FoundSession& f : s.walk.sessions) {
    if (f.ours && !f.complete) {
      // Another program that loaded the rest's tree while it was the
      // newest (before its head was cut back or written over) names the
      // rest's files in its own tree: they are that session's data, kept.
      if (const int64_t by = NamedBy(f, s); by >= 0) {
        held(f.end, "the rest of a write that did not reach its end, at block " + std::to_string(f.start) +
                        ", whose files " + (by > 0 ? "the session at block " + std::to_string(by) : "the head's tree") +
                        " names, up to block " + std::to_string(f.end - 1));
        continue;
      }
      if (!rest) {
        rest = &f;
        needBefore = need;
      }
      held(f.bound, "the rest of a write that did not reach its end, at block " + std::to_string(f.start) +
                        ", up to block " + std::to_string(f.bound - 1));
      continue;
    }
    const std::string at = "a session the table does not list, at block " + std::to_string(f.start);
    if (headSize > f.start && headSize < f.end) {
      p.refusal = "The disc's table of sessions is damaged: its head gives the disc's size as " +
                  std::to_string(headSize) + " blocks, ending at block " + std::to_string(headSize - 1) + ", yet " +
                  at + ", ends at block " + std::to_string(f.end - 1);
      return p;
    }
    held(f.end, at + ", up to block " + std::to_string(f.end - 1));
  }
  // A session another program wrote (this writer's before it marked its
  // sessions included) that was cut short, where the chain of sessions
  // would reach it: a new head would list it, its files reading wrong.
  for (const layout::FoundSession& f : s.walk.sessions) {
    if (f.ours || f.start <= 0 || f.start % 32 != 0) continue;
    p.refusal = CutShort(f.start, f.size, f.tree, f.tags, s.fileEnd);
    if (!p.refusal.empty()) return p;
  }
  auto before = [&](int64_t end, int64_t first) {
    if (rest && first < rest->start) needBefore = std::max(needBefore, end);
  };
  const int64_t treeEnd = file ? std::min(s.headTree.end, s.fileEnd) : s.headTree.end;
  held(treeEnd, "the head's tree (" + s.headTree.path + "), up to block " + std::to_string(treeEnd - 1));
  before(treeEnd, 0);
  if (!s.headTree.complete && !file) {
    p.refusal = "The session is not written: the head's tree is larger than the writer reads to find where the "
                "disc's data ends";
    return p;
  }
  if (s.partitionsEnd > 0) {
    // A partition that reaches the medium's end leaves no room on it;
    // on an image file, only what lies inside the file is data.
    if (!file && s.capacity > 0 && s.partitionsEnd >= s.capacity) {
      p.refusal = "The session is not written: the disc's MBR names a partition up to block " +
                  std::to_string(s.partitionsEnd - 1) + ", and the medium ends at block " +
                  std::to_string(s.capacity - 1) + ", which leaves no room for it";
      return p;
    }
    const int64_t end = file ? std::min(s.partitionsEnd, s.fileEnd) : s.partitionsEnd;
    held(end, "a partition the disc's MBR names, up to block " + std::to_string(end - 1));
    for (const layout::Partition& part : s.partitions) before(file ? std::min(part.end, s.fileEnd) : part.end, part.first);
  }
  // What libblkid names past what the sessions and their trees' files hold
  // (the walk leaves out what lies inside them: a file's data): the
  // session goes past its whole size, zeros inside it included; where its
  // size cannot be read, or it reaches a device's end, it is not written.
  for (const layout::FoundFileSystem& fs : s.walk.fileSystems) {
    const std::string at = fs.what + " " + layout::Where(fs.at);
    if (fs.end < 0) {
      p.refusal = "The session is not written: the disc holds " + at +
                  ", whose size the writer cannot read, where the session would go; erase it first";
      return p;
    }
    if (!file && s.capacity > 0 && fs.end >= s.capacity) {
      p.refusal = "The session is not written: the disc holds " + at + ", up to the disc's end (block " +
                  std::to_string(s.capacity - 1) + "), where the session would go; erase it first";
      return p;
    }
    held(fs.end, at + ", up to block " + std::to_string(fs.end - 1));
    before(fs.end, fs.start);
  }
  if (file && s.walk.lastData >= start)
    held(s.walk.lastData + 1, "data in the image file, up to block " + std::to_string(s.walk.lastData));
  if (file && rest && s.walk.lastDataBeforeRest >= start) before(s.walk.lastDataBeforeRest + 1, 0);
  if (s.walk.bounded) {
    p.refusal = "The session is not written: " +
                (s.walk.unreadable ? std::string(file ? "the image file" : "the disc") + " cannot be read at block " +
                                         std::to_string(s.walk.stoppedAt)
                 : file ? "the image file cannot be read at block " + std::to_string(s.walk.stoppedAt)
                        : "what lies on the disc from block " + std::to_string(s.walk.stoppedAt) +
                              " on is not known: the writer reads at most 64 MiB past the end of the disc's last "
                              "session, or the disc could not be read there");
    return p;
  }
  const std::string past = "The disc holds data past the end its table gives (block " + std::to_string(start) + "): ";
  if (rest) {
    const std::string restText = "the rest of a write that did not reach its end, at block " +
                                 std::to_string(rest->start) + ", up to block " + std::to_string(rest->bound - 1) +
                                 (rest->bound < rest->end ? " (at block " + std::to_string(rest->bound) + ": " +
                                                                rest->boundBy + ")"
                                                          : std::string());
    // The room the session has there: up to what bounds the rest; when
    // nothing does, up to what follows it (on a device, what was read).
    int64_t room = rest->bound;
    if (rest->bound >= rest->end) {
      room = INT64_MAX;
      for (const layout::FoundSession& f : s.walk.sessions)
        if (f.start >= rest->bound) room = std::min(room, f.start);
      for (const layout::Partition& part : s.partitions)
        if (part.first >= rest->bound) room = std::min(room, part.first);
      // What libblkid names past the rest bounds it no less than a session
      // does: a session to the disc's end would go over it.
      for (const layout::FoundFileSystem& fs : s.walk.fileSystems)
        if (fs.start >= rest->bound) room = std::min(room, fs.start);
      if (file && s.walk.firstDataAfterRest >= 0) room = std::min(room, s.walk.firstDataAfterRest);
    }
    // Nothing before it reaches into it (the guard), and the session ends
    // before what bounds it: the session is written over it.
    if (needBefore <= rest->start && rest->start + s.sessionBlocks <= room) {
      p.start = rest->start;
      p.remains = *rest;
      p.room = room;
      p.what = past + restText;
      p.how = "; the session is written over it, at block ";
      p.putBack = file ? PutBack::kRestHoles : PutBack::kRestHead;
      return p;
    }
    // Else the session goes after what follows it; the rest, when nothing
    // before it reaches into it, goes before the new head is written, so
    // that no chain of sessions lists it.
    if (needBefore <= rest->start) {
      p.remains = *rest;
      p.clearRest = true;
    }
  }
  if (need > start) {
    p.start = (need + 31) / 32 * 32;
    p.what = past + what;
    p.how = "; the session starts after it, at block ";
  } else if (s.walk.sessions.empty() && !s.walk.gapHoldsData && need <= s.lastEnd &&
             (s.lastEnd + 31) / 32 * 32 < start) {
    // An overstating head: nothing between the last session's end and
    // the head's end. The session starts where the chain expects it.
    p.start = (s.lastEnd + 31) / 32 * 32;
    p.what = "The disc's head gives its size as " + std::to_string(headSize) +
             " blocks, yet its last session ends at block " + std::to_string(s.lastEnd - 1) +
             " and nothing lies between";
    p.how = "; the session starts where the chain of sessions expects it, at block ";
  }
  // On an image file whose blocks from the start on are zeros, a write
  // that fails is taken back; elsewhere the blocks the session takes held
  // nothing kept (free, the rest's taken back before), and are zeros
  // again.
  if (file && s.walk.lastData < p.start) p.zerosFrom = p.start;
  p.putBack = !file ? PutBack::kZeros : p.zerosFrom >= 0 ? PutBack::kImageHoles : PutBack::kNothing;
  return p;
}

Placement Settled(const Medium& m, int64_t start, Survey* survey) {
  int64_t at = start;
  for (;;) {
    Survey s = Surveyed(m, start, at);
    Placement p = Place(start, s);
    // An image file is read to its end, and a session written over the
    // rest of an earlier write lies where the walk read; a start the walk
    // has read past is settled too. The start only grows, and the walk is
    // bounded: this ends.
    const bool settled = !p.refusal.empty() || s.fileEnd >= 0 || !s.done || p.start <= at;
    if (settled) {
      if (survey) *survey = std::move(s);
      return p;
    }
    at = p.start;
  }
}

std::string CutListed(const layout::ReadBlocks& read, int64_t fileEnd, int64_t capacity,
                      std::vector<Medium::Listed> listed) {
  // The newest first: a copy cut short is the last session its head lists.
  std::sort(listed.begin(), listed.end(),
            [](const Medium::Listed& a, const Medium::Listed& b) { return a.start > b.start; });
  const int64_t end = fileEnd >= 0 ? fileEnd : capacity;
  int64_t hashLeft = kHashBlocks;
  std::string block;
  for (const Medium::Listed& l : listed) {
    // The head (a session at block 0) is every write's to rewrite; a
    // session without its own descriptors gives nothing to check.
    if (l.start <= 0) continue;
    const std::optional<layout::Primary> own =
        read(l.start + 16, 1, block) ? layout::ReadPrimary(block) : std::nullopt;
    if (!own) continue;
    const layout::TreeEnd tree = fileEnd >= 0 ? layout::TreeExtent(read, l.start + 16) : layout::TreeEnd{};
    layout::AnnouncedTags tags = layout::TagsOf(read, l.start, end, hashLeft);
    if (tags.hashed) hashLeft -= tags.sessionTag - l.start;
    // A block that cannot be read says nothing of whether the session is
    // whole (its files read as they read before the write): its tags are
    // not known.
    if (tags.unreadable >= 0) tags.announced = false;
    if (std::string why = CutShort(l.start, own->size, tree, tags, fileEnd); !why.empty()) return why;
  }
  return {};
}

namespace {

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// The size a primary volume descriptor gives, marked erased or not.
std::optional<uint32_t> DescriptorSize(const std::string& b) {
  if (b.size() < layout::kBlock || b[0] != 1 || b[6] != 1 ||
      (b.compare(1, 5, "CD001") != 0 && b.compare(1, 5, "CDXX1") != 0))
    return std::nullopt;
  return Le32(b, 80);
}

// Calls `visit` with each block in [from, to) that holds a byte other than
// zero (an image file's holes skipped) until it returns false. False when
// a block could not be read (`failedAt`).
bool ScanBlocks(const Medium& m, int64_t from, int64_t to,
                const std::function<bool(int64_t, const std::string&)>& visit, int64_t& failedAt) {
  std::string buf, block;
  bool more = true;
  for (int64_t lba = std::max<int64_t>(from, 0); more && lba < to;) {
    if (m.nextData) {
      lba = std::max(lba, m.nextData(lba));
      if (lba >= to) break;
    }
    const int n = static_cast<int>(std::min<int64_t>(512, to - lba));
    if (!m.read(lba, n, buf) || buf.size() < static_cast<size_t>(n) * layout::kBlock) {
      failedAt = lba;
      return false;
    }
    for (int i = 0; more && i < n; ++i) {
      const size_t at = static_cast<size_t>(i) * layout::kBlock;
      if (std::string_view(buf.data() + at, layout::kBlock).find_first_not_of('\0') == std::string_view::npos)
        continue;
      block.assign(buf, at, layout::kBlock);
      more = visit(lba + i, block);
    }
    lba += n;
  }
  return true;
}

BlankPlacement PlaceOnErased(const Medium& m, const std::string& head) {
  BlankPlacement out;
  EraseLeft left;
  left.marked = true;
  const bool file = m.fileEnd >= 0;
  const int64_t mediumEnd = file ? m.fileEnd : m.capacity;
  const int64_t endBytes = file ? m.fileBytes : (m.capacity >= 0 ? m.capacity * layout::kBlock : -1);
  const std::optional<uint32_t> headSize = DescriptorSize(head);
  left.end = std::max<int64_t>(32, headSize ? int64_t{*headSize} : 32);
  if (mediumEnd >= 0) left.end = std::max<int64_t>(32, std::min(left.end, mediumEnd));
  std::string block;
  for (int64_t b = 32; b + 16 < left.end && m.read(b + 16, 1, block);) {
    const std::optional<uint32_t> size = DescriptorSize(block);
    if (!size) break;
    left.sessions.push_back(b);
    b = (b + std::max<int64_t>(*size, 17) + 31) / 32 * 32;
  }
  const int64_t sessionEnd = 32 + std::max<int64_t>(m.sessionBlocks, 0);
  // The write changes the blocks its session takes, and on an image file
  // what the erase left past them (made holes); on other media it marks
  // only the erased sessions' descriptors there.
  int64_t changed = file ? std::max(sessionEnd, left.end) : sessionEnd;
  if (mediumEnd >= 0) changed = std::min(changed, mediumEnd);
  const bool emptied = file && left.sessions.empty();
  // On a block device this writer's erase gives the head the whole device,
  // and signs it only once it has cleared every partition table there (the
  // MBR's signature, both GPT headers): a table found on a device so signed
  // was made after the erase, whatever blocks it names.
  const bool cleared = !m.mark.empty() && layout::ApplicationOf(head) == layout::EraseMark(m.mark);
  const std::string refusal = "The disc holds data written after its erase: ";
  const std::string again = ", erase it first";
  // What libblkid names at block 0: the erase leaves nothing it names.
  if (const std::vector<layout::Named> named = layout::NamedAt(m.read, 0, endBytes, false, true); !named.empty()) {
    out.refusal = refusal + named.front().what + " at block 0" + again;
    return out;
  }
  std::string why;
  int64_t failedAt = -1;
  auto unreadable = [&] {
    return "The erased disc cannot be read at block " + std::to_string(failedAt) + ": what it holds there is not known";
  };
  // Partitions of the MBR (primary and logical) and of a GPT. What libblkid
  // names at a partition's start was made after the erase; otherwise one
  // that names only what the erase left is the erased disc's own (only its
  // blocks past that are read). Where a GPT is found, the MBR's protective
  // entry (type 0xEE, the whole medium) stands for it and is not read as a
  // partition.
  const layout::GptTable gpt = layout::GptPartitions(m.read);
  if (gpt.failedAt >= 0) {
    failedAt = gpt.failedAt;
    out.refusal = unreadable();
    return out;
  }
  // The erased sessions whose descriptors the write marks: along the chain
  // and wherever else one lies before what the erase left ends.
  std::set<int64_t> marked(left.sessions.begin(), left.sessions.end());
  if (!file)
    for (const int64_t s : SessionsOnMedium(m))
      if (s < left.end) marked.insert(s);
  auto partitionHolds = [&](const char* table, const layout::Partition& p) {
    const int64_t partEnd = endBytes >= 0 ? std::min(p.byte + p.bytes, endBytes) : p.byte + p.bytes;
    if (p.byte > 0 && (endBytes < 0 || p.byte < endBytes))
      if (const std::vector<layout::Named> named = layout::NamedAt(m.read, p.byte, partEnd, false, true); !named.empty())
        return refusal + named.front().what + " " + layout::Where(p.byte) + ", in a partition the disc's " + table +
               " names" + again;
    const int64_t to = std::min(p.end, file ? mediumEnd : changed);
    const bool read = ScanBlocks(m, std::max({p.first, left.end, int64_t{32}}), to,
                                 [&](int64_t lba, const std::string&) {
                                   why = refusal + "a partition the disc's " + table + " names (blocks " +
                                         std::to_string(p.first) + " to " + std::to_string(p.end - 1) +
                                         ") holds data at block " + std::to_string(lba) + again;
                                   return false;
                                 },
                                 failedAt);
    if (!why.empty()) return why;
    if (!read) return unreadable();
    // A partition where the write changes blocks (the head's from block 16,
    // the session's) is kept unless it names only what the erase left: on
    // a device the writer's erase cleared, none does; elsewhere, one that
    // reaches past what the erase left was not the erase's.
    if (!file && p.first < sessionEnd && p.end > 16 && (cleared || p.end > left.end))
      return refusal + "a partition the disc's " + table + " names (blocks " + std::to_string(p.first) + " to " +
             std::to_string(p.end - 1) + ") lies where the session would go" + again;
    // So is one that holds the descriptors of an erased session, which the
    // write marks to finish the erase.
    if (!file && (cleared || p.end > left.end))
      for (const int64_t s : marked)
        if (s + 16 >= p.first && s + 16 < p.end)
          return refusal + "a partition the disc's " + table + " names (blocks " + std::to_string(p.first) + " to " +
                 std::to_string(p.end - 1) + ") holds the descriptors of the erased session at block " +
                 std::to_string(s) + ", which the write marks" + again;
    return std::string();
  };
  for (const layout::Partition& p : layout::MbrPartitions(m.read, !gpt.present))
    if (std::string held = partitionHolds("MBR", p); !held.empty()) {
      out.refusal = held;
      return out;
    }
  for (const layout::Partition& p : gpt.partitions)
    if (std::string held = partitionHolds("GPT", p); !held.empty()) {
      out.refusal = held;
      return out;
    }
  // What libblkid names at any sector of the blocks the write changes (on
  // an image file the program's erase emptied, of the whole file), erased
  // sessions' files included: the program's erase clears what it names
  // there too, and another program's erase is finished by this one.
  // A kind whose magic lies up to 64 KiB past its start (btrfs) may start
  // in those blocks with its magic past them: kMagicReach blocks more are
  // looked at for one that starts before their end.
  const int64_t scanned = emptied ? mediumEnd : changed;
  int64_t lookTo = scanned + layout::kMagicReach;
  if (mediumEnd >= 0) lookTo = std::min(lookTo, mediumEnd);
  const layout::Looked looked =
      layout::NamedIn(m.read, 0, std::max(lookTo, scanned), 0, scanned * layout::kBlock, endBytes, {}, m.nextData);
  if (looked.named) {
    out.refusal = refusal + looked.named->what + " " + layout::Where(looked.named->at) + again;
    return out;
  }
  const bool read = ScanBlocks(m, 32, scanned, [&](int64_t lba, const std::string&) {
    if (emptied || (lba >= left.end && lba < sessionEnd))
      why = refusal + "data at block " + std::to_string(lba) + again;
    return why.empty();
  }, failedAt);
  if (!why.empty()) {
    out.refusal = why;
  } else if (!read || looked.unreadable >= 0) {
    if (failedAt < 0) failedAt = looked.unreadable;
    out.refusal = unreadable();
  } else {
    out.erased = left;
  }
  return out;
}

}  // namespace

int64_t FirstData(const Medium& m, int64_t limit) {
  if (m.fileEnd >= 0) limit = m.fileEnd;
  std::string buf;
  for (int64_t lba = 0; lba < limit;) {
    if (m.nextData) {
      lba = std::max(lba, m.nextData(lba));
      if (lba >= limit) break;
    }
    const int n = static_cast<int>(std::min<int64_t>(512, limit - lba));
    if (!m.read(lba, n, buf) || buf.size() < static_cast<size_t>(n) * layout::kBlock) {
      // Past the medium's end: what there is, block by block.
      for (int i = 0; i < n && m.read(lba + i, 1, buf); ++i)
        if (buf.find_first_not_of('\0') != std::string::npos) return lba + i;
      return -1;
    }
    const size_t nz = buf.find_first_not_of('\0');
    if (nz != std::string::npos) return lba + static_cast<int64_t>(nz / layout::kBlock);
    lba += n;
  }
  return -1;
}

std::string ForeignData(const Medium& m, int64_t limit) {
  const int64_t first = FirstData(m, limit);
  std::string what = "data libisoburn cannot use";
  if (first >= 0) {
    const int64_t endBytes =
        m.fileEnd >= 0 ? m.fileBytes : (m.capacity >= 0 ? m.capacity * layout::kBlock : int64_t{-1});
    what = "data at block " + std::to_string(first);
    // At block 0 a partition table counts too; a file system there wins.
    std::vector<layout::Named> named;
    if (first == 0) {
      named = layout::NamedAt(m.read, 0, endBytes, true, true);
      std::stable_partition(named.begin(), named.end(), [](const layout::Named& n) { return n.type != "dos" && n.type != "gpt"; });
    }
    if (!named.empty()) {
      what = named.front().what + " at block 0";
    } else {
      // A kind whose magic lies up to 64 KiB past its start (btrfs) may
      // start in the zeros before the first block of data.
      const int64_t from = std::max<int64_t>(first - layout::kMagicReach, 0) * layout::kBlock;
      const layout::Looked looked =
          layout::NamedIn(m.read, first, first + layout::kMagicReach, from, (first + 1) * layout::kBlock, endBytes);
      if (looked.named) what = looked.named->what + " " + layout::Where(looked.named->at);
    }
  }
  return "The disc holds data that is not an ISO 9660 disc: " + what + ", erase it first";
}

std::vector<int64_t> SessionsOnMedium(const Medium& m) {
  std::set<int64_t> out;
  const int64_t end = m.fileEnd >= 0 ? m.fileEnd : m.capacity;
  std::string block;
  for (int64_t b = 32; (end < 0 || b + 16 < end) && m.read(b + 16, 1, block);) {
    const std::optional<uint32_t> size = layout::PrimarySize(block);
    if (!size) break;
    out.insert(b);
    b = (b + std::max<int64_t>(*size, 17) + 31) / 32 * 32;
  }
  layout::WalkInput in;
  in.read = m.read;
  in.from = 32;
  in.start = 32;
  in.end = end;
  in.mark = m.mark;
  in.toEnd = true;
  if (m.fileEnd >= 0) {
    in.maxBytes = UINT64_MAX;
    in.nextData = m.nextData;
  }
  for (const layout::FoundSession& f : layout::Walk(in).sessions)
    if (f.start > 0) out.insert(f.start);
  return {out.begin(), out.end()};
}

BlankPlacement PlaceOnBlank(const Medium& m) {
  std::string head;
  if (m.read(16, 1, head) && head.size() >= layout::kBlock && head.compare(1, 5, "CDXX1") == 0)
    return PlaceOnErased(m, head);
  BlankPlacement out;
  // And kMagicReach more: a volume descriptor 16 blocks on starts a
  // session inside them, a kind's magic up to 64 KiB on one that starts
  // in them.
  const int64_t limit = 32 + std::max<int64_t>(m.sessionBlocks, 0) + layout::kMagicReach;
  if (FirstData(m, limit) >= 0) {
    // On other media than image files what it names lies in the blocks the
    // session takes; an image file is named from its first data on.
    int64_t named = limit;
    if (m.fileEnd < 0 && m.capacity > 0) named = std::min(named, m.capacity);
    out.refusal = ForeignData(m, named);
  }
  return out;
}

}  // namespace zen::burn::placement

namespace zen::burn::placement {

std::vector<TakeBackStep> TakeBackSteps(const layout::ReadBlocks& read, const TakeBackOf& t) {
  std::vector<TakeBackStep> steps;
  if (t.start < 32 || (t.putBack == PutBack::kNothing && !t.file)) return steps;
  // The session's own tags, where its descriptors are the writer's for a
  // session at its start (what another program wrote there is not
  // touched): the one that follows the descriptors' terminator announces
  // the others; the session tag is its last block.
  std::string block;
  const std::optional<layout::Primary> own =
      read(t.start + 16, 1, block) ? layout::ReadPrimary(block) : std::nullopt;
  if (own && !t.mark.empty() && own->application == layout::SessionMark(t.mark, t.start)) {
    int64_t terminator = -1;
    for (int64_t lba = t.start + 17; lba < t.start + 48 && read(lba, 1, block); ++lba) {
      if (block.size() < layout::kBlock || block.compare(1, 5, "CD001") != 0) break;
      if (static_cast<unsigned char>(block[0]) == 255) {
        terminator = lba;
        break;
      }
    }
    // Its session tag is only looked at, not matched: the take-back
    // reads no more than a few blocks.
    const layout::AnnouncedTags tags = layout::TagsOf(read, t.start, t.end, 0);
    if (terminator > 0 && tags.announced) steps.push_back({TakeBackStep::kClearTag, terminator + 1, terminator + 2});
    if (tags.holds) steps.push_back({TakeBackStep::kClearTag, tags.sessionTag, tags.sessionTag + 1});
  }
  // An image file the write began empties again with its length, head and
  // all; any other medium gets its head back first.
  const bool emptied = t.putBack == PutBack::kImageHoles && t.imageBefore == 0;
  if (t.headChanged && !emptied) steps.push_back({TakeBackStep::kHead, 0, 32});
  const int64_t end = t.start + t.blocks;
  switch (t.putBack) {
    case PutBack::kNothing:
      // Its blocks stay: its descriptors are marked, so that nothing finds
      // a session there.
      steps.push_back({TakeBackStep::kMark, t.start, t.start + 1});
      break;
    case PutBack::kImageHoles:
      if (t.imageBefore < 0) break;
      // The length first: it frees what lay past it, so that a full file
      // system has room for what holes need.
      steps.push_back({TakeBackStep::kLength, t.start, t.start, t.imageBefore});
      if (t.imageBefore > off_t{t.start} * layout::kBlock)
        steps.push_back({TakeBackStep::kHoles, t.start, (t.imageBefore + layout::kBlock - 1) / layout::kBlock});
      break;
    case PutBack::kImageBytes:
      if (t.imageBefore < 0) break;
      // The length first, as above; then what the blocks held up to it
      // (past the session too: what an erase left there was emptied).
      steps.push_back({TakeBackStep::kLength, t.start, t.start, t.imageBefore});
      if (t.imageBefore > off_t{t.start} * layout::kBlock)
        steps.push_back({TakeBackStep::kBytes, t.start, (t.imageBefore + layout::kBlock - 1) / layout::kBlock});
      break;
    case PutBack::kRestHoles:
      if (t.restToTheEnd)
        steps.push_back({TakeBackStep::kLength, t.start, t.start, off_t{t.start} * layout::kBlock});
      else
        steps.push_back({TakeBackStep::kHoles, t.start, std::max(t.rest.bound, end)});
      break;
    case PutBack::kZeros:
      steps.push_back({TakeBackStep::kZeros, t.start, end});
      break;
    case PutBack::kRestHead: {
      const int64_t head = std::min(t.restHeadBlocks, std::max<int64_t>(t.rest.bound - t.rest.start, 0));
      if (head > 0) steps.push_back({TakeBackStep::kRestHead, t.rest.start, t.rest.start + head});
      const int64_t from = std::max(t.rest.end, t.rest.start + head), to = std::min(end, t.restRoom);
      if (to > from) steps.push_back({TakeBackStep::kZeros, from, to});
      break;
    }
  }
  return steps;
}

}  // namespace zen::burn::placement
