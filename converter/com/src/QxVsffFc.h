// CQxVsffFc: the converter object behind IQxVsffFc. It holds at most one open
// recording and the converter built for it, fires Converted, and applies the
// boundary rule of every member (module state, open test).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dialogs/DialogHost.h"
#include "dialogs/DialogPreview.h"
#include "geometry.h"
#include "magazine/MagazineRecording.h"
#include "members_default.h"
#include "object/QxIVSFF.h"
#include "object/RawFile.h"
#include "pipeline/BaseFc.h"
#include "writer/QxIVSFFW.h"
#include "zen/com/connection.h"
#include "zen/com/object.h"

namespace qxfc_impl {

// The source name every error of the converter object carries.
inline constexpr char kSource[] = "QxVsffFc";

// Throws kzvException(code, message) with the last system error and kSource.
[[noreturn]] void Throw(int32_t code, const std::string& message, int line);

using zen::com::DISPID;
using zen::com::DISPPARAMS;
using zen::com::EXCEPINFO;
using zen::com::IConnectionPoint;
using zen::com::IEnumConnectionPoints;
using zen::com::ITypeInfo;
using zen::com::LCID;
using zen::com::OLECHAR;
using zen::com::REFIID;
using zen::com::ULONG;

// The stages of the open sequence that touch the file formats. Tests inject
// fakes; the default stages are the recording layer's readers.
struct RecordingOpeners {
  // (path, CRC check, access mode 1 read / 3 read-write)
  std::function<std::unique_ptr<QxIVSFF>(const std::string&, bool, int)> vsff;
  std::function<std::unique_ptr<vemRowFile>(const std::string&)> raw;
  // Opens, checks and selects scene 0; kzvException when it is no magazine.
  std::function<std::unique_ptr<MagazineRecording>(const std::string&)> magazine = nullptr;

  static RecordingOpeners Default();
};

// Whether a converter that reads `packed` bytes may be given the frame data
// at `offset` of a frame whose image holds `imageLength` bytes.
bool FrameSpanFits(int64_t offset, uint64_t packed, uint64_t imageLength);

// The centring of a defect map on the frame that the correction applies: a
// map point (x, y) is frame pixel (x - dx, y - dy).
struct DefectCentring {
  int dx = 0, dy = 0;
  int frameWidth = 0, frameHeight = 0;
};

// The factory's rows: the series branch of a recording.
enum class Series { Jo, Raw, T3, Vq, Z8, QxTov, Qx };

// What a converter is built from.
struct ConverterInputs {
  BaseGen* gen = nullptr;
  BasePlay* play = nullptr;
  BaseDsp* dsp = nullptr;
  BaseFpn* fpn = nullptr;
  BaseFsz* fsz = nullptr;
  BaseDefect* defect = nullptr;
  int convClass = 1;
};
using ConverterMaker = std::function<std::unique_ptr<BaseFc>(const ConverterInputs&)>;

// The factory's table of makers per (series, conversion class). Converter
// classes fill their cells; tests may put fakes in. Returns the previous
// maker of the cell (empty when there was none).
ConverterMaker SetConverterMaker(Series series, int convClass, ConverterMaker maker);
ConverterMaker FindConverterMaker(Series series, int convClass);

class CQxVsffFc : public zen::com::ComObjectRootST,
                  public QxVsffFcMembers,
                  public zen::com::ISupportErrorInfo,
                  public zen::com::IConnectionPointContainer,
                  public qxfc_dialogs::DialogPreview {
 public:
  CQxVsffFc();
  ~CQxVsffFc() override;

  static zen::com::ComModule& Module();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // Replaces the open stages (tests and the fuzz target).
  void SetOpeners(RecordingOpeners openers) { openers_ = std::move(openers); }

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argErr) override;
  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // Members with their own bodies.
  HRESULT Open(BSTR path) override;
  HRESULT Close() override;
  HRESULT Open2(BSTR pszFile, int16_t nMode) override;
  HRESULT get_FileType(int16_t* pVal) override;
  HRESULT get_EnableCRCCheck(int32_t* pVal) override;
  HRESULT put_EnableCRCCheck(int32_t newVal) override;
  HRESULT get_ConversionClass(int16_t* pVal) override;
  HRESULT put_ConversionClass(int16_t newVal) override;
  HRESULT get_ImageQuality(int16_t* pVal) override;
  HRESULT put_ImageQuality(int16_t newVal) override;
  HRESULT get_ConvertAngle(int16_t* pVal) override;
  HRESULT put_ConvertAngle(int16_t newVal) override;
  HRESULT get_FrameTime(int16_t* pVal) override;
  HRESULT put_FrameTime(int16_t newVal) override;
  HRESULT get_QxTimeAccuracy(int16_t* pVal) override;
  HRESULT put_QxTimeAccuracy(int16_t newVal) override;
  HRESULT get_FTimeMode(BSTR* pVal) override;
  HRESULT CustomEnhanceDlg(int32_t* val) override;
  HRESULT CustomLutDlg(int32_t* pVal) override;
  HRESULT get_CustomLutMin(int16_t* pVal) override;
  HRESULT put_CustomLutMin(int16_t newVal) override;
  HRESULT get_CustomLutMax(int16_t* pVal) override;
  HRESULT put_CustomLutMax(int16_t newVal) override;
  HRESULT get_CustomLutGamma(int16_t* pVal) override;
  HRESULT put_CustomLutGamma(int16_t newVal) override;
  HRESULT GetTimeStampData(int16_t nBlock, int32_t nFrame, int16_t* pBufLen, int32_t* pTimeStamp) override;
  HRESULT SetTimeStampData(int16_t nBlock, int32_t nFrame, int16_t nBufLen, int32_t* pTimeStamp) override;
  HRESULT GetConvImage(int16_t btype, int32_t* pBufLen, int32_t* pBuf) override;
  HRESULT GetCuttingRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) override;
  HRESULT get_FCVersion(BSTR* pVal) override;
  HRESULT get_NumSegments(int32_t* pVal) override;
  HRESULT get_CurrentSegment(int32_t* pVal) override;
  HRESULT put_CurrentSegment(int32_t newVal) override;
  HRESULT get_SegmentList(BSTR* pVal) override;

  // Frame path.
  HRESULT get_CurrentBlock(int16_t* pVal) override;
  HRESULT put_CurrentBlock(int16_t newVal) override;
  HRESULT get_CurrentFrame(int32_t* pVal) override;
  HRESULT put_CurrentFrame(int32_t newVal) override;
  HRESULT SetCurrentFrame(int32_t nBlk, int32_t nFrm) override;
  HRESULT Convert() override;
  HRESULT ConvertBitmap(int32_t* pBuf) override;
  HRESULT ConvertDIBitmap(int32_t* ptr, int32_t size) override;
  HRESULT Vsff2BmBits(int32_t* ptr, int32_t size) override;
  HRESULT GetBayerBits(int32_t* ptr, int32_t nReqSize, int32_t* pNeedSize) override;

  // Recording metadata read by clients right after Open.
  HRESULT get_NumFrames(int32_t* pVal) override;
  HRESULT get_FramePixcels(int32_t* pVal) override;
  HRESULT get_FrameRate(int32_t* pVal) override;
  HRESULT get_ShutterSpeed(int32_t* pVal) override;
  HRESULT get_RecordedBegin(int32_t* pVal) override;
  HRESULT get_RecordedEnd(int32_t* pVal) override;
  HRESULT get_DrpType(BSTR* pVal) override;

  // Recording metadata, frame times, conversion parameters and white balance.
#include "recording_members.inc"

  // Conversion parameters held by the converter.
  HRESULT get_Gain(int16_t* pVal) override;
  HRESULT put_Gain(int16_t newVal) override;
  HRESULT get_Gamma(int16_t* pVal) override;
  HRESULT put_Gamma(int16_t newVal) override;
  HRESULT get_Enhance(int16_t* pVal) override;
  HRESULT put_Enhance(int16_t newVal) override;
  HRESULT get_Knee(int16_t* pVal) override;
  HRESULT put_Knee(int16_t newVal) override;
  HRESULT get_WhiteBalance(int16_t* pVal) override;
  HRESULT put_WhiteBalance(int16_t newVal) override;
  HRESULT get_Chroma(int16_t* pVal) override;
  HRESULT put_Chroma(int16_t newVal) override;
  HRESULT get_Hue(int16_t* pVal) override;
  HRESULT put_Hue(int16_t newVal) override;
  HRESULT get_Brightness(int16_t* pVal) override;
  HRESULT put_Brightness(int16_t newVal) override;
  HRESULT get_Contrast(int16_t* pVal) override;
  HRESULT put_Contrast(int16_t newVal) override;
  HRESULT get_ChromaGainNum(int16_t* pVal) override;
  HRESULT put_ChromaGainNum(int16_t newVal) override;
  HRESULT get_ChromaGainDenom(int16_t* pVal) override;
  HRESULT put_ChromaGainDenom(int16_t newVal) override;
  HRESULT get_EnableLPF(int32_t* pVal) override;
  HRESULT put_EnableLPF(int32_t newVal) override;
  HRESULT get_RGBMatrixCorrect(int32_t* pVal) override;
  HRESULT put_RGBMatrixCorrect(int32_t newVal) override;

  // White balance.
  HRESULT get_WBGainR(double* pVal) override;
  HRESULT put_WBGainR(double newVal) override;
  HRESULT get_WBGainG(double* pVal) override;
  HRESULT put_WBGainG(double newVal) override;
  HRESULT get_WBGainB(double* pVal) override;
  HRESULT put_WBGainB(double newVal) override;
  HRESULT SetFwb() override;
  HRESULT GetAwbSamplePos(int16_t* pX, int16_t* pY) override;

  // Conversion geometry.
  HRESULT SetConvertRect(int16_t left, int16_t top, int16_t right, int16_t bottom) override;
  HRESULT GetConvertRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) override;
  HRESULT SetCuttingRect(int16_t left, int16_t top, int16_t right, int16_t bottom) override;

  // Defect points, pixel probes and VSFF copies.
  HRESULT GetDefectPoint(int16_t nIndex, int16_t* pX, int16_t* pY) override;
  HRESULT get_NumDefectPoints(int16_t* pVal) override;
  HRESULT AddDefectPoint(int16_t nX, int16_t nY) override;
  HRESULT GetVsffPixel(int16_t nX, int16_t nY, int16_t* pPixel, int16_t* pFilter) override;
  HRESULT GetFpnPixel(int16_t nX, int16_t nY, int16_t* pPixel, int16_t* pFilter) override;
  HRESULT WriteVsff(BSTR path, int32_t nBeg, int32_t nEnd) override;
  HRESULT WriteVsff2(BSTR path, int16_t nBegBlk, int32_t nBegFrm, int16_t nEndBlk,
                     int32_t nEndFrm) override;
  // The marker that zeroes added defect points in copied frames (none for
  // series without defect lists).
  std::unique_ptr<DefectMarker> MakeDefectMarker() const;
  DefectCentring DefectCentringNow() const;

  // Section objects of the open recording (no open test; callers test).
  BaseGen* GetGen() const;
  BasePlay* GetPlay() const;
  BaseFsz* GetFszRecord() const;
  BaseFpn* GetFpn() const;
  BaseDsp* GetDsp() const;
  BaseDefect* GetDefect() const;
  BaseFc* Converter() const { return fc_.get(); }
  // The VSFF file's PLY0 conditions, exposure table and frame-time table;
  // null for other kinds and files without them.
  BasePlay* GetTriggerPlay() const;
  BaseETime* GetExposureTable() const;
  BaseFTime* GetFrameTimeTable() const;
  // PLAY's trigger frame of the current block less PLY0's; 0 without PLY0.
  int32_t GetTriggerOffset() const;
  int32_t GetTriggerOffset(int32_t block) const;
  // Series of the open recording (magazines count as Jo).
  bool IsJoSeries() const;
  bool IsT3Series() const;
  bool IsVqSeries() const;
  bool IsVqFirstRevision() const;
  bool IsZ8Series() const;
  bool IsQxSeries() const;
  QxIVSFF* VsffFile() const { return vsffFile_.get(); }

  // The 48-byte header that stands in for the container header of a
  // magazine or raw file.
  const std::array<uint8_t, 48>& ContainerHeader() const { return containerHeader_; }

 protected:
  HRESULT Unbuilt(int dispid) override;

 private:
  struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };

  // Boundary rule, step 2: 215 "not initialized" while closed.
  void RequireOpen(int line) const;
  void CheckThread() const;
  void CloseAll();
  HRESULT ProbePixel(int16_t nX, int16_t nY, int16_t* pPixel, int16_t* pFilter, bool corrected);
  void CopyToVsff(const std::string& path, int32_t bb, int32_t fb, int32_t be, int32_t lf);
  // The converter factory: builds the converter for the open recording.
  void BuildConverter();
  // The magazine stage of Open2: true with a magazine open and its scene 0
  // selected; false when the file is no magazine (the raw stage follows).
  bool OpenMagazineStage(const std::string& path);
  // put CurrentSegment of an open magazine.
  void SelectMagazineScene(int32_t index);
  // Hands the client what the reader and the new converter say about the
  // recording as notices, each naming the file.
  void PostRecordingNotices() const;

  // Reads (block, frame) and hands it to the converter; block and frame
  // become current only when that succeeds.
  void LoadFrame(int32_t block, int32_t frame);
  // Loads the current frame again when the converter holds none.
  void EnsureFrame();
  // Raw data of one frame from the open file, and the bytes it holds.
  const uint8_t* ReadFrame(int32_t block, int32_t frame, uint64_t& imageLength);
  // Converts the current image into a new bitmap and announces it.
  void ChengeFrame();
  void FireConverted(int32_t handle);
  // The output header, and the packed DIB rows into a caller's buffer.
  BitmapInfoHeader OutputHeader() const;
  void ConvertInto(uint8_t* rows);
  // The packed DIB (header of h, then its rows) into a caller's buffer.
  void ConvertPackedDib(const BitmapInfoHeader& h, uint8_t* dib);
  // GetConvImage's pieces.
  bool IsConvImageTypeSupported(int16_t type) const;
  uint64_t ConvImageSize(int16_t type) const;
  void ConvImage(int16_t type, int32_t* length, uint8_t* buffer);
  // The white-balance gain members: which gain form the converter speaks.
  enum class GainGroup { Processor, Ratio, Neither };
  GainGroup WbGroup() const;
  double GetWbGain(int channel) const;
  void PutWbGain(int channel, double value);
  // Runs a converter-parameter put, or reads one, behind the boundary rule.
  template <class F>
  HRESULT WithConverter(F&& f);
  // The size the rectangles are given in: the frame-size record's display
  // size, or the converter's output without one.
  struct DisplaySize {
    int width, height;
  };
  DisplaySize DisplayNow() const;
  // The extent of the rectangle tests.
  Extent TestExtentNow() const;

  std::unique_ptr<QxIVSFF> vsffFile_;
  std::unique_ptr<BaseFc> fc_;
  std::unique_ptr<vemRowFile> rawFile_;
  std::unique_ptr<MagazineRecording> magazine_;
  std::array<uint8_t, 48> containerHeader_{};
  Rect cuttingRect_;
  int16_t frameTime_ = 0;
  int16_t timeAccuracy_ = 0;
  int16_t imageQuality_ = -1;
  int32_t customLutUpper_ = 4095, customLutLower_ = 0, customLutGamma_ = 100;
  int32_t currentFrame_ = 0;
  int32_t currentBlock_ = 0;
  int32_t currentSegment_ = 0;
  bool open_ = false;
  // The converter holds the image of the current block and frame.
  bool frameLoaded_ = false;
  int32_t conversionClass_ = 1;
  bool crcCheck_ = true;
  int16_t fileKind_ = 0;
  // The path of the last open, for the notices that name the file.
  std::string path_;

  RecordingOpeners openers_;
  zen::com::ConnectionPoint events_;
  std::thread::id creator_;
};

}  // namespace qxfc_impl
