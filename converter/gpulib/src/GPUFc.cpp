#include "gpulib/GPUFc.h"

#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"
#include "zen/base/lasterror.h"

namespace {

[[noreturn]] void Refuse(const char* source) {
  throw BaseFcException(213, "Not support Device Type!", zen::GetLastError(), source, 67);
}

bool IsColour(const BasePlay* play) { return play && play->GetColorType() != 1; }

}  // namespace

// ------------------------------------------------------------------ Qx

QxGPUFc::QxGPUFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
                 const BaseFsz* fsz, BaseDefect* defectSec, int convClass)
    : QxFc(gen, play, dsp, fpn, fsz, defectSec, convClass), GPUBaseFc() {
  kind = 13;
  cpuPlanes = false;
}

QxGPUFc::~QxGPUFc() = default;

CudaModel QxGPUFc::Model() const {
  const BaseGen* g = QxFc::gen;
  if (g->IsJ7Group()) return CudaModel::QxJ7;
  if (g->Is7300Group()) return CudaModel::Qx7300;
  if (g->IsQxj8Device() || g->IsQxj9Device()) return CudaModel::QxJ8;
  if (g->IsLT3QD9Group()) return CudaModel::QxLT3QD9;
  Refuse("QxGPUFc");
}

bool QxGPUFc::CreateProxy() {
  const CudaModel model = Model();
  proxy = zen::gpu::MakeProxy(MakeProxySpec(model, QxFc::fsz->GetDispWidth(), QxFc::fsz->GetDispHeight(),
                                            IsColour(QxFc::play), 10, 0));
  return proxy != nullptr;
}

void QxGPUFc::init() {
  Model();  // 213 before anything is started
  GPUBaseFc::init();
  QxFc::init();
}

void QxGPUFc::SetImage(const uint8_t* frame) {
  current = frame;
  GPUBaseFc::SetImage(frame, QxFc::fsz->GetFrameLength());
}

void QxGPUFc::conv(uint8_t* out) { GPUBaseFc::conv(out, uint32_t(width) * uint32_t(height) * 3u); }

void QxGPUFc::GetBitmapInfo(BitmapInfoHeader& out) const { GPUBaseFc::GetBitmapInfo(out); }

bool QxGPUFc::SetConvertAngle(int16_t angle) {
  if (!BaseFc::SetConvertAngle(angle)) return false;
  if (proxy) SetRotation(angle);
  return true;
}

void QxGPUFc::SetHue(int16_t value) {
  BaseFc::SetHue(value);
  if (proxy) GPUBaseFc::SetHue(value);
}

// ------------------------------------------------------------------ Vq

VqGPUFc::VqGPUFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
                 const BaseFsz* fsz, int convClass)
    : VqFc(gen, play, dsp, fpn, fsz, convClass), GPUBaseFc() {
  kind = 12;
  cpuPlanes = false;
}

VqGPUFc::~VqGPUFc() = default;

CudaModel VqGPUFc::Model() const {
  const BaseGen* g = VqFc::gen;
  if (g->IsVq4Group() || g->IsVq6Device() || g->IsVq9Device()) return CudaModel::Vq4;
  if (g->IsVq2Device()) return CudaModel::Vq2;
  Refuse("VqGPUFc");
}

bool VqGPUFc::CreateProxy() {
  const CudaModel model = Model();
  CudaProxySpec spec = MakeProxySpec(model, VqFc::fsz->GetDispWidth(), VqFc::fsz->GetDispHeight(),
                                     IsColour(VqFc::play), VqFc::fsz->GetPixelBitLength(), GetAlignment());
  spec.fileParam = readoutWord;
  proxy = zen::gpu::MakeProxy(spec);
  return proxy != nullptr;
}

void VqGPUFc::init() {
  Model();
  GPUBaseFc::init();
  VqFc::init();
}

void VqGPUFc::SetImage(const uint8_t* frame) {
  current = frame;
  GPUBaseFc::SetImage(frame, VqFc::fsz->GetFrameLength());
}

void VqGPUFc::conv(uint8_t* out) { GPUBaseFc::conv(out, uint32_t(width) * uint32_t(height) * 3u); }

void VqGPUFc::GetBitmapInfo(BitmapInfoHeader& out) const { GPUBaseFc::GetBitmapInfo(out); }

bool VqGPUFc::SetConvertAngle(int16_t angle) {
  if (!BaseFc::SetConvertAngle(angle)) return false;
  if (proxy) SetRotation((sensorAngle + angle) % 360);
  return true;
}

void VqGPUFc::SetHue(int16_t value) {
  BaseFc::SetHue(value);
  if (proxy) GPUBaseFc::SetHue(value);
}
