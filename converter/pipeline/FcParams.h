// The converter parameter file QxFcParam.<device type>: Bayer cell offsets,
// gain steps, input, Y, set-up and offset levels, colour-difference gains and
// clips. Every key is optional.
#pragma once

#include <functional>
#include <string>
#include <vector>

class T3QxFcParams {
 public:
  // Folders searched in order: the executable's, then the converter's.
  using FolderProvider = std::function<std::vector<std::string>()>;
  static void SetFolderProvider(FolderProvider p);  // null restores the default
  static std::vector<std::string> DefaultFolders();
  // Path of the file that would be read for deviceType (may not exist).
  static std::string Locate(const std::string& deviceType);

  virtual ~T3QxFcParams() = default;
  void Read(const std::string& deviceType);
  const std::string& GetPath() const { return path; }

  int sensorOffsX = 1, sensorOffsY = 0;
  int dbGain0 = 1, dbGain6 = 2, dbGain12 = 4, dbGainNum = 1, dbGainDenom = 1;
  int inGainR = 1, inGainG = 1, inGainB = 1, inGainDenom = 1;
  int yGainDenom = 64, yGain = 64;
  int setupR = 15, setupG = 15, setupB = 15, setupY = 0;
  int fileOffsetR = 0, fileOffsetG = 0, fileOffsetB = 0;
  int offsetR = 0, offsetG = 0, offsetB = 0;
  int crGain = 100, crClip = 0, cbGain = 100, cbClip = 0;

 private:
  std::string path;
};
