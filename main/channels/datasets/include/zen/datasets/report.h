// An open test data set: the test header, the test objects and the lists of
// channels, camera views, photographs and documents, read from an ISO MME
// file, a DVR or DV5 report or a bare test folder.
#pragma once

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zen/channels/readers.h"
#include "zen/datasets/diagnostics.h"
#include "zen/datasets/dvr.h"

namespace zen::datasets {

// One camera view of a movie set: element k holds kind-V code 401 + k.
struct TCameraViewRec {
  std::array<std::string, 41> Text;
  int32_t CameraNumber = 0;
  int32_t TimeZero = 0;
  int32_t FrameRate = 0;
  // The texts by code, for a video window's state.
  std::map<int, std::string> textsByCode() const;
};

// Element k holds kind-P code 501 + k.
using PhotoRec = std::array<std::string, 16>;
enum PhotoField { kPhotoId = 0, kPhotoPrePost = 3, kPhotoDescription = 4, kPhotoFile = 12 };
enum ViewField { kViewDescription = 3, kViewFilmSpeed = 6, kViewTimeZero = 9, kViewMovieFile = 22 };
enum ObjectField { kObjName = 0, kObjVelocity = 1, kObjImpactSide = 4, kObjType = 5 };

struct TZETMMEVideo {
  cv::Mat Thumbnail;  // BGR; empty when the movie could not be read
  TCameraViewRec View;
};

struct TZETMMEPho {
  cv::Mat Thumbnail;  // made on first display
  PhotoRec Photo;
};

struct TZETMMEDOC {
  std::string Path;
};

struct TMMEPAths {
  std::string Folder, Channels, Movies, Photos, Documents;  // each ends with "/"
};

struct OpenOptions {
  DiaChannelReader* dia = nullptr;  // null: DIAdem channels are not read
  const DvrKey* key = nullptr;      // null: scrambled reports do not open
  std::string keyPath;              // named when the key is missing
  int32_t defVidFPS = 1000;
  bool thumbnails = true;           // camera-view thumbnails from the movies
};

class TMMEReport {
 public:
  std::string Name;
  std::array<std::string, 27> Header;  // element k: kind-M code k + 1
  std::string FileName;
  std::string Folder;
  TMMEPAths Paths;
  std::vector<TestObjectRec> TestObjects;
  std::vector<std::unique_ptr<TZETMMEVideo>> CameraViews;
  std::vector<std::unique_ptr<TZETMMEChan>> Channels;
  std::vector<std::unique_ptr<TZETMMEPho>> Photos;
  std::vector<std::unique_ptr<TZETMMEDOC>> Documents;
  std::string DataSource;
  bool IsTestFolder = false;
  bool TraceChannels = false;
  int32_t Kind = 0;  // 0 MME or test folder, 4 DVR, 5 DV5
  float VelocityOverride = 0;

  // 0 on success; -1 with `reason` when the data set does not open (then
  // the report must be discarded). Diagnostics are appended in order.
  int Open(const std::string& path, const OpenOptions& opt, Diagnostics& diag, std::string* reason);

  void DeriveTestFlags();

  // Steps of Open, usable on their own.
  int ReadMME(const std::filesystem::path& file, Diagnostics& diag, std::string* reason);
  int OpenTestFolder(const std::filesystem::path& folder);
  int OpenDV5(const std::filesystem::path& file, const OpenOptions& opt, Diagnostics& diag, std::string* reason);
  int OpenDVR(const std::filesystem::path& file, const OpenOptions& opt, Diagnostics& diag, std::string* reason);
  void ReadChannelIndex(Diagnostics& diag);
  void ReadDiaChannels(const OpenOptions& opt, Diagnostics& diag);
  int ReadReportChannels(const OpenOptions& opt, Diagnostics& diag, std::string* reason);
  int ReadChannelTable(Diagnostics& diag, std::string* reason);
  int ReadCameraTable(const OpenOptions& opt, Diagnostics& diag, std::string* reason);
  int ReadStillsTable(Diagnostics& diag, std::string* reason);
  void ReadPhotoFiles(Diagnostics& diag);
  void ReadMIISets(const OpenOptions& opt, Diagnostics& diag);
  void ScanFolders();
};

// Finds a report file in a folder ("*.mme", then "*.dv5", then "*.dvr",
// ignoring case, first name in byte order); the path becomes that file.
bool FindReportFile(std::string& path);

// Copies a decoded report block into the report.
void FillReportFromDVR(TMMEReport& r, const TDV5Block& block, std::vector<TestObjectRec> objects);

// 0, or -1 ("Bad Photo File" added) for a file that is not a photo list. A
// missing file lists nothing.
int ReadPhotoList(std::vector<PhotoRec>& list, const std::filesystem::path& file, Diagnostics& diag);

// True when an open report's folder is the folder part of `path`.
bool IsReportOpen(const std::vector<const TMMEReport*>& open, const std::string& path);

// The channel-file name of channel `number` of an index: at least three digits.
std::string ChannelFileSuffix(int number);
// The same, appended to `out`.
void AppendChannelFileSuffix(std::string& out, int number);

// A decimal number written with '.' (blanks around allowed).
std::optional<double> ParseNumber(const std::string& text);
std::optional<long long> ParseInteger(const std::string& text);

}  // namespace zen::datasets
