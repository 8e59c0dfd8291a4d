// Point type of the defect lists found in FPN data.
#pragma once
#include "kzvLib/Point2D.h"
using FpnPoint = Point2D<int>;
