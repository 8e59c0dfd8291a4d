/*
 * Finds import plug-ins, calls the functions they export and puts the measured data they deliver
 * on graphs. The scan keeps only names and paths, and an import opens the library again by its
 * index in that list. Data comes back in one of two ways: one channel directly in a header and two
 * arrays, or a series of requests that the plug-in's dialog sends through a static callback. The
 * callback has no host argument, so the requests and the importing host sit in file-level
 * variables. A call without a name ends the series and loads everything queued, while the import
 * call is still running.
 */
#include "zen/app/plugin_host.h"

#include <tuple>

#include <algorithm>
#include <cstring>

#include "zen/app/shared_library.h"
#include "zen/base/codepage.h"
#include "zen/base/trace.h"
#include "zen/channels/plug_abi.h"
#include "zen/channels/plug_header.h"

namespace zen::app {

namespace fs = std::filesystem;

namespace {

// Filled in step by ChannelQueued and emptied together once the series ends.
std::vector<TImportRequest> g_queue;
std::vector<std::string> g_names;
PluginHost* g_importing = nullptr;  // the host whose plug-in dialog runs

// Changes the letters a to z and no other byte, so multi-byte UTF-8 names keep their encoding.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The first byte holds the length and the text follows without a terminator: 3, 'a', 'b', 'c'
// reads as "abc".
std::string ShortText(const uint8_t* buf) {
  return DecodeToUtf8(std::string_view(reinterpret_cast<const char*>(buf + 1), buf[0]), SystemCodePage());
}

// The reverse of ShortText's layout, but without converting the code page. Longer input is cut to
// the 255 bytes that one length byte can count; PluginImport refuses such names before it gets
// here.
std::vector<uint8_t> ShortBytes(const std::string& bytes) {
  std::vector<uint8_t> v(256, 0);
  const std::size_t n = std::min<std::size_t>(bytes.size(), 255);
  v[0] = static_cast<uint8_t>(n);
  std::memcpy(v.data() + 1, bytes.data(), n);
  return v;
}

// The plug-in's arrays, never trusted: both present and of equal length.
template <class T>
bool DeliveredArrays(void* x, void* y, std::vector<T>& xs, std::vector<T>& ys) {
  int32_t nx = 0, ny = 0;
  const auto* dx = static_cast<const T*>(zen_plug_cell_data(x, &nx));
  const auto* dy = static_cast<const T*>(zen_plug_cell_data(y, &ny));
  if (!x || !y || nx != ny || nx < 0 || (nx > 0 && (!dx || !dy))) return false;
  // The values are copied, so the caller can hand the plug-in's arrays back straight afterwards.
  // Two empty arrays pass as an empty channel.
  xs.assign(dx, dx + nx);
  ys.assign(dy, dy + ny);
  return true;
}

// Runs after the header copy on both import paths, so that these two values stand whatever the
// copy set.
void Finish(TABChannel& c) {
  c.Header.setSampleStep(1);
  c.Header.setXIsTime(-1);
}

}  // namespace

PluginHost::PluginHost(shell::UiServices& ui, PluginGraphs& graphs) : ui_(ui), graphs_(graphs) {}

// A callback arriving after this would otherwise reach a destroyed host.
PluginHost::~PluginHost() {
  if (g_importing == this) g_importing = nullptr;
}

// Rebuilds the list from the start, so indexes from an earlier scan no longer hold. Without a
// plug-in folder the list stays empty and both special indexes stay -1.
void PluginHost::ScanPlugins(const fs::path& programFolder) {
  plugins_.clear();
  datPlugin_ = mmePlugin_ = -1;
  std::error_code ec;
  fs::path folder;
  for (fs::directory_iterator it(programFolder, ec), end; !ec && it != end; it.increment(ec))
    if (Upper(it->path().filename().string()) == "PLUGINS" && it->is_directory(ec)) {
      folder = it->path();
      break;
    }
  if (folder.empty()) return;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = Upper(it->path().filename().string());
    // The length test leaves out a file called just ".so".
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".SO") == 0 && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory order is arbitrary on Linux; the scan order is the names'.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    const std::string ua = Upper(a.filename().string()), ub = Upper(b.filename().string());
    // Names that differ only in case, such as a.so and A.so, still get a fixed order.
    return ua != ub ? ua < ub : a.filename() < b.filename();
  });
  for (const fs::path& file : files) {
    SharedLibrary lib;
    if (!lib.open(file)) {
      Trace("plug-in scan: skipped " + file.string() + ": " + lib.error());
      continue;
    }
    // A library without this function is passed over without a trace line; one that has it but
    // lacks another required function is traced.
    if (!lib.symbol("Qlgetdata")) continue;
    auto reg = lib.function<ZenRegisterPlugFn>("RegisterPlug");
    if (!reg || !lib.symbol("AboutPlug") || !lib.symbol("FreeData")) {
      Trace("plug-in scan: skipped " + file.string() + ": RegisterPlug, AboutPlug or FreeData missing");
      continue;
    }
    // One length byte and up to 255 characters fit in 256. The zero fill makes a buffer that the
    // plug-in leaves alone read as empty text.
    std::vector<uint8_t> name(256, 0), caption(256, 0), filter(256, 0);
    reg(name.data(), 255, caption.data(), 255, filter.data(), 255);
    TTransplugins p;
    p.Name = ShortText(name.data());
    p.Caption = ShortText(caption.data());
    p.Filter = ShortText(filter.data());
    p.Path = folder / file.filename();
    // The entry is appended below, so the present size is the index it will get: 0 for the first.
    if (Upper(file.filename().string()) == "LIBKORXLPLUG.SO") datPlugin_ = static_cast<int>(plugins_.size());
    Trace("plug-in registered: " + p.Name + " (" + p.Path.string() + ")");
    plugins_.push_back(std::move(p));
  }
}

void PluginHost::AboutPlugin(int index) {
  if (index < 0 || index >= static_cast<int>(plugins_.size())) return;
  SharedLibrary lib(plugins_[static_cast<std::size_t>(index)].Path);
  if (auto about = lib.function<ZenAboutPlugFn>("AboutPlug")) about();
}

void PluginHost::AboutOverlay(const fs::path& library, void* application) {
  SharedLibrary lib(library);
  if (auto about = lib.function<ZenAboutMeFn>("aboutme")) about(application);
}

// These values last until an import finds mmeSource_ set, which then replaces both.
void PluginHost::SetMmeFolders(std::string database, std::string images) {
  mmeDb_ = std::move(database);
  mmeImages_ = std::move(images);
}

// Returns -1 for a bad index, an overlong name, missing functions or unusable arrays, otherwise
// the plug-in's own result. current_ tells LoadQueuedChannels which library to open if the dialog
// queues channels.
int PluginHost::PluginImport(int index, const std::string& file) {
  if (index < 0 || index >= static_cast<int>(plugins_.size())) return -1;
  current_ = index;
  const std::string invalid = "Invalid Import file : " + file;
  // A path is never cut: a shortened name would open another file.
  if (file.size() > 255) {
    ui_.Error(invalid);
    return -1;
  }
  SharedLibrary lib(plugins_[static_cast<std::size_t>(index)].Path);
  auto get = lib.function<ZenQlgetdataFn>("Qlgetdata");
  auto free = lib.function<ZenFreeDataFn>("FreeData");
  auto getDX = lib.function<ZenQlgetdataFn>("QlgetdataDX");
  auto freeDX = getDX ? lib.function<ZenFreeDataFn>("FreeDataDX") : nullptr;
  // The double-precision functions count only as a pair, because arrays have to be released by the
  // partner of the function that made them.
  if (!getDX || !freeDX) getDX = nullptr;
  if (!get || !free) {
    Trace("plug-in import: " + plugins_[static_cast<std::size_t>(index)].Path.string() + " cannot be used: " +
          lib.error());
    ui_.Error(invalid);
    return -1;
  }
  if (mmeSource_) std::tie(mmeDb_, mmeImages_) = mmeSource_();
  TPlugChannelHeader h;
  h.setI32At(TPlugChannelHeader::kMode, ZEN_PLUG_DIALOG_MODE);
  h.setTextAt(TPlugChannelHeader::kMmeDbPath, mmeDb_);
  h.setTextAt(TPlugChannelHeader::kMmeImagePath, mmeImages_);
  // This is a request. The field is read again after the call, and any other value there makes the
  // arrays be taken as floats.
  if (getDX) h.setI32At(TPlugChannelHeader::kDataKind, ZEN_PLUG_DATA_KIND_DOUBLE);
  const std::vector<uint8_t> name = ShortBytes(file);
  void* x = nullptr;
  void* y = nullptr;
  // Saved and put back, so that an import started while another one's dialog is open gives the
  // outer one its callbacks back.
  PluginHost* outer = g_importing;
  g_importing = this;
  const int32_t r = (getDX ? getDX : get)(name.data(), h.bytes().data(), &x, &y, &PluginHost::ChannelQueued);
  g_importing = outer;
  if (r == ZEN_PLUG_DIALOG_DONE) return r;
  if (r == ZEN_PLUG_CANCELLED) {
    ui_.Message("import cancelled");
    return r;
  }
  ZenFreeDataFn release = getDX ? freeDX : free;
  if (r == ZEN_PLUG_INVALID_FILE) {
    if (x || y) release(&x, &y);
    ui_.Error(invalid);
    return r;
  }
  // One channel delivered in the header and the arrays.
  const bool doubles = getDX && h.i32At(TPlugChannelHeader::kDataKind) == ZEN_PLUG_DATA_KIND_DOUBLE;
  auto c = std::make_unique<TABChannel>();
  // Other negative results fail here, yet still pass the release below.
  bool ok = r >= 0;
  if (ok && doubles) {
    std::vector<double> xs, ys;
    ok = DeliveredArrays(x, y, xs, ys);
    if (ok) *c = TABChannel::CreateFromDouble(xs, ys);
  } else if (ok) {
    std::vector<float> xs, ys;
    ok = DeliveredArrays(x, y, xs, ys);
    if (ok) *c = TABChannel::CreateFromSingle(std::move(xs), std::move(ys));
  }
  if (ok) {
    CopyPlugHeaderToChannel(h, c->Header, true);
    c->Header.setName(h.textAt(TPlugChannelHeader::kTestName) + " : " + h.channelString(2));
    c->Header.setSampleCount(static_cast<int32_t>(c->YValues.size()));
    Finish(*c);
  }
  if (x || y) release(&x, &y);
  if (!ok) {
    ui_.Error(invalid);
    return -1;
  }
  // Made only after the data proved usable, so a failed import leaves no empty graph behind.
  void* g = graphs_.NewGraph();
  graphs_.AddChannel(g, std::move(c));
  graphs_.ShowGraph(g);
  return r;
}

// The plug-in calls this once per chosen channel, then once with a null or empty name to have them
// loaded. If no host is importing, that last call just drops the queue.
void PluginHost::ChannelQueued(const uint8_t* name, int32_t timeChannel, int32_t channel, int32_t calculatedTime,
                               int32_t timeUnit) {
  if (name && name[0] > 0) {
    TImportRequest q;
    // Kept as raw bytes, since ShortBytes passes the same name back to the plug-in.
    q.FileName.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    q.TimeChannel = timeChannel;
    q.Channel = channel;
    q.CalculatedTime = calculatedTime;
    q.TimeUnit = timeUnit;
    g_names.push_back(q.FileName);
    g_queue.push_back(std::move(q));
    return;
  }
  if (g_importing) g_importing->LoadQueuedChannels();
  g_names.clear();
  g_queue.clear();
}

const std::vector<TImportRequest>& PluginHost::Queue() { return g_queue; }
const std::vector<std::string>& PluginHost::QueuedNames() { return g_names; }

// Puts all queued channels on one graph, using the single-precision functions. A channel that
// fails is reported and the loop goes on with the next.
void PluginHost::LoadQueuedChannels() {
  if (current_ < 0 || current_ >= static_cast<int>(plugins_.size())) return;
  // The plug-in's dialog is still up: this is its library's second load.
  SharedLibrary lib(plugins_[static_cast<std::size_t>(current_)].Path);
  auto get = lib.function<ZenQlgetdataFn>("Qlgetdata");
  auto free = lib.function<ZenFreeDataFn>("FreeData");
  if (!get || !free) return;
  void* g = graphs_.NewGraph();
  const std::vector<TImportRequest> queue = g_queue;  // a plug-in may call back again
  for (const TImportRequest& q : queue) {
    TPlugChannelHeader h;
    // Mode 0 and the null callback below ask for this channel in the arrays, not for another
    // dialog.
    h.setI32At(TPlugChannelHeader::kMode, 0);
    h.setI16At(TPlugChannelHeader::kTimeChannel, static_cast<int16_t>(q.TimeChannel));
    h.setI16At(TPlugChannelHeader::kChannelIndex, static_cast<int16_t>(q.Channel));
    h.setI32At(TPlugChannelHeader::kTimeUnit, q.TimeUnit);
    const std::vector<uint8_t> name = ShortBytes(q.FileName);
    void* x = nullptr;
    void* y = nullptr;
    const int32_t r = get(name.data(), h.bytes().data(), &x, &y, nullptr);
    std::vector<float> xs, ys;
    const bool ok = r >= 0 && DeliveredArrays(x, y, xs, ys);
    if (x || y) free(&x, &y);
    if (!ok) {
      ui_.Error("Invalid Import file : " + q.FileName);
    } else {
      auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(std::move(xs), std::move(ys)));
      CopyPlugHeaderToChannel(h, c->Header, false);
      c->Header.setTimeGrid(1);
      c->Header.setSampleCount(static_cast<int32_t>(c->YValues.size()));
      Finish(*c);
      graphs_.AddChannel(g, std::move(c));
    }
    graphs_.ShowGraph(g);
  }
  // The loop shows the graph on each pass; with nothing queued it does not run.
  if (queue.empty()) graphs_.ShowGraph(g);
}

}  // namespace zen::app
