// Synthetic camera data magazines for tests, fuzz seeds and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace magzgen {

struct Scene {
  char code[4] = {'j', 'o', ' ', ' '};
  int width = 64;
  int height = 16;
  int frames = 10;
  int rate = 1000;
  int fpnWidth = 64;
  int fpnHeight = 16;
  bool bad = false;  // a wrong kind digit at general byte 105
};

struct Options {
  std::vector<Scene> scenes;
  uint32_t origin = 0x100000;
  int32_t count = -1;  // -1: the number of scenes
};

// Parses "KIND[,w=W][,h=H][,frames=N][,rate=R][,fpn=WxH][,bad]".
bool ParseScene(const std::string& arg, Scene& out, std::string& error);
std::vector<uint8_t> Build(const Options& options);

}  // namespace magzgen
