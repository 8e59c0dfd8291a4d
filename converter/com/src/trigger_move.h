// The seam through which put TriggerFrame moves a block's trigger frame: the
// recording's own operation of its series, which rewrites the block's
// recording conditions in the file and updates the file's current frame.
#pragma once

#include <cstdint>
#include <functional>

class QxIVSFF;

namespace qxfc_impl {

enum class TriggerSeries { Qx, T3, Vq, Z8 };
using TriggerMove = std::function<void(QxIVSFF& file, TriggerSeries series, int32_t block, int32_t value)>;

// Installs the move; returns the previous one. The recording's own moves
// (QxIVSFF::SetTriggerFrameQx/T3/Vq/Z8) are installed from the start; tests
// put a fake in their place. Without one, put TriggerFrame refuses with 100
// "Not support operation.".
TriggerMove SetTriggerMove(TriggerMove move);

}  // namespace qxfc_impl
