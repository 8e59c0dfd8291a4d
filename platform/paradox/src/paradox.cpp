/*
 * Loads a Paradox table completely into memory through pxlib and then answers lookups from the
 * decoded cells. ParadoxTable::open hands over to TableReader::read, which checks the header, uses
 * the checked numbers to follow the chain of data blocks, and then lets pxlib open a copy of the
 * file held in memory. While pxlib runs, its allocations and its file access go through callbacks
 * that find their state in two thread-local pointers, set for the length of one read and restored
 * afterwards. The finished table owns its fields and rows and needs neither pxlib nor the file any
 * more. Failures come back as text that starts with the path.
 */
#include "zen/paradox/paradox.h"

// pxlib's header declares C functions without extern "C".
extern "C" {
#include <paradox.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_set>

namespace zen::paradox {

namespace fs = std::filesystem;

namespace {

// Low byte first: 0x34 0x12 gives 0x1234. There is no bounds check, so the caller must know that
// off + 1 lies inside the buffer.
unsigned U16(const std::vector<unsigned char>& b, std::size_t off) { return b[off] | (b[off + 1] << 8); }
unsigned long U32(const std::vector<unsigned char>& b, std::size_t off) {
  // Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more shifted by
  // 24 would run into the sign bit.
  return static_cast<unsigned long>(b[off]) | (static_cast<unsigned long>(b[off + 1]) << 8) |
         (static_cast<unsigned long>(b[off + 2]) << 16) | (static_cast<unsigned long>(b[off + 3]) << 24);
}

// The list of field types and sizes starts right behind these lengths: at 0x58 below file version
// 5, at 0x78 from version 5 on. The smaller one is also the least a file must have to be looked
// at.
constexpr std::size_t kBaseHeader = 0x58;
constexpr std::size_t kExtendedHeader = 0x78;

bool IsDataFile(int type) { return type == pxfFileTypIndexDB || type == pxfFileTypNonIndexDB; }

// Bytes a field of this type takes, where the type fixes it (0: any).
int FixedSize(int type) {
  switch (type) {
    case pxfShort: return 2;
    case pxfLong: case pxfDate: case pxfTime: case pxfAutoInc: return 4;
    case pxfCurrency: case pxfNumber: case pxfTimestamp: return 8;
    case pxfLogical: return 1;
    case pxfBCD: return 17;
    default: return 0;
  }
}

// Wider than what the reader decodes: memo, blob, BCD and byte fields pass the header check, but
// their cells stay null.
bool KnownType(int type) {
  switch (type) {
    case pxfAlpha: case pxfDate: case pxfShort: case pxfLong: case pxfCurrency: case pxfNumber:
    case pxfLogical: case pxfMemoBLOb: case pxfBLOb: case pxfFmtMemoBLOb: case pxfOLE: case pxfGraphic:
    case pxfTime: case pxfTimestamp: case pxfAutoInc: case pxfBCD: case pxfBytes:
      return true;
    default:
      return false;
  }
}

// Keeps the first message pxlib reports and ignores later ones. pxlib gets a bare pointer to it,
// so it must outlive the document.
struct Collector {
  std::string first;
  static void handler(pxdoc_t*, int, const char* msg, void* data) {
    auto* c = static_cast<Collector*>(data);
    if (c && c->first.empty()) c->first = msg ? msg : "pxlib error";
  }
};

// pxlib's memory, kept track of: a failed open frees some blocks twice
// (once on its way out and again in PX_delete), and what it leaves behind
// is freed when the table is done.
struct Allocations {
  // Blocks handed out and not yet given back; the destructor frees what is left.
  std::unordered_set<void*> live;
  ~Allocations() {
    for (void* m : live) std::free(m);
  }
};
// One per thread, so tables read at the same time on different threads keep separate sets. While
// it is null, the functions below act as plain malloc, realloc and free.
thread_local Allocations* g_allocations = nullptr;

void* PxMalloc(pxdoc_t*, size_t size, const char*) {
  // Asking for at least one byte makes a null result mean a failed allocation and not a request
  // for zero bytes.
  void* m = std::malloc(size ? size : 1);
  if (m && g_allocations) g_allocations->live.insert(m);
  return m;
}
void* PxRealloc(pxdoc_t*, void* mem, size_t size, const char*) {
  // A block that is not in the set was already freed. With mem set to null, realloc acts as
  // malloc, so the caller gets a new block without the old contents.
  if (mem && g_allocations && !g_allocations->live.count(mem)) mem = nullptr;  // not ours any more
  // The old block leaves the set before the call and comes back only if the
  // call fails (the block is then still ours); no freed pointer is looked at.
  if (mem && g_allocations) g_allocations->live.erase(mem);
  void* m = std::realloc(mem, size ? size : 1);
  if (g_allocations) {
    if (m) g_allocations->live.insert(m);
    else if (mem) g_allocations->live.insert(mem);
  }
  return m;
}
void PxFree(pxdoc_t*, void* mem) {
  if (!mem) return;
  if (!g_allocations) {
    std::free(mem);
    return;
  }
  // erase returns how many entries it removed: 1 on the first free, 0 when the same block comes
  // again before its address is reused. The second call then does nothing.
  if (g_allocations->live.erase(mem)) std::free(mem);
}

std::string FormatGeneral15(double v) {
  char buf[64];
  // Fifteen digits hide the binary rounding of values such as 0.1. The exponent form starts at
  // 1E+15; 123456789012345 still prints in full.
  std::snprintf(buf, sizeof buf, "%.15G", v);
  return buf;
}

}  // namespace

// Each check makes the next ones possible: the block size bounds the record size, and the version
// and field count say how long the header must be before the field list is read. The head buffer
// must contain the whole header. The result goes to the caller on success alone, so after an error
// *out is as it was.
std::string CheckHeader(const std::vector<unsigned char>& head, std::uintmax_t fileSize, HeaderInfo* out) {
  if (fileSize < kBaseHeader || head.size() < kBaseHeader) return "file too short for a table header";
  HeaderInfo h;
  h.recordSize = static_cast<int>(U16(head, 0));
  h.headerSize = static_cast<int>(U16(head, 2));
  h.fileType = head[4];
  int maxTable = head[5];
  h.numRecords = static_cast<long>(U32(head, 6));
  h.fileBlocks = static_cast<int>(U16(head, 0x0C));
  int firstBlock = static_cast<int>(U16(head, 0x0E));
  int lastBlock = static_cast<int>(U16(head, 0x10));
  h.numFields = static_cast<int>(U16(head, 0x21));
  h.fileVersion = head[0x39];
  if (!IsDataFile(h.fileType)) return "not a data table (file type " + std::to_string(h.fileType) + ")";
  if (maxTable < 1 || maxTable > 32) return "bad block size " + std::to_string(maxTable);
  h.blockSize = maxTable * 0x400;
  // Six bytes of every block are its own header, so a record can have at most the rest.
  if (h.recordSize < 1 || h.recordSize > h.blockSize - 6)
    return "bad record size " + std::to_string(h.recordSize);
  if (h.numFields < 1 || h.numFields > 255) return "bad field count " + std::to_string(h.numFields);
  if (h.fileVersion < 3 || h.fileVersion > 12) return "unknown file version " + std::to_string(h.fileVersion);
  const std::size_t fieldInfo = h.fileVersion >= 5 ? kExtendedHeader : kBaseHeader;
  // Two bytes per field, type and size. A version 7 table with 3 fields needs a header of at least
  // 120 + 6 = 126 bytes.
  const std::size_t infoEnd = fieldInfo + 2u * h.numFields;
  if (static_cast<std::size_t>(h.headerSize) < infoEnd)
    return "header size " + std::to_string(h.headerSize) + " too small for " + std::to_string(h.numFields) +
           " fields";
  if (static_cast<std::uintmax_t>(h.headerSize) > fileSize) return "header size beyond the end of the file";
  // The header size is a 16-bit number, so the 0x10000 bytes the reader loads at most are enough
  // for the largest one.
  if (head.size() < static_cast<std::size_t>(h.headerSize)) return "header not read";
  int sum = 0;
  for (int i = 0; i < h.numFields; ++i) {
    int type = head[fieldInfo + 2 * i];
    int size = head[fieldInfo + 2 * i + 1];
    if (!KnownType(type)) return "field " + std::to_string(i + 1) + ": unknown type " + std::to_string(type);
    if (size < 1) return "field " + std::to_string(i + 1) + ": size 0";
    int fixed = FixedSize(type);
    if (fixed && size != fixed && type != pxfBCD)
      return "field " + std::to_string(i + 1) + ": size " + std::to_string(size) + " for its type";
    h.fieldTypes.push_back(type);
    h.fieldSizes.push_back(size);
    sum += size;
  }
  // Fields lie in the record without gaps. An alpha field of 20, a long of 4 and a number of 8
  // need a record size of exactly 32; any other value would shift the fields against the data.
  if (sum != h.recordSize)
    return "field sizes add up to " + std::to_string(sum) + ", record size is " + std::to_string(h.recordSize);
  // Blocks are numbered from 1 behind the header.
  const std::uintmax_t blocksEnd =
      static_cast<std::uintmax_t>(h.headerSize) + static_cast<std::uintmax_t>(h.fileBlocks) * h.blockSize;
  // With a header of 2048 and 3 blocks of 4096 the file must have at least 14336 bytes. Extra
  // bytes at the end are accepted.
  if (blocksEnd > fileSize) return "file shorter than its " + std::to_string(h.fileBlocks) + " blocks";
  if (h.fileBlocks == 0 && h.numRecords != 0) return "records without data blocks";
  if (h.fileBlocks > 0 && (firstBlock < 1 || firstBlock > h.fileBlocks || lastBlock < 1 || lastBlock > h.fileBlocks))
    return "block numbers outside the file";
  // Whole records per block: (4096 - 6) / 32 = 127, so 3 blocks hold at most 381. A larger count
  // in the header would send the reader past the data.
  const long perBlock = (h.blockSize - 6) / h.recordSize;
  if (h.numRecords > perBlock * static_cast<long>(h.fileBlocks))
    return std::to_string(h.numRecords) + " records do not fit in " + std::to_string(h.fileBlocks) + " blocks";
  h.firstBlock = firstBlock;
  // Any nonzero value here marks an encrypted table. Its place depends on the file version, as the
  // field list does.
  h.encrypted = U32(head, h.fileVersion >= 5 ? 0x5c : 0x25) != 0;
  if (out) *out = std::move(h);
  return {};
}

// Expects numbers that CheckHeader has accepted, since block offsets are computed from them
// unchecked.
std::string CheckBlockChain(const fs::path& file, const HeaderInfo& h) {
  if (h.fileBlocks == 0 || h.encrypted) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot be read";
  // One more than the block count, because blocks are numbered from 1 and 0 marks the end of the
  // chain.
  std::vector<bool> seen(static_cast<std::size_t>(h.fileBlocks) + 1, false);
  int block = h.firstBlock;
  // Ends after at most fileBlocks rounds, as every round marks a new block or returns.
  for (int steps = 0; block != 0; ++steps) {
    if (block < 1 || block > h.fileBlocks) return "block chain leaves the file at block " + std::to_string(block);
    if (seen[static_cast<std::size_t>(block)]) return "block chain loops at block " + std::to_string(block);
    seen[static_cast<std::size_t>(block)] = true;
    // Block 3 with a 2048-byte header and 4096-byte blocks starts at 2048 + 2 * 4096 = 10240.
    const std::streamoff at =
        static_cast<std::streamoff>(h.headerSize) + static_cast<std::streamoff>(block - 1) * h.blockSize;
    unsigned char b[6];
    in.seekg(at);
    if (!in.read(reinterpret_cast<char*>(b), 6)) return "block " + std::to_string(block) + " cannot be read";
    // Bytes used in the block beyond the first record, as a signed word.
    const int used = static_cast<int16_t>(b[4] | (b[5] << 8));
    // With 32-byte records, a block of three stores 64, and one without records stores -32. Adding
    // one record size gives the bytes really used, 96 and 0, which must lie between zero and the
    // room behind the block header.
    if (used < -h.recordSize || used + h.recordSize > h.blockSize - 6)
      return "block " + std::to_string(block) + " claims more records than it holds";
    // The first word of a block is the number of the next one.
    block = b[0] | (b[1] << 8);
  }
  return {};
}

namespace {

// pxlib reads through a FILE whose seeks are counted: while the table opens,
// a damaged chain of data blocks (encrypted ones cannot be checked before)
// would otherwise have it seek for ever. Past the budget every seek fails,
// and so does the open.
struct CountedFile {
  std::vector<char> data;  // the whole table: pxlib seeks before every record
  off64_t pos = 0;
  long seeks = 0;
  // A negative budget turns the limit off and stops the counting.
  long budget = 0;
  static ssize_t read(void* c, char* buf, size_t n) {
    auto* f = static_cast<CountedFile*>(c);
    const off64_t size = static_cast<off64_t>(f->data.size());
    // The position may lie past the end after a seek. Returning 0 reports the end of the file, and
    // it also keeps the subtraction below from going negative.
    if (f->pos >= size) return 0;
    const size_t k = static_cast<size_t>(std::min<off64_t>(static_cast<off64_t>(n), size - f->pos));
    std::memcpy(buf, f->data.data() + f->pos, k);
    f->pos += static_cast<off64_t>(k);
    return static_cast<ssize_t>(k);
  }
  // Follows the fopencookie protocol: *pos comes in as an offset relative to whence and goes out
  // as the new absolute position. A refused seek leaves the position where it was.
  static int seek(void* c, off64_t* pos, int whence) {
    auto* f = static_cast<CountedFile*>(c);
    if (f->budget >= 0 && ++f->seeks > f->budget) return -1;
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : static_cast<off64_t>(f->data.size());
    const off64_t to = base + *pos;
    if (to < 0) return -1;
    f->pos = to;
    *pos = to;
    return 0;
  }
  // Nothing to release: the bytes belong to the CountedFile, which lives longer than the FILE.
  static int close(void*) { return 0; }

  // Once the table is open the records are read straight from memory: the
  // unbuffered FILE above hands glibc's fread one byte per call, which cost
  // more than decoding the records. The document finds its file here.
  static thread_local CountedFile* current;
  static size_t memRead(pxdoc_t*, pxstream_t*, size_t n, void* buf) {
    return static_cast<size_t>(read(current, static_cast<char*>(buf), n));
  }
  static int memSeek(pxdoc_t*, pxstream_t*, long offset, int whence) {
    // seek writes the new position back through its pointer, so it gets a local copy.
    off64_t to = offset;
    return seek(current, &to, whence);
  }
  static long memTell(pxdoc_t*, pxstream_t*) { return static_cast<long>(current->pos); }
};
thread_local CountedFile* CountedFile::current = nullptr;

}  // namespace

struct TableReader {
  static std::variant<ParadoxTable, std::string> read(const fs::path& path);
};

std::variant<ParadoxTable, std::string> TableReader::read(const fs::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return name + ": " + ec.message();
  std::vector<unsigned char> head(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 0x10000)));
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return name + ": cannot be opened";
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (static_cast<std::size_t>(in.gcount()) != head.size()) return name + ": cannot be read";
  }
  HeaderInfo info;
  if (std::string why = CheckHeader(head, size, &info); !why.empty()) return name + ": " + why;
  if (std::string why = CheckBlockChain(path, info); !why.empty()) return name + ": " + why;

  // The order of the locals from here on is the order of cleanup in reverse. On each return after
  // the closer exists, it shuts pxlib and the FILE down first, while the counted file, the
  // allocation set and the error collector are still there for callbacks. After that the
  // thread-local pointers are restored and leftover blocks are freed.
  Collector errors;
  Allocations allocations;
  struct Scope {
    Allocations* prev;
    // Remembers the previous pointer instead of resetting to null, so the caller's state comes
    // back as it was.
    explicit Scope(Allocations* a) : prev(g_allocations) { g_allocations = a; }
    ~Scope() { g_allocations = prev; }
  } scope(&allocations);
  pxdoc_t* doc = PX_new3(&Collector::handler, &PxMalloc, &PxRealloc, &PxFree, &errors);
  if (!doc) return name + ": pxlib could not start";
  CountedFile counted;
  // Checked before the resize below, which takes the full file size in memory. Up to the closer,
  // each early return has to delete the document itself.
  if (size > (std::uintmax_t{1} << 30)) {
    PX_delete(doc);
    return name + ": larger than 1 GB";
  }
  {
    std::ifstream in(path, std::ios::binary);
    counted.data.resize(static_cast<std::size_t>(size));
    if (!in || !in.read(counted.data.data(), static_cast<std::streamsize>(size))) {
      PX_delete(doc);
      return name + ": cannot be read";
    }
  }
  // Opening reads the header field by field and visits every block a few
  // times; a chain that does not end goes on far beyond that.
  counted.budget = 4096 + 64L * info.fileBlocks;
  // pxlib's own walk over the blocks can go round where the chain check
  // above saw an end, so every table opens through the counted file.
  FILE* fp = fopencookie(&counted, "rb", {&CountedFile::read, nullptr, &CountedFile::seek, &CountedFile::close});
  if (!fp) {
    PX_delete(doc);
    return name + ": cannot be opened";
  }
  // With a buffer, stdio could answer some seeks itself, and those would escape the count.
  std::setvbuf(fp, nullptr, _IONBF, 0);
  // Outlives the closer: closing may still read through the document.
  struct Current {
    CountedFile* prev;
    explicit Current(CountedFile* f) : prev(CountedFile::current) { CountedFile::current = f; }
    ~Current() { CountedFile::current = prev; }
  } current(&counted);
  struct Closer {
    pxdoc_t* d;
    FILE* fp;
    bool open = false;
    ~Closer() {
      // PX_close is for a document that did open; after a failed open, deleting it is enough. The
      // FILE goes last because both calls may still use it.
      if (open) PX_close(d);
      PX_delete(d);
      std::fclose(fp);
    }
  } closer{doc, fp};
  // A spent budget is looked at first, because whatever pxlib reports then is just the result of
  // the refused seeks.
  if (PX_open_fp(doc, fp) < 0)
    return name + ": " + (counted.seeks > counted.budget ? std::string("its data blocks do not end")
                          : errors.first.empty()             ? std::string("not a Paradox table")
                                                             : errors.first);
  closer.open = true;
  // Reading records seeks for each of them, so a large table would soon use up the opening budget.
  counted.budget = -1;
  // Encrypted tables keep pxlib's own reading: it decrypts inside it.
  if (!info.encrypted) {
    // The document and its stream each hold a set of these pointers. Both are redirected, so
    // either way in reaches the same bytes and the same position.
    for (auto* io : {&doc->read, &doc->px_stream->read}) *io = &CountedFile::memRead;
    for (auto* io : {&doc->seek, &doc->px_stream->seek}) *io = &CountedFile::memSeek;
    for (auto* io : {&doc->tell, &doc->px_stream->tell}) *io = &CountedFile::memTell;
  }
  PX_set_targetencoding(doc, "UTF-8");

  ParadoxTable t;
  const int nf = PX_get_num_fields(doc);
  // The header check vouched for its own count of fields; a different one from pxlib would mean
  // the rows below follow another layout.
  if (nf != info.numFields) return name + ": field count changed while opening";
  for (int i = 0; i < nf; ++i) {
    pxfield_t* f = PX_get_field(doc, i);
    if (!f) return name + ": field " + std::to_string(i + 1) + " missing";
    // The type goes through unsigned char so that a code above 127 cannot turn negative and miss
    // its case below.
    t.fields_.push_back({f->px_fname ? f->px_fname : "", static_cast<unsigned char>(f->px_ftype), f->px_flen});
  }
  const int nr = PX_get_num_records(doc);
  // The one spare byte is not part of the record; the overrun check below subtracts it again.
  std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(doc)) + 1);
  for (int r = 0; r < nr; ++r) {
    if (!PX_get_record(doc, r, rec.data()))
      return name + ": record " + std::to_string(r + 1) + " cannot be read" +
             (errors.first.empty() ? "" : " (" + errors.first + ")");
    std::vector<ParadoxTable::Cell> row(static_cast<std::size_t>(nf));
    int off = 0;
    for (int i = 0; i < nf; ++i) {
      const Field& f = t.fields_[static_cast<std::size_t>(i)];
      char* data = rec.data() + off;
      // Moves on to the start of the next field: lengths 20, 4 and 8 give offsets 0, 20 and 24.
      // The check that follows comes before the first byte of the field is looked at.
      off += f.length;
      if (off > static_cast<int>(rec.size()) - 1) return name + ": record " + std::to_string(r + 1) + " overruns";
      auto& c = row[static_cast<std::size_t>(i)];
      using K = ParadoxTable::Cell::Kind;
      // A field of zero bytes is null in every type.
      bool allZero = true;
      for (int k = 0; k < f.length && allZero; ++k) allZero = data[k] == 0;
      // The cell was created as Null and simply stays that way. So does one whose conversion below
      // does not return a positive result.
      if (allZero) continue;
      switch (f.type) {
        case pxfAlpha: {
          char* s = nullptr;
          if (PX_get_data_alpha(doc, data, f.length, &s) > 0 && s) {
            c.kind = K::Text;
            c.text = s;
            // pxlib allocated the text through PxMalloc, so it has to go back through the
            // document's own free, which also takes it out of the set.
            doc->free(doc, s);
          }
          break;
        }
        case pxfShort: {
          short v = 0;
          if (PX_get_data_short(doc, data, f.length, &v) > 0) c.kind = K::Int, c.i = v;
          break;
        }
        // Dates and times are kept as the bare integers pxlib delivers, so text() shows a number
        // for them and not a calendar date.
        case pxfLong: case pxfAutoInc: case pxfDate: case pxfTime: {
          long v = 0;
          if (PX_get_data_long(doc, data, f.length, &v) > 0) c.kind = K::Int, c.i = v;
          break;
        }
        case pxfNumber: case pxfCurrency: case pxfTimestamp: {
          double v = 0;
          if (PX_get_data_double(doc, data, f.length, &v) > 0) c.kind = K::Number, c.d = v;
          break;
        }
        case pxfLogical: {
          char v = 0;
          // Reduced to 0 or 1, which is what toInt returns for a logical field.
          if (PX_get_data_byte(doc, data, f.length, &v) > 0) c.kind = K::Logical, c.i = v != 0;
          break;
        }
        default:
          break;  // memos, blobs and BCD are not read by the program
      }
    }
    t.rows_.push_back(std::move(row));
  }
  return t;
}

std::variant<ParadoxTable, std::string> ParadoxTable::open(const fs::path& path) { return TableReader::read(path); }

ParadoxTable::ParadoxTable(ParadoxTable&&) noexcept = default;
ParadoxTable& ParadoxTable::operator=(ParadoxTable&&) noexcept = default;
ParadoxTable::~ParadoxTable() = default;

// Folds A to Z alone, so UTF-8 letters outside ASCII must match exactly. If two names differ just
// in case, the first one is found. Every call goes through the names again; a loop over many rows
// can look the index up once and use text(int, int).
int ParadoxTable::fieldIndex(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return s;
  };
  const std::string want = lower(name);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (lower(fields_[i].name) == want) return static_cast<int>(i);
  return -1;
}

std::string ParadoxTable::text(int row, int field) const {
  // A row or field out of range reads as "", the same as a null value. The overload by name
  // depends on this: a missing field arrives here as -1.
  if (row < 0 || row >= rowCount() || field < 0 || field >= static_cast<int>(fields_.size())) return {};
  const Cell& c = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(field)];
  switch (c.kind) {
    case Cell::Kind::Text: return c.text;
    case Cell::Kind::Int: return std::to_string(c.i);
    case Cell::Kind::Number: return FormatGeneral15(c.d);
    case Cell::Kind::Logical: return c.i ? "True" : "False";
    default: return {};
  }
}

std::string ParadoxTable::text(int row, const std::string& field) const { return text(row, fieldIndex(field)); }

std::optional<long long> ParadoxTable::toInt(int row, const std::string& field) const {
  int f = fieldIndex(field);
  if (row < 0 || row >= rowCount() || f < 0) return std::nullopt;
  const Cell& c = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(f)];
  if (c.kind == Cell::Kind::Int || c.kind == Cell::Kind::Logical) return c.i;
  if (c.kind == Cell::Kind::Number) {
    // Whole numbers below 9e15 are under 2^53 and therefore exact in a double. 3.0 gives 3, while
    // 2.5, infinity and NaN give nothing.
    if (std::isfinite(c.d) && c.d == std::floor(c.d) && std::fabs(c.d) < 9e15) return static_cast<long long>(c.d);
    return std::nullopt;
  }
  if (c.kind != Cell::Kind::Text) return std::nullopt;
  std::string s = c.text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t p = 0;
  while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  s = s.substr(p);
  if (s.empty()) return std::nullopt;
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // A sign without digits is not a number.
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // Stops before the multiplication can overflow: the largest v let through, 10^17, becomes at
    // most 10^18 + 9, well inside a long long. Every number of up to 18 digits passes.
    if (v > 100000000000000000LL) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return s[0] == '-' ? -v : v;
}

// Any nonzero integer counts as true, so 5 is true. Text must be one of the words below in any
// case, without the trimming toInt does: " 1" gives nothing. Null cells and Number fields give
// nothing either.
std::optional<bool> ParadoxTable::toBool(int row, const std::string& field) const {
  int f = fieldIndex(field);
  if (row < 0 || row >= rowCount() || f < 0) return std::nullopt;
  const Cell& c = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(f)];
  if (c.kind == Cell::Kind::Logical || c.kind == Cell::Kind::Int) return c.i != 0;
  if (c.kind == Cell::Kind::Text) {
    std::string u;
    for (char ch : c.text) u += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (u == "TRUE" || u == "T" || u == "YES" || u == "Y" || u == "1") return true;
    if (u == "FALSE" || u == "F" || u == "NO" || u == "N" || u == "0" || u.empty()) return false;
  }
  return std::nullopt;
}

}  // namespace zen::paradox
