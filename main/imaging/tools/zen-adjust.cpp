// zen-adjust: applies adjustment steps to a picture from the command line.
//
//   zen-adjust in.bmp out.png --op N [fields]
//   zen-adjust in.bmp out.png --ptf templates.ptf --template NAME
//   zen-adjust --ptf templates.ptf --list
//   zen-adjust --kernels QLKernal.ptf --list
//   zen-adjust in.bmp out.png --record steps.rec
//   zen-adjust --op N [fields] --write-record step.rec
//   zen-adjust base.bmp out.png --overlay over.bmp [--i2 method --i3 zoom --i4 style --i5 panx --i6 pany --f1 angle]
//   zen-adjust --batch
//
// Exit status: 0 every step applied or passed through; 1 a step was refused
// or a file could not be read or written (message on stderr, nothing
// written); 2 usage error.
//
// --batch reads commands from standard input, one a line, each command's
// arguments separated by tab characters, and runs each as if it were given
// alone; prompts get their default answer, as with no input. After each it
// writes "exit STATUS OUTBYTES ERRBYTES" and a newline, then what the command
// wrote to standard output and to standard error. One process for a table
// of commands spares the start-up each would cost.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/base/replace_file.h"
#include "zen/imagefile/imagefile.h"
#include "zen/imaging/adjustment.h"
#include "zen/imaging/engine.h"
#include "zen/imaging/stores.h"
#include "zen/base/tool_main.h"

namespace {

using namespace zen;

// Not a std::exception on purpose of its handling: runCommand() catches it apart, prints the usage
// text and returns 2, where other failures return 1.
struct UsageError {
  std::string what;
};

const char kUsage[] =
    "usage:\n"
    "  zen-adjust IN OUT --op N [fields] [--templates DIR] [--batch-text S]...\n"
    "  zen-adjust IN OUT --ptf FILE --template NAME [--templates DIR]\n"
    "  zen-adjust --ptf FILE --list\n"
    "  zen-adjust --kernels FILE --list\n"
    "  zen-adjust IN OUT --record FILE\n"
    "  zen-adjust --op N [fields] --write-record FILE\n"
    "  zen-adjust BASE OUT --overlay OVER [--i2 method --i3 zoom --i4 style --i5 panx --i6 pany --f1 angle]\n"
    "  zen-adjust --batch   (commands from standard input, one a line, arguments tab-separated)\n"
    "fields: --i1..--i8 --f1 --f2 --d1..--d3 --colour 0xBBGGRR --flag --text S --file S\n"
    "        --font NAME --font-size N --bold --italic --underline --strikeout --font-colour 0xBBGGRR\n"
    "        --current-frame N --disabled\n";

int64_t parseInt(const std::string& opt, const std::string& s, int64_t lo, int64_t hi) {
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would be mistaken for an error.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads the prefix: 0xFF is 255, and a leading zero means octal, so 010 is 8. Callers
  // pass the bounds of the field's type, which makes their narrowing casts lossless.
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
    throw UsageError{opt + ": not an integer in range: " + s};
  return v;
}

double parseReal(const std::string& opt, const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Empty text has to be tested by itself: strtod then stops at the terminating zero, just as it
  // does after a good number.
  if (s.empty() || *end != '\0') throw UsageError{opt + ": not a number: " + s};
  return v;
}

// The system's reason of a write failure: the writers' texts end with it,
// after the name of the file they were writing (a temporary beside the
// destination).
std::string reasonOf(const std::string& error) {
  // Searches from the end because a path may contain ": " too. "a.tmp: Permission denied" becomes
  // "Permission denied", and text without a separator is returned whole.
  const std::size_t colon = error.rfind(": ");
  return error.empty() ? "unknown failure" : colon == std::string::npos ? error : error.substr(colon + 2);
}

bool writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string* why) {
  // The view points into the caller's vector and copies nothing; an empty vector gives an empty
  // view and so an empty file.
  return zen::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 why);
}

// The picture in the format its name's extension names (PNG without one):
// BMP, TIFF and JPEG (quality 95) through the program's own writers, others
// through Qt's.
bool writeImage(const std::filesystem::path& path, const cv::Mat& picture, std::string* why) {
  // Only 8-bit pictures of one or three channels go on, since the writers below take 24-bit BGR.
  // On failure why is written to directly, so it must not be null.
  if (picture.empty() || (picture.type() != CV_8UC3 && picture.type() != CV_8UC1)) {
    *why = "no picture to write";
    return false;
  }
  // Shares the caller's pixels until cvtColor gives a grey picture a new three-channel buffer; the
  // caller's picture is not changed.
  cv::Mat img = picture;
  if (img.type() == CV_8UC1) cv::cvtColor(picture, img, cv::COLOR_GRAY2BGR);
  std::string ext = path.extension().string();
  // tolower is undefined for negative values, which bytes above 127 can be as plain char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext.empty()) ext = ".png";
  if (ext == ".bmp" || ext == ".dib") return imagefile::saveBmp24(path.string(), img, why);
  if (ext == ".tif" || ext == ".tiff") return imagefile::saveTiff24(path.string(), img, why);
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") return imagefile::saveJpeg(path.string(), img, 95, why);
  // A picture cut from a larger one has gaps between its rows; the clone closes them.
  const cv::Mat packed = img.isContinuous() ? img : img.clone();
  // QImage does not copy this memory, so packed has to live until the writer is done. BGR888 is
  // OpenCV's channel order, and no colours need swapping.
  const QImage q(packed.data, packed.cols, packed.rows, static_cast<qsizetype>(packed.step), QImage::Format_BGR888);
  QByteArray bytes;
  // Encodes into memory first, so an unknown format or an encoding error is found before the
  // destination is touched.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, QByteArray::fromStdString(ext.substr(1)));
  if (!writer.write(q)) {
    *why = writer.errorString().toStdString();
    return false;
  }
  return zen::WriteFileReplacing(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), why);
}

// prompts: whether a batch-text step may ask on standard input.
int run(int argc, char** argv, bool prompts) {
  std::vector<std::string> positional;
  TAdjustmentRec rec;
  // Optional because 0 is a number a user can give; a plain integer could not tell that from no
  // --op.
  std::optional<int64_t> op;
  std::string ptf, kernelsPath, templateName, recordIn, recordOut, overlayPath, templatesDir;
  bool list = false;
  std::vector<std::string> batchTexts;
  bool batchMode = false;
  bool anyField = false;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the current option and moves i past it, so the loop does not see it
    // again. This is how a negative number such as -5 reaches its option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{a + " needs a value"};
      return argv[++i];
    };
    auto i32 = [&]() { return static_cast<int32_t>(parseInt(a, value(), INT32_MIN, INT32_MAX)); };
    auto colour = [&]() { return static_cast<uint32_t>(parseInt(a, value(), 0, UINT32_MAX)); };
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    if (a == "--op") op = parseInt(a, value(), INT32_MIN, INT32_MAX);
    else if (a.size() == 4 && a.rfind("--i", 0) == 0 && a[3] >= '1' && a[3] <= '8') {
      // The digit picks the field: '1' - '1' is 0, so --i1 sets the first and --i8 the last. The
      // test above admits only 1 to 8, which keeps the index inside the table.
      int32_t* f[] = {&rec.IParam1, &rec.IParam2, &rec.IParam3, &rec.IParam4,
                      &rec.IParam5, &rec.IParam6, &rec.IParam7, &rec.IParam8};
      *f[a[3] - '1'] = i32();
      anyField = true;
    } else if (a == "--f1") rec.FParam1 = static_cast<float>(parseReal(a, value())), anyField = true;
    else if (a == "--f2") rec.FParam2 = static_cast<float>(parseReal(a, value())), anyField = true;
    else if (a == "--d1") rec.DParam1 = parseReal(a, value()), anyField = true;
    else if (a == "--d2") rec.DParam2 = parseReal(a, value()), anyField = true;
    else if (a == "--d3") rec.DParam3 = parseReal(a, value()), anyField = true;
    else if (a == "--colour") rec.Colour = colour(), anyField = true;
    else if (a == "--flag") rec.Flag = 1, anyField = true;
    else if (a == "--text") rec.Text = CutUtf8(value(), 255), anyField = true;
    else if (a == "--file") rec.FileName = CutUtf8(value(), 255), anyField = true;
    else if (a == "--font") rec.FontName = CutUtf8(value(), 255), anyField = true;
    else if (a == "--font-size") rec.FontSize = i32(), anyField = true;
    else if (a == "--bold") rec.FontBold = 1, anyField = true;
    else if (a == "--italic") rec.FontItalic = 1, anyField = true;
    else if (a == "--underline") rec.FontUnderline = 1, anyField = true;
    else if (a == "--strikeout") rec.FontStrikeOut = 1, anyField = true;
    else if (a == "--font-colour") rec.FontColour = colour(), anyField = true;
    else if (a == "--current-frame") rec.CurrentFrame = i32(), anyField = true;
    else if (a == "--disabled") rec.Disabled = 1, anyField = true;
    else if (a == "--templates") templatesDir = value();
    else if (a == "--batch-text") batchTexts.push_back(value()), batchMode = true;
    else if (a == "--ptf") ptf = value();
    else if (a == "--kernels") kernelsPath = value();
    else if (a == "--template") templateName = value();
    else if (a == "--list") list = true;
    else if (a == "--record") recordIn = value();
    else if (a == "--write-record") recordOut = value();
    else if (a == "--overlay") overlayPath = value();
    else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else
      throw UsageError{"unknown option " + a};
  }

  // --kernels --list: each preset's name, size and values [i][0..B-1] per i.
  if (!kernelsPath.empty()) {
    if (!list || !ptf.empty() || !positional.empty()) throw UsageError{"--kernels needs --list and nothing else"};
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(kernelsPath, bytes, &why)) {
      std::cerr << "zen-adjust: " << kernelsPath << ": " << why << "\n";
      return 1;
    }
    // A damaged file still yields the presets before the fault. They are printed first, then the
    // reason, and the status is 1.
    const KernelStoreResult k = ParseKernelStore(bytes);
    for (const TKernelPreset& p : k.presets) {
      std::cout << p.name << "\t" << p.kernel.a << " x " << p.kernel.b << "\n";
      for (int i = 0; i < p.kernel.a; ++i) {
        std::cout << " ";
        for (int j = 0; j < p.kernel.b; ++j) std::cout << " " << p.kernel.at(i, j);
        std::cout << "\n";
      }
    }
    if (!k.error.empty()) {
      std::cerr << "zen-adjust: " << kernelsPath << ": " << k.error << "\n";
      return 1;
    }
    return 0;
  }

  // --list: print the templates of a file.
  if (list) {
    if (ptf.empty() || !positional.empty()) throw UsageError{"--list needs --ptf and nothing else"};
    // Handled ahead of the parse, so a mistyped name is reported as such.
    if (!std::filesystem::exists(ptf)) {
      std::cerr << "zen-adjust: " << ptf << ": no such file\n";
      return 1;
    }
    const TemplateFileResult t = ReadTemplateFile(ptf);
    // As with kernels, what could be read is listed before the error is reported.
    for (const auto& tpl : t.templates) {
      std::cout << tpl.name << "\n";
      for (const auto& s : tpl.steps)
        std::cout << "  " << s.OpCode << "\t" << s.Caption << "\t" << static_cast<int>(s.Disabled) << "\n";
    }
    if (!t.error.empty()) {
      std::cerr << "zen-adjust: " << t.error << "\n";
      return 1;
    }
    return 0;
  }

  // Done after the whole command line is read, so --op may stand before or after the fields.
  // Without --op the code keeps its default.
  if (op) rec.OpCode = static_cast<int32_t>(*op);

  // --write-record: one step to a file, no pictures.
  if (!recordOut.empty()) {
    // Answered before the check for two pictures below, which a command without pictures would
    // fail.
    if (!op || !positional.empty()) throw UsageError{"--write-record needs --op and no pictures"};
    std::string failure;
    if (!writeFileAtomically(recordOut, WriteAdjustmentRec(rec), &failure)) {
      std::cerr << "zen-adjust: cannot write " << recordOut << ": " << reasonOf(failure) << "\n";
      return 1;
    }
    return 0;
  }

  if (positional.size() != 2) throw UsageError{"expected an input and an output picture"};
  // Counts the kinds of work asked for. None leaves nothing to do and two would compete, so only a
  // sum of 1 goes on.
  const int modes = (op ? 1 : 0) + (!ptf.empty() ? 1 : 0) + (!recordIn.empty() ? 1 : 0) + (!overlayPath.empty() ? 1 : 0);
  if (modes != 1) throw UsageError{"give exactly one of --op, --ptf, --record, --overlay"};
  if (!ptf.empty() && templateName.empty()) throw UsageError{"--ptf needs --template NAME or --list"};
  // A template or record file brings complete steps, in which these fields would have no effect;
  // refusing them is clearer than dropping them silently.
  if (!op && overlayPath.empty() && anyField) throw UsageError{"step fields need --op or --overlay"};

  std::string why;
  cv::Mat frame = LoadLogoBitmap(positional[0], &why);
  if (frame.empty()) {
    std::cerr << "zen-adjust: cannot read picture " << positional[0] << ": " << why << "\n";
    return 1;
  }

  // ctx holds only a pointer to this, so it has to stay alive until the steps have run.
  BatchTextState batch;
  batch.batchMode = batchMode;
  batch.texts = batchTexts;
  AdjustContext ctx;
  ctx.batch = &batch;
  ctx.inputBox = [prompts](const std::string& title, const std::string& prompt, const std::string& def) {
    std::cerr << title << ": " << prompt << "\n";
    std::string line;
    // In batch mode standard input holds the next commands. The test of prompts comes first, so
    // getline is not reached there and no command is swallowed as an answer; at the end of input
    // the default is used as well.
    if (!prompts || !std::getline(std::cin, line)) return def;
    return line;
  };
  ctx.message = [](const std::string& m) { std::cerr << "zen-adjust: " << m << "\n"; };
  // In order of preference: the folder given, the folder of the template file, the current folder.
  ctx.templatesFolder = !templatesDir.empty() ? std::filesystem::path(templatesDir)
                        : !ptf.empty()        ? std::filesystem::path(ptf).parent_path()
                                              : std::filesystem::current_path();

  StepOutcome outcome;
  if (!overlayPath.empty()) {
    const cv::Mat over = LoadLogoBitmap(overlayPath, &why);
    if (over.empty()) {
      std::cerr << "zen-adjust: cannot read picture " << overlayPath << ": " << why << "\n";
      return 1;
    }
    TAdjustmentRec o = rec;
    bool zoomGiven = false;
    // The field alone can't tell a given 0 from one not given, so the arguments are searched for
    // the option. Without it the zoom becomes 100; a given 0 is passed on.
    for (int i = 1; i < argc; ++i) zoomGiven = zoomGiven || std::string(argv[i]) == "--i3";
    if (!zoomGiven) o.IParam3 = 100;
    outcome = ApplyVideoOverlay(frame, over, o, ctx);
  } else {
    std::vector<TAdjustmentRec> steps;
    if (op) {
      steps.push_back(rec);
    } else if (!ptf.empty()) {
      if (!std::filesystem::exists(ptf)) {
        std::cerr << "zen-adjust: " << ptf << ": no such file\n";
        return 1;
      }
      const TemplateFileResult t = ReadTemplateFile(ptf);
      // Only a warning: the template wanted may lie before the fault. A damaged --record file, in
      // contrast, ends the command below.
      if (!t.error.empty()) std::cerr << "zen-adjust: " << t.error << "\n";
      const TAdjustTemplate* found = nullptr;
      // Names may occur more than once in a file; the first match is used.
      for (const auto& tpl : t.templates)
        if (tpl.name == templateName) {
          found = &tpl;
          break;
        }
      if (!found) {
        std::cerr << "zen-adjust: no template named \"" << templateName << "\" in " << ptf << "\n";
        return 1;
      }
      // Copied, since found points into t, which is gone at the end of this block.
      steps = found->steps;
    } else {
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile(recordIn, bytes, &why)) {
        std::cerr << "zen-adjust: cannot read " << recordIn << ": " << why << "\n";
        return 1;
      }
      RecordListResult r = ReadAdjustmentRecs(bytes);
      if (!r.error.empty()) {
        std::cerr << "zen-adjust: " << recordIn << ": " << r.error << "\n";
        return 1;
      }
      steps = std::move(r.steps);
    }
    outcome = ApplyAdjustmentList(frame, steps, ctx);
  }

  // Returns before writeImage(), so a refused step leaves an existing output file as it was.
  if (outcome.result == StepResult::Refused) {
    std::cerr << "zen-adjust: step refused: " << outcome.message << "\n";
    return 1;
  }
  std::string failure;
  if (!writeImage(positional[1], frame, &failure)) {
    std::cerr << "zen-adjust: cannot write picture " << positional[1] << ": " << reasonOf(failure) << "\n";
    return 1;
  }
  return 0;
}

int runCommand(int argc, char** argv, bool prompts) {
  try {
    // Exceptions become a status here, which lets runBatch() go on with its next line after a bad
    // command.
    return run(argc, argv, prompts);
  } catch (const UsageError& e) {
    std::cerr << "zen-adjust: " << e.what << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zen-adjust: " << e.what() << "\n";
    return 1;
  }
}

// Standard output and error of one batch command go to buffers of their
// own while it runs; the destructor puts the real streams back.
class CapturedStreams {
 public:
  // rdbuf(new) returns the buffer that was in use, so one expression both redirects the stream and
  // remembers where to send it back.
  CapturedStreams() : out_(std::cout.rdbuf(outBuf_.rdbuf())), err_(std::cerr.rdbuf(errBuf_.rdbuf())) {}
  ~CapturedStreams() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  // A copy would restore the streams a second time, at the wrong moment.
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;
  std::string out() const { return outBuf_.str(); }
  std::string err() const { return errBuf_.str(); }

 private:
  // Members are built in the order they are declared, so the buffers must stay above the two
  // pointers, whose initialisers already use them.
  std::ostringstream outBuf_, errBuf_;
  std::streambuf* out_;
  std::streambuf* err_;
};

int runBatch(char* argv0) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::vector<std::string> args{argv0};
    // Splits at each tab and keeps empty pieces, so two tabs in a row pass an empty argument. The
    // last piece runs to the end of the line.
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      args.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::vector<char*> cargs;
    // These pointers lead into the strings of args, which therefore must not grow or change until
    // the command is done.
    for (std::string& a : args) cargs.push_back(a.data());
    // Ends the list with a null pointer, as main's own argument list does.
    cargs.push_back(nullptr);
    int status = 0;
    std::string out, err;
    {
      // The inner block sets the order: the texts are copied out first, then the destructor
      // restores the real streams, and only then is the result written to them.
      CapturedStreams captured;
      status = runCommand(static_cast<int>(args.size()), cargs.data(), false);
      out = captured.out();
      err = captured.err();
    }
    // The byte counts let the reader split the two texts, whatever they contain; a silent success
    // is "exit 0 0 0". The flush matters to a caller that waits for one answer before sending its
    // next command.
    std::cout << "exit " << status << " " << out.size() << " " << err.size() << "\n" << out << err << std::flush;
  }
  return 0;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  // Has to come before the application object, which picks its platform when it is built. A value
  // the user has set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The font system's start-up notices are no business of a command-line
  // tool's user; only real failures are shown.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // Goes through std::cerr, so in batch mode the message lands in the error text of the command
    // that caused it.
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << "\n";
  });
  // Shows Qt the program name only, because Qt takes options it knows out of the list it is given.
  // Declared before app, which keeps a reference to it.
  int qargc = 1;
  QGuiApplication app(qargc, argv);
  // Recognised only as the sole argument. Elsewhere, and inside a batch line, --batch is an
  // unknown option, so batches don't nest.
  if (argc == 2 && std::string(argv[1]) == "--batch") return runBatch(argv[0]);
  return runCommand(argc, argv, true);
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zen-adjust", [&] { return RunTool(argc, argv); });
}
