// The data-set tree without widgets: one branch per open report, channels
// grouped by test object, seat and processing state. The widget layer mirrors
// it node for node.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zen/datasets/report.h"

namespace zen::datasets {

enum class NodeKind { Report, Folder, TestObject, Dummy, Channel, CameraView, Photo, Document };

// Node pictures of the tree's image list.
enum NodePicture {
  kPicReport = 0, kPicChannel = 1, kPicCameraView = 2, kPicPhoto = 3, kPicPhotographs = 5, kPicFolder = 6,
  kPicMovies = 7, kPicStatistics = 11, kPicDocument = 12, kPicDocuments = 13, kPicStaticMeasurements = 14
};

struct TreeNode {
  std::string text;
  int picture = kPicFolder;
  NodeKind kind = NodeKind::Folder;
  TMMEReport* report = nullptr;  // the branch's report, on every node
  int testObject = -1;           // TestObject nodes
  std::string seatName;          // Dummy nodes
  char seatPosition = 0;
  TZETMMEChan* chan = nullptr;
  TZETMMEVideo* video = nullptr;
  TZETMMEPho* photo = nullptr;
  TZETMMEDOC* doc = nullptr;
  TreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children;

  TreeNode* add(std::string text, int picture, NodeKind kind);
  TreeNode* child(const std::string& text) const;
};

// The seat name of a seat digit ("1" "Front Left Dummy" ...); empty otherwise.
std::string SeatName(char seat);
// Characters 11 and 12 of a channel code that mark a dummy channel.
bool IsDummyType(const std::string& twoChars);

class DataSetTreeModel {
 public:
  enum SortMode { kAscending = 0, kDescending = 1, kOriginal = 2 };

  const std::vector<std::unique_ptr<TreeNode>>& roots() const { return roots_; }
  // Builds the report's branch (channel velocities are set here) and sorts
  // it. `byCode`: channel nodes show their codes.
  TreeNode* AddReport(TMMEReport& report, bool byCode, int sortMode);
  void RemoveReportNode(const TMMEReport* report);
  TreeNode* rootOf(const TMMEReport* report) const;
  // Sorts the channel nodes below every "Data Channels" node; folder nodes
  // keep their places.
  void SortChannels(int mode);
  void RelabelChannels(bool byCode);
  // Texts from below the report root down to the node's parent, "/"-joined.
  static std::string PathOf(const TreeNode* node);

  // What selecting a node shows.
  struct Preview {
    enum class Kind { None, ViewThumbnail, PhotoThumbnail, Channel, ReportMenu } kind = Kind::None;
    std::string hint;
  };
  static Preview PreviewFor(const TreeNode* node);

  // What double-clicking the selection opens, in selection order: at most one
  // new graph window; later channels join it.
  struct OpenStep {
    enum class Kind { CameraView, Channel, Photo, Document } kind;
    const TreeNode* node;
    bool newGraph = false;  // the first channel makes the graph window
    std::string path;
  };
  static std::vector<OpenStep> OpenPlan(const std::vector<const TreeNode*>& selection);

 private:
  std::vector<std::unique_ptr<TreeNode>> roots_;
};

}  // namespace zen::datasets
