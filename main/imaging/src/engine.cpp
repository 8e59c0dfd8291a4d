/*
 * Applies adjustment steps to 24-bit frames and reports each as applied, passed through or
 * refused. ApplyAdjustmentList runs the steps in order through ApplyAdjustment, which hands a
 * working image to dispatch, and that picks the routine by OpCode. The frame is replaced only once
 * a step has succeeded, and exceptions from the routines become refusals. The context carries what
 * steps share: the table of filter functions, the batch text answers with their counter, the
 * prompt callback and the kernel folder. Logo and video overlays follow the same pattern of
 * working on the side and assigning the frame last.
 */
#include "zen/imaging/engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/base/numerics.h"
#include "zen/imagefile/imagefile.h"
#include "zen/base/wholefile.h"
#include "zen/qlim/qlim.h"

namespace zen {

const QlimTable& DefaultQlimTable() {
  // Entries are matched to the table's members by position, so the order must follow QlimTable's
  // declaration. Swapping two with the same signature would still compile. The table is built
  // once, on the first call.
  static const QlimTable table{
      QLIM_Brightness,       QLIM_Contrast,          QLIM_SobelPrewittEdge,
      QLIM_Histogram,        QLIM_HistoRamp,         QLIM_MedianFilter,
      QLIM_Gaussian,         QLIM_WeightedSharpener, QLIM_HighPass,
      QLIM_LowPassVarFilter, QLIM_Wiener,            QLIM_Butterworth,
      QLIM_BinaryImg,        QLIM_WorkOutColours,    QLIM_HistUpdate,
      QLIM_InvertColour,     QLIM_Solar,             QLIM_Sepia,
      QLIM_Greyscale,        QLIM_GaussianFreq,      QLIM_CannyEdgeDetect,
      QLIM_CannyEdgeDetect2, QLIM_AverageMask,       QLIM_RotateAngle,
      QLIM_CFE_EdgeDet,      QLIM_ExtractColour,     QLIM_RGBBitmapToHSV,
      QLIM_ShowImageFrequencies, QLIM_ShowImageFromFrequencies, QLIM_ExtractYIQ,
      QLIM_OverlayEarImage,  QLIM_Overlay_Mk2,
  };
  return table;
}

namespace {

StepOutcome applied() { return {StepResult::Applied, {}}; }
StepOutcome passed() { return {StepResult::PassedThrough, {}}; }
StepOutcome refused(std::string why) { return {StepResult::Refused, std::move(why)}; }

// Mirror: 1 top-bottom, 2 left-right, 3 both; false for other values.
bool flipFrame(cv::Mat& bmp, int32_t how) {
  // False leaves bmp alone, and the flip step then reports that it passed the frame through.
  if (how < 1 || how > 3 || bmp.empty()) return false;
  cv::Mat out;
  // OpenCV's codes differ from the stored ones: 0 flips top to bottom, 1 left to right, and a
  // negative code does both.
  cv::flip(bmp, out, how == 1 ? 0 : how == 2 ? 1 : -1);
  bmp = out;
  return true;
}

// Quarter turns: 1 clockwise, 2 counter-clockwise, 3 half.
bool turnFrame(cv::Mat& bmp, int32_t how) {
  if (how < 1 || how > 3 || bmp.empty()) return false;
  // Written to a separate image because bmp may share its pixels with the caller's frame. A
  // clockwise or counter-clockwise turn also swaps the sides, so 640x480 becomes 480x640.
  cv::Mat out;
  cv::rotate(bmp, out,
             how == 1 ? cv::ROTATE_90_CLOCKWISE : how == 2 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_180);
  bmp = out;
  return true;
}

// Same result as adding to each colour of a 32-bit copy, without the copy.
void brighten24(cv::Mat& bmp, int32_t offset) {
  cv::Mat table(1, 256, CV_8U);
  // The sum is made in 64 bits so an extreme stored offset cannot overflow before it is clamped.
  // With an offset of 40, 230 gives 255; with -40, 20 gives 0. The one-channel table serves all
  // three colours.
  for (int i = 0; i < 256; ++i) table.at<uint8_t>(0, i) = cv::saturate_cast<uint8_t>(int64_t{i} + offset);
  cv::Mat out;
  cv::LUT(bmp, table, out);
  bmp = out;
}

// A filter size from a stored step, made odd and kept to 1..99.
int32_t oddSize(double v) {
  // Examples: -3 and 0 give 1, 4 gives 5, 98 gives 99 and 250 gives 99.
  const int n = static_cast<int>(std::clamp(std::nearbyint(v), 1.0, 99.0));
  return std::min(n % 2 == 0 ? n + 1 : n, 99);
}

bool finite(float f) { return std::isfinite(f); }

// Chooses and runs the routine for one step. On entry work still shares its pixels with the
// caller's frame, so a case must replace the image and not paint on it. The step is not const
// because batch text is stored into it. ctx.qlim must be set, as it is dereferenced at once.
StepOutcome dispatch(cv::Mat& work, TAdjustmentRec& s, AdjustContext& ctx) {
  const QlimTable& q = *ctx.qlim;
  switch (s.OpCode) {
    case opBrightness:
      if (s.IParam1 == 0) return passed();
      q.Brightness(work, s.IParam1);
      return applied();
    case opContrast: q.Contrast(work, s.IParam1); return applied();
    // The three edge steps share one routine and differ in the mode passed: 3, 0 or 1.
    case opSobelGrey: q.SobelPrewittEdge(work, 3); return applied();
    case opSobel: q.SobelPrewittEdge(work, 0); return applied();
    case opPrewitt: q.SobelPrewittEdge(work, 1); return applied();
    case opFlip: return flipFrame(work, s.IParam1) ? applied() : passed();
    case opHistogramExpansion: q.Histogram(work, s.IParam1); return applied();
    case opHistogramRamp: q.HistoRamp(work, s.IParam1); return applied();
    case opQuarterTurn: return turnFrame(work, s.IParam1) ? applied() : passed();
    case opMedian: q.MedianFilter(work, oddSize(s.IParam1)); return applied();
    case opGaussian:
      // Float fields come straight from record bytes, which can encode NaN or infinity, so they
      // are tested before the filter sees them.
      if (!finite(s.FParam1)) return refused("filter value is not a number");
      q.Gaussian(work, s.FParam1, oddSize(s.IParam1));
      return applied();
    case opWeightedSharpener:
      if (!finite(s.FParam1)) return refused("filter value is not a number");
      q.WeightedSharpener(work, s.FParam1);
      return applied();
    case opHighPass: q.HighPass(work, s.IParam1); return applied();
    case opLowPass: q.LowPassVarFilter(work, oddSize(s.IParam1)); return applied();
    case opWiener:
      if (!finite(s.FParam1)) return refused("filter value is not a number");
      q.Wiener(work, s.IParam1, s.FParam1, s.IParam2);
      return applied();
    case opButterworth:
      // Tested as doubles and not through finite(), which takes a float: a finite value such as
      // 1e300 would turn infinite when narrowed.
      if (!std::isfinite(s.DParam1) || !std::isfinite(s.DParam2) || !std::isfinite(s.DParam3))
        return refused("filter value is not a number");
      q.Butterworth(work, s.IParam1, s.DParam1, s.DParam2, s.DParam3);
      return applied();
    case opThreshold:
      // With the flag set the level comes from the picture's own mean luma and IParam1 is ignored;
      // otherwise IParam1 is the level.
      if (s.Flag)
        BinariseMeanLuma(work);
      else
        q.BinaryImg(work, s.IParam1);
      return applied();
    case opLogo: {
      // The overlay gets its own image header, and work takes it over only when the logo was
      // really placed.
      cv::Mat w = work;
      // The record's order differs from the parameters': IParam4 is the size in percent, IParam3
      // the method and IParam2 the corner.
      StepOutcome o = OverlayLogoImage(w, s.FileName, s.IParam1, s.IParam4, s.IParam3, s.IParam2, ctx);
      if (o.result == StepResult::Applied) work = w;
      return o;
    }
    case opColourBalance: q.WorkOutColours(s.IParam1, s.IParam2, s.IParam3, work); return applied();
    case opHistogramAlteration: q.HistUpdate(s.IParam1, s.IParam2, s.IParam3, work); return applied();
    case opLine: {
      // The clone gives DrawLine pixels of its own, so nothing it draws can reach the frame that
      // work still shares.
      cv::Mat w = work.clone();
      DrawLine(w, s.IParam1, s.IParam2, s.IParam3, s.IParam4, s.Colour & 0xFFFFFF, std::clamp(s.IParam5, 1, 4096));
      work = w;
      return applied();
    }
    case opText:
    case opTimeStamp:
      DrawAdjustText(s, work);
      return applied();
    case opBatchText:
      // Outside batch mode the stored text is drawn as it is.
      if (ctx.batch && ctx.batch->batchMode) {
        BatchTextState& b = *ctx.batch;
        // Answers outlive one run of the list, while the counter restarts with each run. On the
        // first run texts is empty and the counter 0, so 0 < 1 asks and stores an answer. On the
        // next run 1 < 1 is false and that answer is used again without a prompt.
        if (b.texts.size() < b.counter + 1) {
          // Without a prompt callback the answer is an empty string, which is stored like a typed
          // one.
          const std::string answer = ctx.inputBox ? ctx.inputBox("Batch Annotation", s.Text, "") : std::string();
          b.texts.resize(b.counter);  // never leaves a gap before the answer
          b.texts.push_back(answer);
        }
        // The answer replaces the text in the caller's step. It is cut at a character boundary to
        // stay within 255 bytes.
        s.Text = CutUtf8(b.texts[b.counter], 255);
        ++b.counter;
      }
      DrawAdjustText(s, work);
      return applied();
    case opGrid:
    case opPolarGrid:
      DrawGridLines(work, s.IParam5, s.IParam6, s.FParam1, static_cast<float>(s.IParam2), s.FParam2,
                    s.OpCode == opPolarGrid);
      return applied();
    case opInvert: q.InvertColour(work); return applied();
    case opSolarize: q.Solar(work); return applied();
    case opSepia: q.Sepia(s.Colour & 0xFFFFFF, work); return applied();
    case opGreyScale: q.Greyscale(work, s.IParam1); return applied();
    case opGaussianFrequency:
      if (!std::isfinite(s.DParam1) || !std::isfinite(s.DParam2)) return refused("filter value is not a number");
      q.GaussianFreq(work, s.IParam1, s.DParam1, s.DParam2);
      return applied();
    case opCutOut:
      CutOutPan(work, s.IParam1, s.IParam2, s.IParam3, s.IParam4, s.IParam6, s.IParam7, s.IParam5, s.IParam8,
                s.CurrentFrame, s.Flag != 0);
      return applied();
    case opResize: ResizeBitmap(work, s.IParam1, s.IParam2); return applied();
    case opResizeLanczos: ResizeLanczos(work, s.IParam1, s.IParam2); return applied();
    case opCannyDouble:
    case opCannySingle:
      // Both Canny steps share their checks and arguments; the OpCode only selects which table
      // function is called.
      if (!finite(s.FParam1)) return refused("filter value is not a number");
      (s.OpCode == opCannyDouble ? q.CannyEdgeDetect : q.CannyEdgeDetect2)(work, s.IParam2, s.IParam3,
                                                                           oddSize(s.IParam1), s.FParam1);
      return applied();
    case opAverageMask: {
      // Clamped but not made odd, unlike the sizes that go through oddSize.
      const int32_t n = std::clamp(s.IParam1, 1, 99);
      q.AverageMask(work, n, n);
      return applied();
    }
    case opRotate:
      if (!finite(s.FParam1)) return refused("rotation angle is not a number");
      q.RotateAngle(work, s.FParam1);
      return applied();
    case opFuzzyEdge: q.CFE_EdgeDet(work, s.IParam1, s.IParam2, s.IParam3); return applied();
    case opExtractColour: q.ExtractColour(work, s.IParam1); return applied();
    case opHsv: q.RGBBitmapToHSV(work, s.IParam1, s.IParam2, s.IParam3); return applied();
    case opShowFrequencies: q.ShowImageFrequencies(work); return applied();
    case opFromFrequencies: q.ShowImageFromFrequencies(work); return applied();
    case opExtractYiq: q.ExtractYIQ(work, s.IParam1); return applied();
    case opErodeCount: ErodeByNeighbourCount(work, s.IParam1); return applied();
    case opDilateCount: DilateByNeighbourCount(work, s.IParam1); return applied();
    // The last argument tells which half runs first: true erodes and then dilates. IParam1 is the
    // neighbour count and IParam2 the number of passes of each half.
    case opErodeDilatePair: NeighbourFilterPair(work, s.IParam1, s.IParam2, true); return applied();
    case opDilateErodePair: NeighbourFilterPair(work, s.IParam1, s.IParam2, false); return applied();
    case opDigitalZoom:
      if (s.IParam5 <= 0) return passed();
      DigitalZoom(work, s.IParam1, s.IParam2, s.IParam5);
      return applied();
    case opBayerMosaic: BayerMosaic(work); return applied();
    case opBayerDemosaic: BayerDemosaic(work); return applied();
    // The shape is in IParam2 and the size in IParam1, the reverse of the record's order.
    case opErodeDilate: MorphErodeDilate(work, s.IParam2, s.IParam1, s.Flag != 0); return applied();
    case opOpenClose: MorphOpenClose(work, s.IParam2, s.IParam1, s.IParam3, s.Flag != 0); return applied();
    case opInsideOutsideEdge: EdgeInsideOutside(work, s.Flag != 0); return applied();
    case opEdgeEnhance: EdgeEnhance(work, s.IParam1); return applied();
    case opEdgeEnhance2: EdgeEnhance2(work, s.IParam1); return applied();
    case opGamma:
      if (!finite(s.FParam1)) return refused("gamma is not a number");
      PowerLut(work, s.FParam1);
      return applied();
    case opCustomKernel: {
      Kernel k;
      // The step's text holds the kernel's file name. An absent file leaves the frame unchanged,
      // while a damaged one stops the step.
      switch (LoadKernelFile(ctx.templatesFolder, s.Text, k)) {
        case KernelLoad::Missing: return passed();
        case KernelLoad::Invalid: return refused("kernel file invalid");
        case KernelLoad::Loaded: break;
      }
      ConvolveKernel(work, k);
      return applied();
    }
    case opMark: DrawMarkLabel(work, s.Text, s.IParam1, s.IParam2); return applied();
    case opBrightContGamma: {
      if (!finite(s.FParam1)) return refused("gamma is not a number");
      // Counts the settings that differ from neutral, which is 0 for brightness and contrast and 1
      // for gamma. Brightness 10, contrast 0 and gamma 1.2 give 2, so the ramp is used.
      const int fields = (s.IParam1 != 0) + (s.IParam2 != 0) + (s.FParam1 != 1.0f);
      if (fields == 0) return passed();
      // All three are point operations that treat every channel alike, so
      // with more than one they run over a 256-entry grey ramp and the frame
      // is mapped once through the result: one pass instead of three.
      cv::Mat target;
      if (fields > 1) {
        // The ramp is a 256x1 picture with three channels, so the filter routines accept it like a
        // frame, and it then serves as a lookup table with one column per channel.
        target.create(1, 256, CV_8UC3);
        for (int i = 0; i < 256; ++i) target.at<cv::Vec3b>(0, i) = cv::Vec3b::all(static_cast<uint8_t>(i));
      } else {
        // With a single setting the ramp would save nothing, so that routine runs on the frame
        // itself.
        target = work;
      }
      // The order matters: each operation works on the values the one before it left, with their
      // rounding and clamping.
      if (s.IParam1 != 0) q.Brightness(target, s.IParam1);
      if (s.IParam2 != 0) q.Contrast(target, s.IParam2);
      if (s.FParam1 != 1.0f) PowerLut(target, s.FParam1);
      if (fields > 1) {
        cv::Mat out;
        cv::LUT(work, target, out);
        work = out;
      } else {
        work = target;
      }
      return applied();
    }
    case opRotateFlip: {
      if (!finite(s.FParam1)) return refused("rotation angle is not a number");
      bool any = flipFrame(work, s.IParam1);
      // The call stands before || on purpose. Written as any || turnFrame(...), a successful flip
      // would skip the turn.
      any = turnFrame(work, s.IParam2) || any;
      // The free rotation comes last, on the flipped and turned picture. An angle of zero skips it
      // and does not count as a change.
      if (s.FParam1 != 0.0f) q.RotateAngle(work, s.FParam1), any = true;
      return any ? applied() : passed();
    }
    case opBrighten32:
      if (s.IParam1 == 0) return passed();
      brighten24(work, s.IParam1);
      return applied();
    // An unknown OpCode leaves the frame unchanged and does not stop the list.
    default: return passed();
  }
}

}  // namespace

StepOutcome ApplyAdjustment(cv::Mat& frame, TAdjustmentRec& step, AdjustContext& ctx) {
  // Tested before the frame's type, so a disabled step passes even on a frame that an active one
  // would refuse.
  if (step.Disabled != 0) return passed();
  if (frame.type() != CV_8UC3) return refused("frame is not a 24-bit bitmap");
  // Every routine hands back a new buffer, so the frame stays as it was
  // until the step has finished.
  cv::Mat work = frame;
  try {
    StepOutcome o = dispatch(work, step, ctx);
    if (o.result == StepResult::Applied) {
      // The type is checked again on the way out, because the next step relies on a 24-bit frame.
      if (work.type() != CV_8UC3) return refused("step produced no 24-bit bitmap");
      // This makes the frame refer to the new pixels; other images that share the old buffer keep
      // their content.
      frame = work;
    }
    return o;
  } catch (const cv::Exception& e) {
    return refused(e.what());
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come before the general one for
    // this text to be used.
    return refused("out of memory");
  } catch (const std::exception& e) {
    return refused(e.what());
  }
}

// Stops at the first refusal and returns it; the frame then keeps the work of the steps before it.
// Otherwise the result is Applied if at least one step changed the frame, and PassedThrough if
// none did or the list is empty.
StepOutcome ApplyAdjustmentList(cv::Mat& frame, std::vector<TAdjustmentRec>& steps, AdjustContext& ctx) {
  // Restarting the count makes the first batch text step of this run take the first stored answer
  // again. The answers themselves are kept.
  if (ctx.batch) ctx.batch->counter = 0;
  StepOutcome last = passed();
  for (auto& s : steps) {
    StepOutcome o = ApplyAdjustment(frame, s, ctx);
    if (o.result == StepResult::Refused) return o;
    if (o.result == StepResult::Applied) last = o;
  }
  return last;
}

// Places a separate picture on the frame, using the record for its angle (FParam1), its size in
// percent (IParam3) and its position (IParam5 and IParam6). The overlay is rotated before it is
// scaled.
StepOutcome ApplyVideoOverlay(cv::Mat& frame, const cv::Mat& overlay, const TAdjustmentRec& rec, AdjustContext& ctx) {
  if (frame.type() != CV_8UC3 || overlay.type() != CV_8UC3) return refused("overlay needs two 24-bit bitmaps");
  try {
    cv::Mat work = overlay;
    if (!std::isfinite(rec.FParam1)) return refused("rotation angle is not a number");
    if (rec.FParam1 != 0.0f) ctx.qlim->RotateAngle(work, rec.FParam1);
    if (rec.IParam3 != 100) {
      // A 320x240 overlay at 50 percent gives 160x120. The sizes stay in 64 bits until CheckResize
      // has seen them, and only then are they narrowed for ResizeBitmap.
      const int64_t w = roundHalfEven(overlay.cols * static_cast<double>(rec.IParam3) / 100.0);
      const int64_t h = roundHalfEven(overlay.rows * static_cast<double>(rec.IParam3) / 100.0);
      CheckResize(w, h);
      ResizeBitmap(work, static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    cv::Mat result;
    ctx.qlim->Overlay_Mk2(frame, work, rec.IParam5, rec.IParam6, result, static_cast<uint8_t>(rec.IParam4),
                          static_cast<uint8_t>(rec.IParam2));
    // The frame is replaced only by a picture of its own size and type, so an unfilled result
    // leaves it as it was.
    if (result.size() != frame.size() || result.type() != CV_8UC3) return refused("overlay gave no result");
    frame = result;
    return applied();
  } catch (const cv::Exception& e) {
    return refused(e.what());
  } catch (const std::bad_alloc&) {
    return refused("out of memory");
  } catch (const std::exception& e) {
    return refused(e.what());
  }
}

namespace {

// A picture file as 8-bit B G R: TIFF and BMP through the program's own
// decoders, other formats (PNG, JPEG, GIF, PNM) through Qt's readers, which
// turn a JPEG by its Exif orientation. Alpha is dropped, not blended, and
// 16-bit samples keep their high byte. (OpenCV's image codecs would pull
// some hundred shared libraries into every process that links this.)
cv::Mat DecodePictureFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  // Failure is reported as an empty image here and below; LoadLogoBitmap turns that into a
  // message.
  if (!imagefile::readFile(path.string(), bytes, nullptr)) return {};
  const imagefile::Format format = imagefile::formatOf(bytes);
  if (format == imagefile::Format::Tiff || format == imagefile::Format::Bmp) {
    imagefile::LoadResult r = imagefile::loadMemory(bytes);
    return r.ok() ? r.image : cv::Mat();
  }
  // fromRawData does not copy, so bytes must outlive the buffer and the reader. Being declared
  // first, it is destroyed last.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QImage img = reader.read();
  if (img.isNull()) return {};
  cv::Mat out(img.height(), img.width(), CV_8UC3);
  const QImage::Format f = img.format();
  if (f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64 || f == QImage::Format_RGBA64_Premultiplied ||
      f == QImage::Format_Grayscale16) {
    // Deep samples: the high byte of each, as the 8-bit readers take it.
    const bool grey = f == QImage::Format_Grayscale16;
    // Premultiplied colours are scaled by their alpha, so this brings back the plain colours
    // before alpha is dropped. Both formats have the same channel order, which lets f keep its old
    // value.
    if (f == QImage::Format_RGBA64_Premultiplied) img = img.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < img.height(); ++y) {
      // Colour pixels are four 16-bit values in the order R, G, B, A, hence index 4x + 2 for blue.
      // Taking the high byte truncates: 0x12FF becomes 0x12.
      const auto* in = reinterpret_cast<const quint16*>(img.constScanLine(y));
      uint8_t* o = out.ptr<uint8_t>(y);
      for (int x = 0; x < img.width(); ++x, o += 3) {
        if (grey) {
          o[0] = o[1] = o[2] = static_cast<uint8_t>(in[x] >> 8);
        } else {
          o[0] = static_cast<uint8_t>(in[4 * x + 2] >> 8);
          o[1] = static_cast<uint8_t>(in[4 * x + 1] >> 8);
          o[2] = static_cast<uint8_t>(in[4 * x] >> 8);
        }
      }
    }
    return out;
  }
  // Colours as stored, whatever the alpha says.
  if (img.hasAlphaChannel()) img = img.convertToFormat(QImage::Format_ARGB32);
  // The step through ARGB32 has already undone any premultiplied alpha, so here the alpha is
  // simply ignored. One 32-bit layout then lets a single loop serve the remaining formats.
  img = img.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* o = out.ptr<uint8_t>(y);
    for (int x = 0; x < img.width(); ++x, o += 3) {
      o[0] = static_cast<uint8_t>(qBlue(in[x]));
      o[1] = static_cast<uint8_t>(qGreen(in[x]));
      o[2] = static_cast<uint8_t>(qRed(in[x]));
    }
  }
  return out;
}

}  // namespace

// Returns an empty image on failure. The reason goes to why, which may be null and is left
// untouched on success.
cv::Mat LoadLogoBitmap(const std::filesystem::path& path, std::string* why) {
  // The decoder would wait on a FIFO for ever and take a folder for a
  // damaged picture.
  if (std::string problem = RegularFileProblem(path); !problem.empty()) {
    if (why) *why = std::move(problem);
    return {};
  }
  cv::Mat m = DecodePictureFile(path);
  if (m.empty() && why) *why = "not a picture this program reads";
  return m;
}

StepOutcome OverlayLogoImage(cv::Mat& frame, const std::string& fileName, int32_t /*slot*/, int32_t sizePercent,
                             int32_t method, int32_t corner, AdjustContext& ctx) {
  std::error_code ec;
  // A logo that is not there passes the frame through, while one that exists but cannot be decoded
  // is refused further down.
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec)) return passed();
  if (corner < 0 || corner > 3) return passed();
  try {
    cv::Mat logo = LoadLogoBitmap(fileName);
    if (logo.empty()) return refused(" Bomb : cannot read " + fileName);
    // The percentage applies to the logo's own size, not the frame's: a 200x100 logo at 50 percent
    // becomes 100x50.
    const int64_t w = roundHalfEven(logo.cols * static_cast<double>(sizePercent) / 100.0);
    const int64_t h = roundHalfEven(logo.rows * static_cast<double>(sizePercent) / 100.0);
    if (w < 1 || h < 1) return passed();  // scaled to nothing: nothing to place
    CheckResize(w, h);
    ResizeBitmap(logo, static_cast<int32_t>(w), static_cast<int32_t>(h));
    // Corners run 0 top left, 1 top right, 2 bottom left, 3 bottom right. A 100-wide logo on a
    // 640-wide frame starts at 540 for corners 1 and 3; a logo wider than the frame gives a
    // negative start.
    const int32_t left = (corner == 1 || corner == 3) ? frame.cols - logo.cols : 0;
    const int32_t top = (corner == 2 || corner == 3) ? frame.rows - logo.rows : 0;
    cv::Mat work = frame;
    ctx.qlim->OverlayEarImage(work, logo, left, top, method);
    frame = work;
    return applied();
  } catch (const cv::Exception& e) {
    return refused(std::string(" Bomb : ") + e.what());
  } catch (const std::bad_alloc&) {
    return refused(" Bomb : out of memory");
  } catch (const std::exception& e) {
    return refused(std::string(" Bomb : ") + e.what());
  }
}

// Shared by the plain, time stamp and batch text steps. By the time it runs, a batch answer is
// already in step.Text.
void DrawAdjustText(const TAdjustmentRec& step, cv::Mat& frame) {
  TextStyle st;
  // An empty name keeps the default font of TextStyle, and a size of zero or less falls back to
  // 13.
  if (!step.FontName.empty()) st.fontName = step.FontName;
  st.size = step.FontSize > 0 ? step.FontSize : 13;
  st.bold = step.FontBold != 0;
  st.italic = step.FontItalic != 0;
  st.underline = step.FontUnderline != 0;
  st.strikeOut = step.FontStrikeOut != 0;
  st.colour = step.FontColour & 0xFFFFFF;
  // Only 1 and 2 are handed on as background modes; other stored values count as 0.
  st.background = (step.IParam4 == 1 || step.IParam4 == 2) ? step.IParam4 : 0;
  TextOutAngled(frame, step.IParam1, step.IParam2, false, static_cast<float>(step.IParam3), step.Text, st);
}

}  // namespace zen
