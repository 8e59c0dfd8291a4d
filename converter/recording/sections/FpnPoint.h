// Point type of the defect lists found in FPN data.
#pragma once
struct FpnPoint {
  int x;
  int y;
  bool flag;
};
