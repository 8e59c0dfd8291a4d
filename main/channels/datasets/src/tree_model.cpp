/*
 * Builds and serves a tree of nodes over loaded reports: one root per report, with folders for
 * channels, movies, photographs and documents below it. AddReport creates the nodes, files each
 * channel by characters of its code, and ends by sorting; sorting and relabelling can be repeated
 * later on the same nodes. Parents own their children, while nodes hold plain pointers to the
 * report's own objects, so a report must outlive its root. PathOf, PreviewFor and OpenPlan only
 * read the finished tree and turn nodes into paths, preview hints and steps for opening.
 */
#include "zen/datasets/tree_model.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "zen/channels/iso_keys.h"

namespace zen::datasets {

// Appends a child and returns a pointer that stays valid when the list grows or is sorted, because
// only the owning pointers move, not the nodes. The report is copied from this node at the time of
// the call, so a root needs its report set before anything is added to it.
TreeNode* TreeNode::add(std::string t, int pic, NodeKind k) {
  auto n = std::make_unique<TreeNode>();
  n->text = std::move(t);
  n->picture = pic;
  n->kind = k;
  n->report = report;
  n->parent = this;
  children.push_back(std::move(n));
  return children.back().get();
}

// Looks at direct children only and compares the text exactly, case included. With equal texts the
// first child wins; no match gives null.
TreeNode* TreeNode::child(const std::string& t) const {
  for (const auto& c : children)
    if (c->text == t) return c.get();
  return nullptr;
}

std::string SeatName(char seat) {
  static const char* names[] = {"Front Left Dummy",  "Front Middle Dummy",  "Front Right Dummy",
                                "Middle Left Dummy", "Middle Middle Dummy", "Middle Right Dummy",
                                "Rear Left Dummy",   "Rear Middle Dummy",   "Rear Right Dummy"};
  // Seats count from '1', so '5' picks index 4, "Middle Middle Dummy". Any other character gives
  // an empty name rather than an index outside the table.
  if (seat < '1' || seat > '9') return {};
  return names[seat - '1'];
}

bool IsDummyType(const std::string& two) {
  static const char* types[] = {"A3", "BR", "BS", "E1", "E2", "ER", "FT", "H2", "H3", "HF", "HM", "MD",
                                "NT", "P0", "P1", "P2", "P3", "P4", "P5", "PE", "Q0", "Q1", "Q2", "Q3",
                                "Q4", "Q6", "QA", "R2", "S2", "SH", "SI", "T1", "TF", "TH", "WF", "WS",
                                "Y1", "Y2", "Y3", "Y4", "Y5", "Y6", "Y7", "Y8", "Y9", "YA"};
  if (two.size() != 2) return false;
  // Only a to z are folded, so "h3" matches "H3" while digits pass through unchanged.
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const char a = up(two[0]), b = up(two[1]);
  for (const char* t : types)
    if (t[0] == a && t[1] == b) return true;
  return false;
}

namespace {

// A code may be shorter than the positions read from it. Missing characters come back as '\0' and
// missing pairs as an empty string, which IsDummyType rejects by its length.
char CodeChar(const std::string& code, std::size_t i) { return i < code.size() ? code[i] : '\0'; }
std::string CodePart(const std::string& code, std::size_t i) { return i + 2 <= code.size() ? code.substr(i, 2) : ""; }

// "Processed Data" has to be the first child: AddReport reaches it through children.front(), not
// by its name.
TreeNode* AddProcessedFolder(TreeNode* parent, std::string text, NodeKind kind) {
  TreeNode* n = parent->add(std::move(text), kPicFolder, kind);
  n->add("Processed Data", kPicFolder, NodeKind::Folder);
  return n;
}

}  // namespace

TreeNode* DataSetTreeModel::AddReport(TMMEReport& r, bool byCode, int sortMode) {
  auto root = std::make_unique<TreeNode>();
  root->text = r.Name;
  root->picture = kPicReport;
  root->kind = NodeKind::Report;
  // Must be set before the first add below, since every descendant takes its report from its
  // parent.
  root->report = &r;
  // SortChannels finds this folder by its text, so the label here and the one there must stay the
  // same.
  TreeNode* channels = root->add("Data Channels", kPicFolder, NodeKind::Folder);
  TreeNode* movies = root->add("Movies", kPicMovies, NodeKind::Folder);
  TreeNode* photos = root->add("Photographs", kPicPhotographs, NodeKind::Folder);
  TreeNode* pre = photos->add("Pre Test", kPicReport, NodeKind::Folder);
  TreeNode* post = photos->add("Post Test", kPicReport, NodeKind::Folder);
  TreeNode* docs = root->add("Documents", kPicDocuments, NodeKind::Folder);
  root->add("Statistics", kPicStatistics, NodeKind::Folder);
  root->add("Static Measurements", kPicStaticMeasurements, NodeKind::Folder);

  for (auto& v : r.CameraViews) {
    TreeNode* n = movies->add(v->View.Text[kViewDescription], kPicCameraView, NodeKind::CameraView);
    n->video = v.get();
  }

  // Channels, grouped by test object and seat.
  std::vector<TreeNode*> objects;
  // Each object's velocity is parsed once, not once per channel.
  std::vector<std::optional<double>> velocities;
  // objects and velocities are filled in step with r.TestObjects, so one index serves all three.
  for (std::size_t i = 0; i < r.TestObjects.size(); ++i) {
    velocities.push_back(ParseNumber(r.TestObjects[i][kObjVelocity]));
    TreeNode* o = channels->add(r.TestObjects[i][kObjName], kPicFolder, NodeKind::TestObject);
    o->testObject = static_cast<int>(i);
    // Added before "EVENTS" because channels without a seat folder are filed through the object's
    // first child.
    AddProcessedFolder(o, "Vehicle Channels", NodeKind::Folder);
    o->add("EVENTS", kPicFolder, NodeKind::Folder);
    objects.push_back(o);
  }
  // The folder for channels without a matching test object is made on first need, so a report
  // whose channels all match does not show an empty one.
  TreeNode* undefined = nullptr;
  auto undefinedNode = [&] {
    if (!undefined) undefined = AddProcessedFolder(channels, "Undefined Test Object", NodeKind::Folder);
    return undefined;
  };
  // For example, code "11HEAD0000H3ACXA" gives object '1', seat '1', dummy "H3" and dim "AC". With
  // a test object of type "1" the channel lands in that object's "Front Left Dummy" folder, or in
  // "Processed Data" inside it if the channel is processed.
  for (auto& cp : r.Channels) {
    TZETMMEChan& c = *cp;
    const std::string& code = c.Info.Code;
    const char objDigit = CodeChar(code, 0);
    const char seat = CodeChar(code, 1);
    const std::string dummy = CodePart(code, 10);
    const std::string dim = CodePart(code, 12);
    TreeNode* owner = nullptr;
    for (std::size_t i = 0; i < r.TestObjects.size(); ++i) {
      const std::string& type = r.TestObjects[i][kObjType];
      // The first test object whose type is exactly this one character owns the channel. An empty
      // code yields '\0' and matches none.
      if (objDigit != '\0' && type.size() == 1 && type[0] == objDigit) {
        owner = objects[i];
        // This writes into the report's channel, not just the tree. A nonzero override beats the
        // object's own velocity; if neither is available the channel keeps the velocity it had.
        if (r.VelocityOverride != 0) {
          c.Info.Velocity = r.VelocityOverride;
        } else if (const auto& v = velocities[i]) {
          c.Info.Velocity = static_cast<float>(*v);
        }
        break;
      }
    }
    TreeNode* parentObj = owner ? owner : undefinedNode();
    TreeNode* target = nullptr;
    // Both conditions are needed for a seat folder: a seat other than '0' and a known dummy type.
    // Everything else is filed under the vehicle or undefined folder.
    if (seat != '0' && seat != '\0' && IsDummyType(dummy)) {
      TreeNode* d = nullptr;
      for (const auto& ch : parentObj->children)
        if (ch->kind == NodeKind::Dummy && ch->seatPosition == seat) d = ch.get();
      // Seat folders are created by the first channel that needs them and found again by
      // seatPosition, so an object has at most one per seat.
      if (!d) {
        d = AddProcessedFolder(parentObj, SeatName(seat), NodeKind::Dummy);
        d->seatName = SeatName(seat);
        d->seatPosition = seat;
      }
      target = c.Info.Processed ? d->children.front().get() : d;
    } else {
      if (owner) {
        TreeNode* vc = owner->children.front().get();
        target = c.Info.Processed ? vc->children.front().get() : vc;
      } else {
        TreeNode* u = undefinedNode();
        target = c.Info.Processed ? u->children.front().get() : u;
      }
      if (dim == "EV" && !objects.empty()) target = objects.back()->child("EVENTS");
    }
    TreeNode* n = target->add(byCode ? c.Info.Code : c.Info.Name, kPicChannel, NodeKind::Channel);
    n->chan = &c;
  }

  for (auto& p : r.Photos) {
    // Case is ignored, and any value other than "PRE", an empty one included, goes to "Post Test".
    TreeNode* parent = UpperAscii(p->Photo[kPhotoPrePost]) == "PRE" ? pre : post;
    TreeNode* n = parent->add(p->Photo[kPhotoDescription], kPicPhoto, NodeKind::Photo);
    n->photo = p.get();
  }
  for (auto& d : r.Documents) {
    // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole path
    // becomes the name. "a/b.pdf" gives "b.pdf".
    std::string name = d->Path.substr(d->Path.find_last_of('/') + 1);
    TreeNode* n = docs->add(name, kPicDocument, NodeKind::Document);
    n->doc = d.get();
  }
  roots_.push_back(std::move(root));
  TreeNode* added = roots_.back().get();
  // Sorts the roots already present as well as the new one, so all share one mode. The pointer
  // taken above survives, as sorting never moves roots.
  SortChannels(sortMode);
  return added;
}

// Destroys the whole subtree, so pointers to its nodes must not be used afterwards. Only the
// address is compared; the report itself is not read.
void DataSetTreeModel::RemoveReportNode(const TMMEReport* r) {
  roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [&](const auto& n) { return n->report == r; }),
               roots_.end());
}

TreeNode* DataSetTreeModel::rootOf(const TMMEReport* r) const {
  for (const auto& n : roots_)
    if (n->report == r) return n.get();
  return nullptr;
}

namespace {

// Keeps the length and leaves bytes outside A to Z alone, so UTF-8 sequences stay whole and the
// sort keys can be sized from the original text.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Byte order of two texts (as memcmp orders them), eight bytes at a time:
// sorting a thousand channel names calls this ten thousand times on short
// texts with long common beginnings.
int CompareBytes(const char* a, std::size_t na, const char* b, std::size_t nb) {
  const std::size_t n = std::min(na, nb);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      // Swapping puts the first byte in the most significant place, so comparing the integers
      // gives the same answer as comparing byte by byte.
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With a common beginning the shorter text comes first: "ab" before "abc".
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// Folders keep their positions, which AddReport's use of children.front() depends on. With
// children folder, z, folder, a, the slots are 1 and 3, and ascending order gives folder, a,
// folder, z.
void SortBelow(TreeNode* node, int mode) {
  auto& kids = node->children;
  // Channel nodes are sorted among the places channel nodes hold.
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (kids[i]->kind == NodeKind::Channel) slots.push_back(i);
  if (!slots.empty()) {
    // Lower-case keys are made once per node, not once per comparison, and
    // all live in one buffer: a thousand channels make one allocation. Their
    // first sixteen bytes, zero-padded, also sit in the key as two big-endian
    // numbers, which order keys as their bytes do and settle most comparisons
    // without reading the buffer.
    struct Key {
      uint64_t head0, head1;  // kOriginal: the channel number in head0
      std::size_t offset, length;
      std::size_t chan;  // index into chans
    };
    const bool original = mode == DataSetTreeModel::kOriginal;
    std::vector<std::unique_ptr<TreeNode>> chans;
    chans.reserve(slots.size());
    std::vector<Key> keys;
    keys.reserve(slots.size());
    std::string text;
    if (!original) {
      std::size_t total = 0;
      for (std::size_t i : slots) total += kids[i]->text.size();
      text.reserve(total);
    }
    for (std::size_t i : slots) {
      chans.push_back(std::move(kids[i]));
      const TreeNode& n = *chans.back();
      if (original) {
        // Shifts the number so that negative values still order correctly once unsigned: -1
        // becomes 2147483647 and 0 becomes 2147483648. This mode reads n.chan, so each channel
        // node must have it set.
        const auto number = static_cast<int64_t>(n.chan->Info.Number) - INT32_MIN;
        keys.push_back({static_cast<uint64_t>(number), 0, 0, 0, chans.size() - 1});
        continue;
      }
      const std::string& t = n.text;
      const std::size_t at = text.size();
      text.resize(at + t.size());
      std::transform(t.begin(), t.end(), text.begin() + static_cast<std::ptrdiff_t>(at), LowerAscii);
      unsigned char first[16] = {};
      std::memcpy(first, text.data() + at, std::min<std::size_t>(t.size(), sizeof first));
      uint64_t head0, head1;
      std::memcpy(&head0, first, 8);
      std::memcpy(&head1, first + 8, 8);
      if constexpr (std::endian::native == std::endian::little) {
        head0 = __builtin_bswap64(head0);
        head1 = __builtin_bswap64(head1);
      }
      // The key stores an offset rather than a pointer, so it does not depend on where the buffer
      // lies.
      keys.push_back({head0, head1, at, t.size(), chans.size() - 1});
    }
    // Equal keys keep their order (the index breaks ties), as a stable sort
    // would keep them, without a stable sort's merging.
    const bool descending = mode == DataSetTreeModel::kDescending;
    auto less = [&](const Key& a, const Key& b) {
      if (a.head0 != b.head0) return descending ? a.head0 > b.head0 : a.head0 < b.head0;
      if (a.head1 != b.head1) return descending ? a.head1 > b.head1 : a.head1 < b.head1;
      if (!original) {
        const int c = CompareBytes(text.data() + a.offset, a.length, text.data() + b.offset, b.length);
        if (c != 0) return descending ? c > 0 : c < 0;
      }
      return a.chan < b.chan;
    };
    std::sort(keys.begin(), keys.end(), less);
    // Each slot was emptied when its node moved to chans. The keys name every entry of chans
    // exactly once, so all slots are filled again before the loop below dereferences them.
    for (std::size_t k = 0; k < slots.size(); ++k) kids[slots[k]] = std::move(chans[keys[k].chan]);
  }
  // Channel nodes are leaves: only folders have channels below them.
  for (auto& c : kids)
    if (c->kind != NodeKind::Channel) SortBelow(c.get(), mode);
}

}  // namespace

void DataSetTreeModel::SortChannels(int mode) {
  for (auto& r : roots_)
    if (TreeNode* dc = r->child("Data Channels")) SortBelow(dc, mode);
}

// Changes texts only and leaves the order as it was; call SortChannels afterwards if the order
// should follow the new labels.
void DataSetTreeModel::RelabelChannels(bool byCode) {
  std::function<void(TreeNode*)> walk = [&](TreeNode* n) {
    if (n->kind == NodeKind::Channel && n->chan) n->text = byCode ? n->chan->Info.Code : n->chan->Info.Name;
    for (auto& c : n->children) walk(c.get());
  };
  for (auto& r : roots_) walk(r.get());
}

std::string DataSetTreeModel::PathOf(const TreeNode* node) {
  std::vector<std::string> parts;
  // The walk starts at the parent and stops before the root, so neither the node nor the report's
  // name is in the path. A channel directly in a test object's vehicle folder gives "Data
  // Channels/", the object's name and "/Vehicle Channels"; null, a root or a root's direct child
  // gives an empty string.
  for (const TreeNode* p = node ? node->parent : nullptr; p && p->parent; p = p->parent) parts.push_back(p->text);
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
  return out;
}

// The node's kind decides which pointer is read, so a node of one of these kinds must have its
// object attached. Null and plain folders return the default Preview.
DataSetTreeModel::Preview DataSetTreeModel::PreviewFor(const TreeNode* n) {
  Preview p;
  if (!n) return p;
  switch (n->kind) {
    case NodeKind::CameraView:
      p.kind = Preview::Kind::ViewThumbnail;
      p.hint = n->video->View.Text[kViewMovieFile];
      break;
    case NodeKind::Photo:
      p.kind = Preview::Kind::PhotoThumbnail;
      p.hint = n->photo->Photo[kPhotoFile];
      break;
    case NodeKind::Channel:
      p.kind = Preview::Kind::Channel;
      p.hint = n->chan->Info.FileName();
      break;
    case NodeKind::Report:
      p.kind = Preview::Kind::ReportMenu;
      break;
    default:
      break;
  }
  return p;
}

// Steps follow the order of the selection; null entries and nodes that cannot be opened, such as
// folders, are skipped.
std::vector<DataSetTreeModel::OpenStep> DataSetTreeModel::OpenPlan(const std::vector<const TreeNode*>& sel) {
  std::vector<OpenStep> steps;
  bool graph = false;
  for (const TreeNode* n : sel) {
    if (!n) continue;
    switch (n->kind) {
      case NodeKind::CameraView:
        steps.push_back({OpenStep::Kind::CameraView, n, false, n->video->View.Text[kViewMovieFile]});
        break;
      case NodeKind::Channel:
        // The third field is true for the first channel only: selecting channel, photo, channel
        // gives true, false, false.
        steps.push_back({OpenStep::Kind::Channel, n, !graph, n->chan->Info.FileName()});
        graph = true;
        break;
      case NodeKind::Photo:
        steps.push_back({OpenStep::Kind::Photo, n, false, n->photo->Photo[kPhotoFile]});
        break;
      case NodeKind::Document:
        steps.push_back({OpenStep::Kind::Document, n, false, n->doc->Path});
        break;
      default:
        break;
    }
  }
  return steps;
}

}  // namespace zen::datasets
