/*
 * Prints what the section objects of an open VSFF file answer, as lines of getter name, tab and
 * value. DumpSectionObjects picks a camera series from the attributes in the directory, reads the
 * sections one after another into a single buffer, and builds the class that fits the series and
 * section. Title then writes a heading with the tag and the class name, and the matching Dump
 * function writes the values through a Printer. The GENP object is kept to the end because later
 * choices of class and mode depend on it, so it has to be read first.
 */
#include "vsff/SectionDump.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// Keeps each value on one line of plain ASCII: a byte outside 0x20 to 0x7E becomes \xNN, so a zero
// byte prints as \x00. The backslash is escaped too, as \x5c, so that an escape can't be confused
// with text that merely looks like one.
std::string Printable(const std::string& s) {
  std::string out;
  // The unsigned type matters: as a negative char, a byte such as 0x80 would be sign-extended and
  // print as more than two hex digits.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(char(c));
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  return out;
}

// Takes the tag's lowest byte as its first character, so 0x59414c50 prints as PLAY. This doesn't
// depend on the byte order of the host.
std::string PrintableTag(uint32_t tag) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char(tag >> (8 * i));
  return Printable(s);
}

// Holds only a reference, so the stream must outlive the printer.
struct Printer {
  std::ostream& out;
  template <typename T>
  void operator()(const char* name, T v) {
    // The unary plus promotes small integers to int. Without it a uint8_t of 65 would print as the
    // letter A.
    out << name << '\t' << +v << '\n';
  }
  void operator()(const char* name, bool v) { out << name << '\t' << (v ? 1 : 0) << '\n'; }
  void Text(const char* name, const std::string& v) { out << name << '\t' << Printable(v) << '\n'; }
  // Both ends are included: from 0 to 3 writes four lines, name(0) to name(3). The index goes into
  // the label and into f, which may scale it.
  template <typename F>
  void Indexed(const char* name, int from, int to, F f) {
    for (int i = from; i <= to; ++i) out << name << '(' << i << ")\t" << +f(i) << '\n';
  }
};

// Starts each object with an empty line and a heading. Because object is a reference to a
// polymorphic type, typeid yields the class that was really built, for example QxGen, although the
// caller passes a BaseGen.
template <typename T>
void Title(std::ostream& out, uint32_t tag, const T& object) {
  int status = 0;
  const char* mangled = typeid(object).name();
  // The demangled name is allocated with malloc, so it must go back through free. On failure the
  // pointer is null, which free accepts, and the heading shows the mangled name instead.
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  out << "\n" << PrintableTag(tag) << '\t' << (status == 0 && name ? name : mangled) << '\n';
  std::free(name);
}

}  // namespace

// Writes the getters of the base class first, then those that only some series have. A
// dynamic_cast that doesn't match gives null, and its lines are left out, so the set of lines
// depends on the class built.
void DumpGen(const BaseGen& g, std::ostream& out) {
  Printer p{out};
  p.Text("GetTag", PrintableTag(g.GetTag()));
  p("GetSize", g.GetSize());
  p("GetVersion", g.GetVersion());
  p("GetDrpId", g.GetDrpId());
  p.Text("GetDeviceType", g.GetDeviceType());
  p("GetDrpFirmwareSN", g.GetDrpFirmwareSN());
  p("GetDrpVersion", g.GetDrpVersion());
  p("GetMemorySize", g.GetMemorySize());
  p("IsESTMode", g.IsESTMode());
  p("GetBlockMode", g.GetBlockMode());
  p("HasExtRecord", g.HasExtRecord());
  p("IsExposureTimming", g.IsExposureTimming());
  p("IsAESupported", g.IsAESupported());
  p("GetMediaType", g.GetMediaType());
  p.Text("MediaTypeText", g.MediaTypeText());
  p("GetSyncMode", g.GetSyncMode());
  p("GetVideoOutType", g.GetVideoOutType());
  p("GetExpPolar", g.GetExpPolar());
  p("GetIRIGSyncOnOff", g.GetIRIGSyncOnOff());
  p("GetFTimeMode", g.GetFTimeMode());
  p("GetBBValid", g.GetBBValid());
  p("GetTriggerFilter", g.GetTriggerFilter());
  p("GetESTFilter", g.GetESTFilter());
  p.Text("GetDrpMACAddress", g.GetDrpMACAddress());
  p("IsTovDevice", g.IsTovDevice());
  p("IsQxj8Device", g.IsQxj8Device());
  p("IsQxj9Device", g.IsQxj9Device());
  p("IsQx4Device", g.IsQx4Device());
  p("IsVq4Group", g.IsVq4Group());
  p("IsVq2Device", g.IsVq2Device());
  p("IsVq6Device", g.IsVq6Device());
  p("IsVq9Device", g.IsVq9Device());
  p("IsJ7Group", g.IsJ7Group());
  p("Is7300Group", g.Is7300Group());
  p("IsLT3QD9Group", g.IsLT3QD9Group());
  if (auto* q = dynamic_cast<const QxGen*>(&g)) p("GetBlackLevel", q->GetBlackLevel());
  if (auto* t = dynamic_cast<const T3Gen*>(&g)) p("GetBlackLevel", t->GetBlackLevel());
  if (auto* v = dynamic_cast<const VqGen*>(&g)) {
    p("GetTimingCode", v->GetTimingCode());
    p("GetBlackLevel", v->GetBlackLevel());
  }
  if (auto* j = dynamic_cast<const JoGen*>(&g)) {
    p("IsJoTag", j->IsJoTag());
    p("IsVd6Tag", j->IsVd6Tag());
  }
  p("IsShort", g.IsShort());
}

void DumpFsz(const BaseFsz& f, std::ostream& out) {
  Printer p{out};
  p.Text("GetTag", PrintableTag(f.GetTag()));
  p("GetSize", f.GetSize());
  p("GetVersion", f.GetVersion());
  p("GetFrameLength", f.GetFrameLength());
  p("GetRecNumFrames", f.GetRecNumFrames());
  p("GetFrameRate", f.GetFrameRate());
  p("GetRateUnit", f.GetRateUnit());
  p("GetWindowX", f.GetWindowX());
  p("GetWindowY", f.GetWindowY());
  p("GetWidth", f.GetWidth());
  p("GetHeight", f.GetHeight());
  p("GetDispWidth", f.GetDispWidth());
  p("GetDispHeight", f.GetDispHeight());
  p("GetShutterMax", f.GetShutterMax());
  p("GetFpnBlackLevel", f.GetFpnBlackLevel());
  p("GetFpnOffsetY", f.GetFpnOffsetY());
  p("GetFpnOffsetX", f.GetFpnOffsetX());
  p("GetPixelBitLength", f.GetPixelBitLength());
  p("GetLineCount", f.GetLineCount());
  p("GetFirstLineOffset", f.GetFirstLineOffset());
  p("IsHalfLineMode", f.IsHalfLineMode());
  p("HalfLineFits", f.HalfLineFits());
  p("GetPackingCode", f.GetPackingCode());
  // The label holds the index and not the argument: SensorToDisp(2) is the answer for 480, and
  // DispToSensor(2) below is the answer for 768.
  p.Indexed("SensorToDisp", 0, 2, [&](int i) { return f.SensorToDisp(i * 240); });
  p.Indexed("DispToSensor", 0, 2, [&](int i) { return f.DispToSensor(i * 384); });
  if (auto* j = dynamic_cast<const JoFsz*>(&f)) {
    p.Indexed("GetShutterSpeed", 0, 3, [&](int i) { return j->GetShutterSpeed(i); });
    p("GetModeWord", j->GetModeWord());
    p("GetPostStart", j->GetPostStart());
    p("GetLumaOffset", j->GetLumaOffset());
  }
  p("IsShort", f.IsShort());
}

void DumpFpn(const BaseFpn& f, std::ostream& out) {
  Printer p{out};
  p.Text("GetTag", PrintableTag(f.GetTag()));
  p("GetSize", f.GetSize());
  p("GetVersion", f.GetVersion());
  p("GetDataOffset", f.GetDataOffset());
  p("GetFpnType", f.GetFpnType());
  p("GetFpnParamA", f.GetFpnParamA());
  p("GetFpnParamB", f.GetFpnParamB());
  p("GetFpnParamC", f.GetFpnParamC());
  p("GetFpnWidth", f.GetFpnWidth());
  p("GetFpnHeight", f.GetFpnHeight());
  p("GetFpnSampleSize", f.GetFpnSampleSize());
  p("GetFpnPlanes", f.GetFpnPlanes());
  // The index ranges here are fixed and don't follow GetFpnPlanes, so these getters must cope with
  // planes that the section doesn't have.
  p.Indexed("GetPlaneParam", 0, 7, [&](int i) { return f.GetPlaneParam(i); });
  p("GetDataSize", f.GetDataSize());
  p("GetHeldDataBytes", f.GetHeldDataBytes());
  p.Indexed("GetPlaneOffset", 0, 3, [&](int i) { return f.GetPlaneOffset(i); });
  p.Indexed("GetPlaneBytes", 0, 3, [&](int i) { return f.GetPlaneBytes(i); });
  p("GetFpnParamD", f.GetFpnParamD());
  p("HasBlackLevel", f.HasBlackLevel());
  p("GetBlackLevel", f.GetBlackLevel());
  p.Indexed("GetPhaseValue", 0, 3, [&](int i) { return f.GetPhaseValue(i); });
  p.Indexed("GetPhaseValue2", 0, 3, [&](int i) { return f.GetPhaseValue2(i); });
  // Only the number of defect points is written, not the points.
  if (auto* v = dynamic_cast<const VqFpn*>(&f)) p("GetDefectPoints", v->GetDefectPoints().size());
  p("IsShort", f.IsShort());
}

void DumpDsp(const BaseDsp& d, std::ostream& out) {
  Printer p{out};
  p.Text("GetTag", PrintableTag(d.GetTag()));
  p("GetSize", d.GetSize());
  p("GetHeaderSize", d.GetHeaderSize());
  if (auto* q = dynamic_cast<const QxDsp*>(&d)) {
    p.Indexed("GetChannelGain1", 0, 3, [&](int i) { return q->GetChannelGain1(i); });
    p.Indexed("GetChannelGain2", 0, 3, [&](int i) { return q->GetChannelGain2(i); });
    p.Indexed("GetChannelGain3", 0, 3, [&](int i) { return q->GetChannelGain3(i); });
  }
  if (auto* v = dynamic_cast<const VqDsp*>(&d)) {
    // Both matrices pass through this one array, so the first has to be printed before the second
    // is fetched.
    int32_t m[9];
    p("HasRgbMatrix", v->HasRgbMatrix());
    v->GetRgbMatrix(m);
    p.Indexed("GetRgbMatrix", 0, 8, [&](int i) { return m[i]; });
    v->GetRgbMatrix2(m);
    p.Indexed("GetRgbMatrix2", 0, 8, [&](int i) { return m[i]; });
    p("GetMatrixFlags", v->GetMatrixFlags());
  }
  p("IsShort", d.IsShort());
}

// Sections are handled in the order GENP, PLAY or FSZP, FPNP, DSPP. A section that is missing or
// empty is skipped without a message, while an exception from ReadSection goes on to the caller.
void DumpSectionObjects(IVSFF& file, std::ostream& out) {
  const auto& dir = file.Directory();
  // True when every section carries one of the given attributes; a single stranger makes it false.
  // An empty directory passes as well, but then no read below finds anything to print.
  auto all = [&](std::initializer_list<uint32_t> attrs) {
    for (const auto& s : dir) {
      bool ok = false;
      for (uint32_t a : attrs) ok = ok || s.attribute == a;
      if (!ok) return false;
    }
    return true;
  };
  // At most one flag is set, since each test requires the earlier ones to have failed. If none is
  // set, as with a file of mixed attributes, the Qx classes are used.
  const bool jo = all({kAttrJo}), t3 = !jo && all({kAttrT3}),
             vq = !jo && !t3 && all({kAttrVq1, kAttrVq}), z8 = !jo && !t3 && !vq && all({kAttrZ8});
  const bool check = file.CrcCheck();

  std::vector<uint8_t> buf;
  uint32_t attr = 0;
  // Refills the shared buffer and attr, so both belong to the latest section only. Since gen is
  // still queried after later reads, its answers must not depend on buf.
  auto read = [&](const char* tag) {
    buf.clear();
    return file.ReadSection(VsffTag(tag), buf, attr, check) > 0;
  };

  // Stays null without a GENP section, which is why later uses test it first.
  std::unique_ptr<BaseGen> gen;
  if (read("GENP")) {
    if (jo) gen = std::make_unique<JoGen>(buf.data(), buf.size());
    else if (t3) gen = std::make_unique<T3Gen>(buf.data(), buf.size());
    else if (vq) gen = std::make_unique<VqGen>(buf.data(), buf.size());
    else if (z8) gen = std::make_unique<z8Gen>(buf.data(), buf.size());
    else gen = std::make_unique<QxGen>(buf.data(), buf.size());
    gen->SetAttribute(attr);
    Title(out, gen->GetTag(), *gen);
    DumpGen(*gen, out);
  }
  const uint16_t packing = file.Header().PackingCode();

  std::unique_ptr<BaseFsz> fsz;
  std::unique_ptr<BaseDsp> dsp;
  // For these two series the frame geometry comes out of PLAY, so FSZP is not read for them.
  if ((vq || z8) && read("PLAY")) {
    if (vq) {
      const bool swapped = gen && (gen->IsVq6Device() || gen->IsVq9Device());
      // The geometry starts at byte 1536 of the payload. With 1600 bytes, 64 are passed on; with
      // 1536 or fewer, null and 0 are passed, because the unsigned subtraction would otherwise
      // wrap.
      const std::size_t at = 1536;
      fsz = std::make_unique<VqFsz>(buf.size() > at ? buf.data() + at : nullptr,
                                    buf.size() > at ? buf.size() - at : 0, swapped);
      // A dsp made from PLAY here keeps the DSPP section from being read below. Files whose
      // sections all have kAttrVq1 leave it null and so use DSPP.
      if (!all({kAttrVq1}))
        dsp = std::make_unique<VqDsp>(VqDsp::FromPlay(buf.data(), buf.size()));
    } else {
      fsz = std::make_unique<z8Fsz>(buf.data(), buf.size());
      fsz->SetAttribute(attr);
    }
  }
  if (!vq && !z8 && read("FSZP")) {
    // The cast accepts a null gen and returns null. Vd6Fsz therefore needs a GENP object that
    // denies IsJoTag; with no GENP, JoFsz is built.
    const auto* joGen = dynamic_cast<const JoGen*>(gen.get());
    if (jo && joGen && !joGen->IsJoTag()) fsz = std::make_unique<Vd6Fsz>(buf.data(), buf.size());
    else if (jo) fsz = std::make_unique<JoFsz>(buf.data(), buf.size());
    else if (t3) fsz = std::make_unique<T3Fsz>(buf.data(), buf.size());
    else fsz = std::make_unique<QxFsz>(buf.data(), buf.size());
    fsz->SetAttribute(attr);
  }
  if (fsz) {
    // The packing code lies in the file header, not in the section, so it has to be handed over
    // before DumpFsz asks for values.
    if (!jo) fsz->SetPackingCode(packing);
    // Only the Qx fallback can get half-line mode, and only if GENP reports a Tov device.
    if (!jo && !t3 && !vq && !z8 && gen && gen->IsTovDevice()) fsz->SetHalfLineMode();
    Title(out, fsz->GetTag(), *fsz);
    DumpFsz(*fsz, out);
  }

  if (!z8 && read("FPNP")) {
    std::unique_ptr<BaseFpn> fpn;
    if (jo) fpn = std::make_unique<JoFpn>(buf.data(), buf.size());
    else if (t3) fpn = std::make_unique<T3Fpn>(buf.data(), buf.size());
    else if (vq) fpn = std::make_unique<VqFpn>(buf.data(), buf.size());
    else fpn = std::make_unique<QxFpn>(buf.data(), buf.size());
    fpn->SetAttribute(attr);
    Title(out, fpn->GetTag(), *fpn);
    DumpFpn(*fpn, out);
  }

  if (!dsp && !z8 && read("DSPP")) {
    // JoDsp takes no payload, yet it is built only when a non-empty DSPP section was read.
    if (jo) dsp = std::make_unique<JoDsp>();
    else if (vq) dsp = std::make_unique<VqDsp>(buf.data(), buf.size());
    else if (t3) dsp = std::make_unique<T3Dsp>(buf.data(), buf.size());
    else dsp = std::make_unique<QxDsp>(buf.data(), buf.size());
    dsp->SetAttribute(attr);
  }
  if (dsp) {
    Title(out, dsp->GetTag(), *dsp);
    DumpDsp(*dsp, out);
  }
}
