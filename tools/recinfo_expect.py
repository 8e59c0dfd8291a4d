#!/usr/bin/python3
"""Oracle recordings for recinfo: writes FILE and FILE.expected.

    recinfo_expect.py CASE FILE
    recinfo_expect.py --list

Each case writes a recording through vsffgen.py (or a raw image file) with
recording conditions filled with codes and ranges, then writes the lines that
`recinfo FILE` must print. The expected lines come from a reading of the
recording-condition records written here, independent of the C++ readers:
only the standard library and vsffgen.py (itself independent of them) are used.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vsffgen  # noqa: E402


# --- field helpers -------------------------------------------------------------

def be16(b, o):
    return struct.unpack_from(">H", b, o)[0]


def bes16(b, o):
    return struct.unpack_from(">h", b, o)[0]


def be32(b, o):
    return struct.unpack_from(">I", b, o)[0]


def bes32(b, o):
    return struct.unpack_from(">i", b, o)[0]


def s8(b, o):
    return struct.unpack_from("b", b, o)[0]


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def i32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def gain(mantissa, exponent):
    return (mantissa << (exponent % 32)) & 0xFFFF


def first_run(full):
    """(first, last) of the first run of True in full, or (0, 0) when none is."""
    if True not in full:
        return (0, 0)
    i = last = full.index(True)
    while last + 1 < len(full) and full[last + 1]:
        last += 1
    return (i, last)


def live_rotate(v):
    """Degrees of the live-view byte's rotate bits (0 to 2)."""
    return 90 if v & 1 else 180 if v & 2 else 270 if v & 4 else 0


def live_flip(v):
    """The live-view byte's flip bits 4 and 5 as 1 and 2."""
    return (1 if v & 0x10 else 0) + (2 if v & 0x20 else 0)


def coded_ns(v):
    """Coded time: 12-bit mantissa above a 4-bit decimal exponent."""
    v = i16(v)
    m, e = (v >> 4) & 0xFFF, v & 0xF
    return m * 10 ** (9 - e) if e < 9 else m


PLAY_TAG = struct.unpack("<I", b"PLAY")[0]

# The getters recinfo prints for every recording-conditions object, in its order.
GETTERS = """GetTag GetSize GetVersion GetTotalFrames GetSceneNumber GetTimeBase GetRecMethod
GetAutoExposure GetTriggerSelect GetTriggerValue GetLutSel GetShutterCode GetShutterSpeed
GetShutterNumerator GetShutterDenominator GetSensorTemp GetCameraSN IsMultiBlock
GetUsedBlockCount GetNumBlocks GetNumPlayBlocks IsTriggerMode4 GetExposureTimming GetAEMode
GetAERateLow GetAERateHigh GetAELevel GetAEMarea GetExposureTimming2 GetDresMode
GetExposureTimmingCode ExposureTimmingCode GetBBSel GetImageTrigMode GetImageTrigLevel
GetLiveRotate GetLiveFlip GetColorType GetESTMode GetESTModeVq GetESTModeJ1EST1Polar
GetESTModeJ3EST2Polar GetWhiteBalance GetGain GetEnhance GetGamma GetKnee GetChroma
IsMatrixCorrect IsIISupported GetIIGate GetIIExposure GetIIExposureInterval GetIIExposureCount
GetIIGain GetIIFlags GetIIProtect GetIIAutoShutDown GetIIWarningLevel GetIIProtectLevel
GetIITimeoutProtect IsESTModeValid GetVqByte1 GetVqByte2 GetTimeStampStatus GetExpPhase
CheckModeFlags IsTriggerReset IsESTActive IsAEST""".split()


class Play:
    """Defaults of the common interface; each series overrides what it records."""
    cls = "BasePlay"

    def __init__(self, rec=b"", device=b""):
        self.r = bytes(rec)
        self.device = device

    def GetTag(self): return PLAY_TAG
    def GetSize(self): return be32(self.r, 8)
    def GetVersion(self): return bes16(self.r, 12)
    def GetSceneNumber(self): return -1
    def GetTimeBase(self): return 0
    def GetRecMethod(self): return -1
    def GetAutoExposure(self): return -1
    def GetTriggerSelect(self): return -1
    def GetTriggerValue(self): return 0
    def GetLutSel(self): return -1
    def GetShutterCode(self): return -11
    def GetShutterSpeed(self): return 0
    def GetShutterNumerator(self): return -1
    def GetShutterDenominator(self): return -1
    def GetSensorTemp(self): return -1
    def GetCameraSN(self): return -1
    def IsMultiBlock(self): return 0
    def GetUsedBlockCount(self): return 1
    def GetNumBlocks(self): return 1
    def GetNumPlayBlocks(self): return 1
    def IsTriggerMode4(self): return 0
    def GetExposureTimming(self): return -1
    def GetAEMode(self): return 0
    def GetAERateLow(self): return 0
    def GetAERateHigh(self): return 0
    def GetAELevel(self): return 0xFF
    def GetAEMarea(self): return 0xFF
    def GetExposureTimming2(self): return -1
    def GetDresMode(self): return 0xFF
    def GetExposureTimmingCode(self): return 0xFF
    def GetBBSel(self): return 0xFF
    def GetImageTrigMode(self): return 0
    def GetImageTrigLevel(self): return 0xFF
    def GetLiveRotate(self): return 0
    def GetLiveFlip(self): return 0
    def GetColorType(self): return 0
    def GetESTMode(self): return 0
    def GetESTModeVq(self): return -1
    def GetESTModeJ1EST1Polar(self): return -1
    def GetESTModeJ3EST2Polar(self): return -1
    def GetWhiteBalance(self): return -1
    def GetWBPreset(self, preset): return (0, 0, 0)
    def GetGain(self): return -1
    def GetEnhance(self): return -1
    def GetGamma(self): return -1
    def GetKnee(self): return 0
    def GetChroma(self): return -1
    def IsMatrixCorrect(self): return 0
    def IsIISupported(self): return 0
    def GetIIGate(self): return -1
    def GetIIExposure(self): return 1 if self.GetIIFlags() & 4 else 0
    def GetIIExposureInterval(self): return -1
    def GetIIExposureCount(self): return -1
    def GetIIGain(self): return -1
    def GetIIFlags(self): return 0
    def GetIIProtect(self): return 1 if self.GetIIFlags() & 8 else 0
    def GetIIAutoShutDown(self): return 1 if self.GetIIFlags() & 16 else 0
    def GetIIWarningLevel(self): return -1
    def GetIIProtectLevel(self): return -1
    def GetIITimeoutProtect(self): return -1
    def IsESTModeValid(self): return 0
    def GetVqByte1(self): return 0xFF
    def GetVqByte2(self): return 0xFF
    def GetTimeStampStatus(self): return 0xFF
    def GetExpPhase(self): return -1
    # The Vq mode predicates answer false on every other series.
    def CheckModeFlags(self): return 0
    def IsTriggerReset(self): return 0
    def IsESTActive(self): return 0
    def IsAEST(self): return 0

    def ExposureTimmingCode(self):
        if (self.IsESTActive() and self.IsAEST()) or self.CheckModeFlags() or self.IsTriggerReset():
            return 0
        return self.GetExposureTimmingCode()

    def GetValidBlockRange(self): return (0, 0)

    def extra(self):
        return []

    # Block ranges: (begin, end), record (start, end); one block by default.
    def block_range(self, i): return (self.GetPlayBegin(i), self.GetPlayEnd(i))
    def GetPlayBegin(self, i): return self.GetBlockBegin(i)
    def GetPlayEnd(self, i): return self.GetBlockEnd(i)


class QxPlay(Play):
    cls = "QxPlay"
    ENTRY = 272
    ENTRY_SIZE = 64
    PRESET_AT = {1: 1600, 2: 1604, 3: 1608, 4: 1596}
    DEFAULTS = {1600: b"\x01\x8d\x00\xdd", 1604: b"\x01\xa8\x00\xb4", 1608: b"\x01\xb7\x00\x9d"}

    def __init__(self, rec, device=b""):
        r = bytearray(rec)
        for o, d in self.DEFAULTS.items():
            if r[o:o + 4] == b"\0\0\0\0":
                r[o:o + 4] = d
        super().__init__(r, device)

    # The blocks the valid range runs over.
    def count(self): return self.GetNumPlayBlocks()
    def entry(self, i): return self.ENTRY + self.ENTRY_SIZE * i
    def GetBlockBegin(self, i): return bes32(self.r, self.entry(i) + 12)
    def GetBlockEnd(self, i): return bes32(self.r, self.entry(i) + 16)
    def GetRecordStart(self, i): return bes32(self.r, self.entry(i) + 4)
    def GetRecordEnd(self, i): return bes32(self.r, self.entry(i) + 8)

    def empty(self, i):
        return self.GetBlockBegin(i) == 0 and self.GetBlockEnd(i) == -1

    def GetValidBlockRange(self):
        return first_run([not self.empty(i) for i in range(self.count())])

    def GetTotalFrames(self):
        return sum(self.GetBlockEnd(i) - self.GetBlockBegin(i) + 1
                   for i in range(self.GetNumPlayBlocks()))

    def GetSceneNumber(self): return bes16(self.r, 144)
    def mode(self): return be32(self.r, 188)

    def GetRecMethod(self):
        if self.GetTriggerSelect() == 4:
            return 2
        if self.IsMultiBlock():
            return 4 if self.mode() & 2 else 3
        events = any(be16(self.r, self.entry(i) + 30) & 1 for i in range(1, 16))
        return 1 if events else 0

    def GetTriggerSelect(self):
        t = be16(self.r, 162)
        if self.IsMultiBlock() and t & 0x8000:
            return 4
        return t & 0x7FFF if t & 0x7FFF <= 4 else -1

    def GetTriggerValue(self): return i32(be32(self.r, 164))
    def GetLutSel(self): return 0
    def code(self): return bes16(self.r, 1590)

    def GetShutterCode(self):
        c = self.code()
        if self.IsIISupported():
            return -11
        return 0 if c == 0 else -2 if 1 <= c <= 8 else -11

    def GetShutterSpeed(self):
        if self.IsIISupported():
            return -9999
        c = self.code()
        table = [0, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000]
        return table[c] if 0 <= c <= 8 else -9999 if c == -9999 else -1

    def GetShutterNumerator(self): return bes16(self.r, 1626)
    def GetShutterDenominator(self): return i32(be32(self.r, 1632))
    def GetSensorTemp(self): return bes16(self.r, 170)
    def GetCameraSN(self): return bes16(self.r, 168)
    def IsMultiBlock(self): return int(self.GetNumPlayBlocks() > 1)

    def GetUsedBlockCount(self):
        return sum(1 for i in range(16) if be16(self.r, self.entry(i) + 2))

    def GetNumBlocks(self): return min(be16(self.r, 184) or 1, 16)
    def GetNumPlayBlocks(self): return min(be16(self.r, 186) or 1, 16)
    def IsTriggerMode4(self): return int(self.GetTriggerSelect() == 4)
    def GetExposureTimming(self): return (self.mode() >> 5) & 1
    def GetAEMode(self): return int(self.r[204] != 0)
    def GetAERateLow(self): return be16(self.r, 202)
    def GetAERateHigh(self): return be16(self.r, 1646)
    def GetAELevel(self): return self.r[205]
    def GetAEMarea(self): return self.r[206]
    def GetExposureTimming2(self): return (self.mode() >> 6) & 1
    def GetColorType(self): return be16(self.r, 160) & 0xF
    def GetESTMode(self): return self.mode() & 1

    def GetWhiteBalance(self):
        v = bes16(self.r, 1576)
        return v if 0 <= v <= 4 else -1

    def GetWBPreset(self, preset):
        o = self.PRESET_AT.get(preset, 1604)
        re, rm, be, bm = self.r[o:o + 4]
        return (gain(rm, re), 128, gain(bm, be))

    @staticmethod
    def pick(v, table):
        return table[v] if 0 <= v < len(table) else -1

    def GetGain(self): return self.pick(bes16(self.r, 1582), [0, 6, 12])
    def GetEnhance(self): return self.pick(bes16(self.r, 1580), [0, 4, 6])
    def GetGamma(self): return self.pick(bes16(self.r, 1578), [0, 2, 4])

    def GetKnee(self):
        v = bes16(self.r, 1586)
        return v if v in (-1, 0) else 1

    def GetChroma(self):
        v = bes16(self.r, 1584)
        return [0, 25, 50, 75, 100, 150, 200][v] if 0 <= v <= 6 else v

    def IsIISupported(self): return (be16(self.r, 1594) >> 3) & 1

    def GetIIGate(self):
        if not self.IsIISupported():
            return -1
        c = bes16(self.r, 1630)
        table = [20, 100, 1000, 10000, 100000, 1000000]
        return table[c] if 0 <= c <= 5 else coded_ns(be16(self.r, 1640))

    def GetIIExposureInterval(self):
        return coded_ns(be16(self.r, 194)) if self.IsIISupported() else -1

    def GetIIExposureCount(self): return i16(be16(self.r, 192))

    def GetIIGain(self):
        c = bes16(self.r, 1642)
        return 10 * c if 0 <= c <= 10 else i16(be16(self.r, 1644))

    def GetIIFlags(self): return self.mode()
    def GetIIWarningLevel(self): return i16(be16(self.r, 196))
    def GetIIProtectLevel(self): return i16(be16(self.r, 198))
    def GetIITimeoutProtect(self): return i16(be16(self.r, 200))
    def IsESTModeValid(self): return int(not (be16(self.r, 1594) >> 5) & 1)


class T3Play(QxPlay):
    cls = "T3Play"

    def vqe3(self): return self.device == b"vqe3"

    # The valid range runs over the recorded blocks, not the play blocks.
    def count(self): return self.GetNumBlocks()

    def IsMultiBlock(self): return int(self.GetNumBlocks() > 1)
    def GetRecMethod(self): return bes16(self.r, 202)
    def GetAutoExposure(self): return bes16(self.r, 204)

    def GetTriggerSelect(self):
        t = be16(self.r, 162)
        if not self.IsMultiBlock() and t & 0x8000:
            return 4
        return t & 0x7FFF if t & 0x7FFF <= 4 else -1

    def GetLutSel(self): return -1
    def IsTriggerMode4(self): return 0
    GetExposureTimming = Play.GetExposureTimming
    GetAEMode = Play.GetAEMode
    GetAERateLow = Play.GetAERateLow
    GetAERateHigh = Play.GetAERateHigh
    GetAELevel = Play.GetAELevel
    GetAEMarea = Play.GetAEMarea
    GetExposureTimming2 = Play.GetExposureTimming2

    def GetShutterSpeed(self):
        c = -9999 if self.IsIISupported() else self.code()
        if c == -9999:
            return -9999
        if not 0 <= c <= 8:
            return -1
        if self.vqe3():
            return [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000][c]
        return [0, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000][c]

    def GetShutterNumerator(self):
        return i32(be32(self.r, 1648)) if self.vqe3() else bes16(self.r, 1626)


class Z8Play(Play):
    cls = "z8Play"
    SPEEDS = [0, 100, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 333000]

    def GetRecordStart(self, i): return bes32(self.r, 152)
    def GetRecordEnd(self, i): return bes32(self.r, 156)
    def GetBlockBegin(self, i): return bes32(self.r, 160)
    def GetBlockEnd(self, i): return bes32(self.r, 164)
    def GetPlayBegin(self, i): return bes32(self.r, 168)
    def GetPlayEnd(self, i): return bes32(self.r, 172)
    def GetTotalFrames(self): return self.GetPlayEnd(0) - self.GetPlayBegin(0) + 1
    def GetSceneNumber(self): return be16(self.r, 446)

    def GetTriggerSelect(self):
        t = self.r[147]
        return t if t <= 3 else -1

    def GetLutSel(self): return 0

    def GetShutterSpeed(self):
        c = s8(self.r, 511)
        return self.SPEEDS[c] if 0 <= c <= 12 else -1

    def GetShutterNumerator(self): return i32(be32(self.r, 580))
    def GetShutterDenominator(self): return i32(be32(self.r, 576))

    def GetLiveRotate(self): return live_rotate(self.r[584])
    def GetLiveFlip(self): return live_flip(self.r[584])

    def GetColorType(self): return be16(self.r, 144) & 0xF

    def GetWhiteBalance(self):
        v = s8(self.r, 505)
        return v if 0 <= v <= 4 else -1

    def GetWBPreset(self, preset):
        e = {1: 1, 2: 2, 3: 3, 4: 0}.get(preset, 2)
        o = 516 + 8 * e
        b = self.r[o:o + 6]
        return (gain(b[1], b[0]), gain(b[3], b[2]), gain(b[5], b[4]))

    def GetGain(self):
        c = s8(self.r, 508)
        return [0, 6, 12][c] if 0 <= c <= 2 else 0

    def GetEnhance(self):
        c = s8(self.r, 507)
        return [0, 2, 4, 6][c] if 0 <= c <= 3 else -1

    def GetGamma(self):
        return {1: 2, 2: 4}.get(s8(self.r, 506), 0)

    def GetKnee(self): return int(self.r[510] != 0)
    def GetChroma(self): return 100


class JoPlay(Play):
    cls = "JoPlay"

    def GetRecordStart(self, i): return bes32(self.r, 224)
    def GetRecordEnd(self, i): return bes32(self.r, 228)
    def GetBlockBegin(self, i): return bes32(self.r, 236)
    def GetBlockEnd(self, i): return bes32(self.r, 240)
    def GetTotalFrames(self): return self.GetBlockEnd(0) - self.GetBlockBegin(0) + 1
    def GetSceneNumber(self): return i32(be32(self.r, 252))

    def GetTriggerSelect(self):
        return {0: 2, 1: 1, 2: 0, 3: 3, 4: 3}.get(bes16(self.r, 1490), -1)

    def GetShutterCode(self):
        c = bes16(self.r, 1488)
        table = {0: -9, 1: -8, 2: -7, 3: 0, 4: -6, 5: -5, 6: -4, 7: -3, 8: -2, 9: -2, 10: -2}
        return table.get(c, -10)

    def GetCameraSN(self): return struct.unpack_from("<H", self.r, 1496)[0]

    def GetWhiteBalance(self):
        return {0: 4, 1: 1, 2: 2, 3: 3, 65: 0}.get(bes16(self.r, 698), -1)

    def GetWBPreset(self, preset):
        o = 1014 + 26 * preset
        if preset < 0 or o + 12 > 1680:
            return (0, 0, 0)
        b = self.r[o:o + 12]
        return (gain(b[6] // 2, b[0]), gain(b[8] // 2, b[2]), gain(b[10] // 2, b[4]))

    def GetGain(self): return {0: 0, 1: 6, 2: 12}.get(bes16(self.r, 1480), -1)
    def GetEnhance(self): return {0: 0, 1: 2, 2: 4, 3: 6}.get(self.r[723], -1)
    def GetGamma(self): return {0: 2, 1: 4, 2: 0}.get(self.r[711], -1)
    def GetChroma(self): return 100 if be16(self.r, 716) == 0 else 0

    def GetShutterIndex(self):
        c = bes16(self.r, 1488)
        return c - 8 if 8 <= c <= 10 else -1

    def extra(self):
        return [("GetShutterIndex", self.GetShutterIndex())]


class Vd6Play(JoPlay):
    cls = "Vd6Play"

    def GetShutterCode(self): return -2
    def GetShutterIndex(self): return struct.unpack_from("<h", self.r, 1494)[0]


class VqPlay(Play):
    cls = "VqPlay"
    SPEEDS = Z8Play.SPEEDS

    def entry(self, i): return 180 + 68 * i
    def GetRecordStart(self, i): return bes32(self.r, self.entry(i) + 4)
    def GetRecordEnd(self, i): return bes32(self.r, self.entry(i) + 8)
    def GetBlockBegin(self, i): return bes32(self.r, self.entry(i) + 12)
    def GetBlockEnd(self, i): return bes32(self.r, self.entry(i) + 16)
    def GetPlayBegin(self, i): return bes32(self.r, self.entry(i) + 20)
    def GetPlayEnd(self, i): return bes32(self.r, self.entry(i) + 24)

    def block_range(self, i):
        b, e = self.GetPlayBegin(i), self.GetPlayEnd(i)
        return (0, -1) if e < b else (b, e)

    def GetValidBlockRange(self):
        return first_run([not (self.GetPlayBegin(i) == 0 and self.GetPlayEnd(i) == -1)
                          for i in range(self.GetNumPlayBlocks())])

    def GetTotalFrames(self):
        return sum(self.GetBlockEnd(i) - self.GetBlockBegin(i) + 1
                   for i in range(self.GetNumPlayBlocks()))

    def GetSceneNumber(self): return bes16(self.r, 144)
    def GetTimeBase(self): return i32(be32(self.r, 1588))
    def GetRecMethod(self): return self.r[167]

    def GetTriggerSelect(self):
        if self.IsTriggerMode4():
            return 4
        t = self.r[170]
        return t if t <= 4 else -1

    def GetTriggerValue(self): return i32(be32(self.r, 176))
    def GetLutSel(self): return self.r[1721]

    def ShutterFromCode(self):
        c = s8(self.r, 1626)
        return self.SPEEDS[c] if 0 <= c <= 12 else -1

    def GetShutterSpeed(self):
        s = bes32(self.r, 1736)
        if s == -2:
            return 0
        if s == 0:
            return self.ShutterFromCode()
        return s if s > 0 else -1

    def GetShutterNumerator(self): return i32(be32(self.r, 1668))
    def GetShutterDenominator(self): return i32(be32(self.r, 1664))
    def GetSensorTemp(self): return bes16(self.r, 164)
    def GetCameraSN(self): return bes16(self.r, 162)
    def IsMultiBlock(self): return int(self.GetNumPlayBlocks() > 1)

    def GetUsedBlockCount(self):
        return sum(1 for i in range(16) if be16(self.r, self.entry(i) + 2))

    def GetNumBlocks(self): return min(self.r[168] or 1, 16)
    def GetNumPlayBlocks(self): return min(self.r[169] or 1, 16)
    def IsTriggerMode4(self): return int(self.r[167] in (6, 7, 8))
    def GetExposureTimming(self): return self.r[171]
    def GetAEMode(self): return self.r[172]
    def GetAELevel(self): return self.r[174]
    def GetAEMarea(self): return self.r[173]
    def GetDresMode(self): return self.r[1629]
    def GetExposureTimmingCode(self): return self.r[171]
    def GetBBSel(self): return self.r[1630]
    def GetImageTrigMode(self): return self.r[1694]
    def GetImageTrigLevel(self): return self.r[1695]
    def GetLiveRotate(self): return live_rotate(self.r[1746])
    def GetLiveFlip(self): return live_flip(self.r[1746])

    def GetColorType(self): return be16(self.r, 160) & 0xF
    def GetHeadKind(self): return (be16(self.r, 160) >> 4) & 0xF
    def GetESTModeVq(self): return self.r[1628] & 0xF
    def GetESTModeJ1EST1Polar(self): return (self.r[1628] >> 4) & 1
    def GetESTModeJ3EST2Polar(self): return (self.r[1628] >> 5) & 1

    def GetWhiteBalance(self):
        v = self.r[1620]
        return v if v <= 4 else -1

    def GetWBPreset(self, preset):
        o = 1632 + 8 * {1: 1, 2: 2, 3: 3, 4: 0}.get(preset, 2)
        return tuple(gain(self.r[o + 2 * k + 1], self.r[o + 2 * k]) for k in range(3))

    def GetGain(self): return {0: 0, 1: 6, 2: 12}.get(self.r[1623], -1)
    def GetEnhance(self): return {0: 0, 1: 2, 2: 4, 3: 6}.get(self.r[1622], -1)
    def GetGamma(self): return {0: 0, 1: 2, 2: 4}.get(self.r[1621], -1)

    def GetKnee(self):
        v = self.r[1625]
        return 0 if v == 0 else -1 if v == 0xFF else 1

    def GetChroma(self): return self.r[1624]
    def IsMatrixCorrect(self): return be16(self.r, 1672) & 1
    def GetVqByte1(self): return self.r[173]
    def GetVqByte2(self): return self.r[174]
    def GetTimeStampStatus(self): return self.r[1720]
    def GetExpPhase(self): return bes16(self.r, 1692)
    def flags(self): return self.r[1747]
    def IsESTActive(self): return int(self.GetESTModeVq() in (1, 2, 3))
    def IsAEST(self): return self.flags() & 1
    def IsTriggerReset(self): return int(bool(self.flags() & 4) and not self.IsESTActive())

    def IsVariableFrameRate(self):
        return int(bool(self.flags() & 0x20) and not self.IsTriggerMode4())

    def CheckModeFlags(self):
        return int(bool(self.flags() & 0x10) and not self.IsTriggerReset()
                   and not self.IsVariableFrameRate())

    def GetExposureOffset(self):
        c = self.ExposureTimmingCode()
        if c == 0:
            if self.CheckModeFlags() or self.IsTriggerReset():
                return 0
            return self.GetExpPhase() & 0xFFFF
        return be16(self.r, 1614) if c == 1 else 0

    def UsesAETiming(self):
        return int(self.GetAEMode() != 0 and not self.GetESTMode() and self.GetNumBlocks() <= 1
                   and not self.IsTriggerMode4())

    def extra(self):
        return [("GetHeadKind", self.GetHeadKind()),
                ("IsFineExposure", be32(self.r, 1524) & 1),
                ("IsVariableFrameRate", self.IsVariableFrameRate()),
                ("GetExposureOffset", self.GetExposureOffset()),
                ("UsesAETiming", self.UsesAETiming())]


class RawPlay(Play):
    cls = "RawPlay"

    def __init__(self, first, last, colour):
        super().__init__()
        self.first, self.last, self.colour = first, last, colour

    def GetSize(self): return 0
    def GetVersion(self): return -1
    def GetBlockBegin(self, i): return self.first
    def GetBlockEnd(self, i): return self.last
    def GetRecordStart(self, i): return self.first
    def GetRecordEnd(self, i): return self.last
    def GetTotalFrames(self): return self.last - self.first + 1
    def GetShutterDenominator(self): return 1
    def GetColorType(self): return self.colour
    def GetGain(self): return 0
    def GetEnhance(self): return 0
    def GetGamma(self): return 0
    def GetKnee(self): return 1
    def GetChroma(self): return 0 if self.colour == 1 else 100
    def extra(self): return [("GetShutterIndex", -9999)]


def play_lines(prefix, p):
    out = ["%s.%s=%d" % (prefix, g, int(getattr(p, g)())) for g in GETTERS]
    for preset in range(1, 5):
        out.append("%s.GetWBPreset(%d)=%d,%d,%d" % ((prefix, preset) + tuple(p.GetWBPreset(preset))))
    out.append("%s.GetValidBlockRange=%d..%d" % ((prefix,) + p.GetValidBlockRange()))
    out += ["%s.%s=%d" % (prefix, k, v) for k, v in p.extra()]
    return out


# --- cases ---------------------------------------------------------------------

def put(rec, o, fmt, v):
    struct.pack_into(">" + fmt, rec, o, v)


def empty_qx_block(rec, i, entry=272, size=64, fields=(4, 12)):
    put(rec, entry + size * i + 2, "H", 0)
    for f in fields:
        put(rec, entry + size * i + f, "i", 0)
        put(rec, entry + size * i + f + 4, "i", -1)


def edit_qx(rec):
    """Four blocks with block 2 empty, intensifier present, codes and presets."""
    empty_qx_block(rec, 2)
    put(rec, 144, "h", 12)
    put(rec, 160, "H", 0x0012)       # colour type 2
    put(rec, 162, "H", 0x0002)       # trigger select 2
    put(rec, 164, "I", 0x80000001)   # trigger value, above INT32_MAX
    put(rec, 168, "h", 77)
    put(rec, 170, "h", -5)
    put(rec, 188, "I", 0x0000006F)   # EST, multi C, II bits, exposure timings
    put(rec, 192, "H", 40000)        # II exposure count as a signed result
    put(rec, 194, "H", 0x0013)       # coded time 1 x 10^6 ns
    put(rec, 196, "H", 3)
    put(rec, 198, "H", 4)
    put(rec, 200, "H", 5)
    put(rec, 202, "H", 300)
    rec[204:207] = b"\x01\x03\x04"
    put(rec, 1576, "h", 2)
    put(rec, 1578, "h", 1)
    put(rec, 1580, "h", 2)
    put(rec, 1582, "h", 1)
    put(rec, 1584, "h", 7)           # chroma code returned unchanged
    put(rec, 1586, "h", 3)
    put(rec, 1590, "h", 4)
    put(rec, 1594, "H", 0x0028)      # intensifier present, EST not available
    rec[1596:1600] = b"\x02\x40\x03\x20"
    rec[1604:1608] = b"\x14\xff\x00\x05"  # exponent 20: product cut to 16 bits
    put(rec, 1626, "h", -3)
    put(rec, 1630, "h", 9)           # gate from the coded time at 1640
    put(rec, 1632, "I", 0xFFFFFFF0)
    put(rec, 1640, "H", 0x0126)      # 18000 ns
    put(rec, 1642, "h", 11)
    put(rec, 1644, "H", 555)
    put(rec, 1646, "H", 700)


def edit_t3(rec):
    put(rec, 160, "H", 0x0001)
    put(rec, 162, "H", 0x8003)       # single block, bit 15: trigger select 4
    put(rec, 202, "H", 0xFFFE)       # recording method, returned as stored
    put(rec, 204, "H", 9)
    put(rec, 1590, "h", 3)
    put(rec, 1626, "h", 250)
    put(rec, 1648, "I", 123456)
    put(rec, 1578, "h", 5)           # gamma code outside the table
    put(rec, 1586, "h", -1)
    rec[1600:1604] = b"\x00\x00\x00\x01"  # a set preset word keeps its value


def edit_t3_vqe3(rec):
    edit_t3(rec)
    put(rec, 1590, "h", 0)           # shutter code 0: 50 on vqe3


def edit_vq(head_kind, camera_sn, mode_flags):
    def edit(rec):
        if rec[169] > 2:
            empty_qx_block(rec, 1, 180, 68, (4, 12, 20))
        put(rec, 144, "h", -4)
        put(rec, 160, "H", head_kind << 4 | 3)
        put(rec, 162, "h", camera_sn)
        put(rec, 164, "h", 41)
        rec[167] = 3                 # recording method
        rec[170] = 2
        rec[171] = 1                 # J7 timing: exposure offset at 1614
        rec[172:175] = b"\x01\x05\x06"
        put(rec, 176, "I", 99)
        put(rec, 1524, "I", 1)
        put(rec, 1614, "H", 321)
        rec[1620:1627] = bytes([3, 2, 3, 1, 180, 0x80, 12])
        rec[1628:1631] = b"\x34\x07\x08"  # EST mode 4 with both polarities
        put(rec, 1632, "H", 0x0340)  # preset 4 red: 0x40 << 3
        put(rec, 1642, "H", 0x0120)
        put(rec, 1664, "I", 2000)
        put(rec, 1668, "I", 3)
        put(rec, 1672, "H", 1)
        put(rec, 1692, "h", -7)
        rec[1694:1696] = b"\x01\x40"
        rec[1720:1722] = b"\x01\x02"
        put(rec, 1736, "i", 0)       # shutter from the code: 333000
        rec[1746] = 0x33             # rotate 90, flip 3
        rec[1747] = mode_flags
    return edit


def edit_z8(rec):
    put(rec, 144, "H", 0x0001)
    rec[147] = 3
    put(rec, 446, "H", 65000)
    rec[505:512] = bytes([4, 2, 3, 5, 0, 1, 12])
    rec[516 + 8:516 + 14] = bytes([1, 0x80, 2, 0x40, 3, 0x20])
    put(rec, 576, "I", 5000)
    put(rec, 580, "I", 7)
    rec[584] = 0x13


def edit_jo(rec):
    put(rec, 252, "I", 42)
    put(rec, 698, "h", 65)
    rec[711] = 1
    put(rec, 716, "H", 1)
    rec[723] = 3
    e = 1014 + 26 * 1
    rec[e:e + 12] = bytes([1, 0, 2, 0, 3, 0, 255, 0, 100, 0, 7, 0])
    put(rec, 1480, "h", 2)
    put(rec, 1488, "h", 9)
    put(rec, 1490, "h", 4)
    rec[1494:1498] = b"\x02\x00\x34\x12"  # little-endian index and serial number


def edit_qx_ae(rec):
    """Automatic exposure on: rate words, level and area."""
    put(rec, 202, "H", 0x1234)
    rec[204:207] = b"\x01\x02\x06"
    put(rec, 1646, "H", 3)


def genp_ae(rec):
    """The general header says the camera supports automatic exposure."""
    rec[339] |= 0x80


def genp_qx(rec):
    """Identity, media, MAC and the mode flags of a Qx general header."""
    put(rec, 64, "I", 66051)          # version 1.02
    put(rec, 84, "h", 7)              # firmware serial number
    put(rec, 86, "h", 65)             # recorder id: a number on Qx
    put(rec, 90, "h", 5)              # media CF
    rec[130:136] = b"\x00\x1b\x2c\xa0\xfe\x07"
    put(rec, 292, "I", 0xFFFFFFFE)    # memory size, sign-extended
    put(rec, 336, "I", 0x184)         # EST, auto exposure, exposure timing


def genp_vq(rec):
    """The Vq header's settings bytes, filters, media and MAC."""
    put(rec, 64, "I", 0x11800)        # above the Vq2 threshold of the camera time type
    put(rec, 86, "h", -3)
    rec[92] = 2                       # video out VGA
    rec[98] = 6                       # media NET
    rec[134:140] = b"\x01\x02\x03\x04\x05\x06"
    put(rec, 256, "I", 0x80000000)
    put(rec, 328, "H", 0xFFFE)        # trigger filter
    put(rec, 330, "H", 12)            # EST filter
    rec[337] = 1                      # frame times from the exposure
    rec[339] = 1                      # negative polarity
    rec[344] = 1                      # BB valid
    rec[346] = 1                      # internal sync
    rec[347] = 2                      # IRIG code without text


def genp_jo(rec):
    """A Jo header: id 65 is the letter A, version bytes 0A 0B read "a.0b"."""
    rec[160], rec[161] = 0x0A, 0x0B
    put(rec, 162, "h", 12)
    put(rec, 184, "h", 65)


# General-header edits, made as vsffgen.py builds the GENP payload.
GENP_EDITS = {"qxetim": genp_ae, "qx": genp_qx, "vq2": genp_vq, "vq1": genp_vq, "jo": genp_jo}


CASES = {
    # name: (vsffgen arguments, PLAY editor, play class)
    "qx": (["--series", "qx", "--blocks", "4", "--frames-per-block", "3", "--ply0",
            "--word34", "0x0102"], edit_qx, QxPlay),
    "t3": (["--series", "t3", "--frames", "7", "--ply0"], edit_t3, T3Play),
    "t3vqe3": (["--series", "t3", "--device", "vqe3", "--frames", "5"], edit_t3_vqe3, T3Play),
    "vq1": (["--series", "vq1", "--blocks", "3", "--frames", "9", "--pixel-bits", "10"],
            edit_vq(1, 5, 0x00), VqPlay),
    "vq2": (["--series", "vq", "--device", "vq2 ", "--frames", "4", "--ply0",
             "--version", "0x00010001", "--word36", "5", "--word38", "4", "--word40", "0x30"],
            edit_vq(2, 1, 0x10), VqPlay),  # frame straddling
    "z8": (["--series", "z8", "--frames", "5", "--pixel-bits", "12"], edit_z8, Z8Play),
    "jo": (["--series", "jo", "--frames", "4"], edit_jo, JoPlay),
    "vd6": (["--series", "vd6", "--height", "244", "--frames", "3"], edit_jo, Vd6Play),
    "qxetim": (["--series", "qx", "--blocks", "2", "--frames", "8", "--ply0",
                "--etim", "0,3,1,1000:4,6,1,2000:7,9,3,10000"], edit_qx_ae, QxPlay),
    "raw": None,
}

# Sources for trigger moves (--move) and copies (--copy), with PLY0 as a move
# needs it; not part of --list.
EDIT_CASES = {
    "qxmove": (["--series", "qx", "--blocks", "2", "--frames-per-block", "10", "--ply0",
                "--rate-unit", "3", "--cycle", "1", "--events", "1"], lambda rec: None, QxPlay),
    "qx4": (["--series", "qx", "--blocks", "4", "--frames-per-block", "10", "--ply0"],
            lambda rec: None, QxPlay),
    "t3ftim": (["--series", "t3", "--frames", "7", "--ply0", "--ftim"], lambda rec: None, T3Play),
    "t3vqe3move": (["--series", "t3", "--device", "vqe3", "--frames", "5", "--ply0"],
                   lambda rec: None, T3Play),
    "vq3": (["--series", "vq", "--blocks", "3", "--frames", "9", "--ply0"], lambda rec: None,
            VqPlay),
}

# The saved conditions as first recorded: the trigger frame moved by 5 later.
PLY0_EDITS = {
    "t3": lambda rec: put(rec, 272 + 4, "i", bes32(rec, 272 + 4) - 5),
    # Five frames behind: the records shift by 5.
    "qxetim": lambda rec: put(rec, 272 + 4, "i", bes32(rec, 272 + 4) - 5),
}

SERIES_NAME = {"qx": "qx", "t3": "t3", "vq": "vq", "vq1": "vq", "z8": "z8", "jo": "jo", "vd6": "jo"}


def chars(b):
    return "".join(chr(c) if 0x20 <= c < 0x7F else "." for c in b)


def write_vsff(name, path):
    argv, edit, cls = CASES[name] if name in CASES else EDIT_CASES[name]
    captured = {}
    original = vsffgen.build_play

    # The PLAY payload is edited as vsffgen.py builds it, before its CRC is
    # taken (PLY0 is a copy of it).
    def build_play(a, *rest, **kwargs):
        rec = bytearray(original(a, *rest, **kwargs))
        edit(rec)
        captured["a"], captured["rec"], captured["flen"] = a, bytes(rec), vsffgen.frame_length(a)
        return bytes(rec)

    original_genp = vsffgen.build_genp

    def build_genp(a, *rest, **kwargs):
        rec = bytearray(original_genp(a, *rest, **kwargs))
        if name in GENP_EDITS:
            GENP_EDITS[name](rec)
        return bytes(rec)

    vsffgen.build_play = build_play
    vsffgen.build_genp = build_genp
    try:
        rc = vsffgen.main(argv + [path])
    finally:
        vsffgen.build_play = original
        vsffgen.build_genp = original_genp
    if rc:
        raise SystemExit(rc)
    a, rec, flen = captured["a"], captured["rec"], captured["flen"]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    ply0 = rec
    if name in PLY0_EDITS:
        ply0 = edit_section(data, b"PLY0", PLY0_EDITS[name])
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
    return a, rec, ply0, flen, cls, bytes(data)


def sections(data):
    """(entry offset, tag, payload offset, length) of every section of a written
    file, from its front header block."""
    h = struct.unpack_from(">I", data, 16)[0]
    n = struct.unpack_from(">I", data, 44)[0]
    end = h
    for i in range(n):
        e = 48 + 16 * i
        gap, ln = struct.unpack_from(">II", data, e + 4)
        off = end + gap
        end = off + ln
        yield e, bytes(data[e:e + 4]), off, ln


def edit_section(data, tag, edit):
    """Edits a section payload of a written file in place and stores its new
    CRC in both header blocks, then the front block's CRC; returns the payload."""
    h = struct.unpack_from(">I", data, 16)[0]
    for e, t, off, ln in sections(data):
        if t != tag:
            continue
        payload = bytearray(data[off:off + ln])
        edit(payload)
        data[off:off + ln] = payload
        if data[e + 12:e + 16] != b"\0\0\0\0":
            crc = vsffgen.crc_field(bytes(payload))
            trailer = len(data) - h
            data[e + 12:e + 16] = crc
            data[trailer + e + 12:trailer + e + 16] = crc
            if data[4:8] != b"\0\0\0\0":
                data[4:8] = vsffgen.crc_field(bytes(data[8:h]))
        return bytes(payload)
    raise ValueError("no section %r" % tag)


def fram_offset(data):
    for _, tag, off, _ in sections(data):
        if tag == b"FRAM":
            return off
    raise ValueError("no FRAM")


def expect_vsff(name, a, rec, ply0rec, flen, cls, data, frame_offset=None):
    s = a.series
    device = a.device
    play = cls(rec, device if s in ("t3", "z8", "vq", "vq1") else b"")
    ply0 = None
    if s == "z8" or (a.ply0 and s not in ("jo", "vd6")):
        ply0 = cls(ply0rec, device if s in ("t3", "z8") else b"")
    w, h = a.width, a.height
    bits = a.pixel_bits if s in ("vq", "vq1", "z8") else 0
    shown = {"jo": "jo  ", "vd6": "VD6 "}.get(s, chars(device))

    # Time stamps: version 0x00010001 or later with header bit 0; a vq2 head
    # without a camera serial number has none; a record under 24 bytes, an area
    # longer than the frame or a slot outside the area gives none.
    stamps, size, area = 0, 0, 0
    if a.version >= 0x00010001 and a.word36 & 1:
        head2 = isinstance(play, VqPlay) and play.GetHeadKind() == 2
        area = bits * (256 if head2 else 64) // 8
        size = area // 4 if head2 else area
        slot = (a.word40 >> 4) & 3
        ok = not (device == b"vq2 " and s in ("vq", "vq1") and play.GetCameraSN() == 0)
        ok = ok and size >= 24 and area <= flen and (head2 or slot == 0)
        stamps = a.version & 0xFF if ok else 0
    if not stamps:
        area = 0
    half = 0
    if s == "qx" and device in (b"qxm3", b"qgm3"):
        half = (h - 240) * w * 10 // 8
    elif s == "vd6":
        half = (h - 240) * w

    lines = ["kind=vsff", "series=" + SERIES_NAME[s], "play_class=" + play.cls,
             "device_type=" + shown, "version=0x%08x" % a.version,
             "stamps=%d" % stamps, "stamp_size=%d" % (size if stamps else 0),
             "width=%d" % w, "height=%d" % h, "frame_length=%d" % flen,
             "image_length=%d" % (flen - area), "pixel_bits=%d" % bits,
             "packing_code=%d" % (0 if s in ("jo", "vd6") else a.word34),
             "half_line_offset=%d" % half]
    lines += ["num_blocks=%d" % play.GetNumBlocks(), "num_play_blocks=%d" % play.GetNumPlayBlocks(),
              "multi_block=%d" % play.IsMultiBlock(), "trigger_mode4=%d" % play.IsTriggerMode4(),
              "valid_blocks=%d..%d" % play.GetValidBlockRange(),
              "total_frames=%d" % play.GetTotalFrames()]
    offset = fram_offset(data) if frame_offset is None else frame_offset
    count = play.GetNumPlayBlocks() if play.IsMultiBlock() else 1
    for b in range(count):
        first, last = play.block_range(b)
        trig = play.GetRecordStart(b) - ply0.GetRecordStart(b) if ply0 else 0
        lines.append("block%d=play %d..%d record %d..%d offset %d trigger %d" % (
            b, first, last, play.GetRecordStart(b), play.GetRecordEnd(b), offset, trig))
        offset += (last - first + 1) * flen
    lines += play_lines("play", play)
    if ply0:
        lines += play_lines("ply0", ply0)
    # Qx and T3 files without a defect section get an empty defect list.
    lines += ["defect_count=0", "defect_ref=0,0"] if s in ("qx", "t3") else ["defect_count=none"]
    etim = etim_records(data)
    if etim is None:
        lines.append("exposure_records=none")
    else:
        lines.append("exposure_records=%d" % len(etim))
        lines += ["exposure=%d..%d %d/%d" % (f, l, n, d) for n, d, f, l in etim]
    return lines


# --- trigger moves and copies, from the block-table layout ----------------------

def move_time(rec, at, frames_back, rate):
    """The 12-byte start time at `at` moved back by whole frames; the cases use
    1000 frames per second, so a frame is one millisecond and the
    sub-millisecond count stays."""
    import datetime
    assert rate == 1000, "the model moves times at 1000 frames per second"
    year, month, day = be16(rec, at), rec[at + 2], rec[at + 3]
    hour, minute, second, ms = rec[at + 5], rec[at + 6], rec[at + 7], be16(rec, at + 8)
    t = datetime.datetime(year, month, day, hour, minute, second, ms * 1000)
    t -= datetime.timedelta(milliseconds=frames_back)
    put(rec, at, "H", t.year)
    rec[at + 2], rec[at + 3] = t.month, t.day
    rec[at + 5], rec[at + 6], rec[at + 7] = t.hour, t.minute, t.second
    put(rec, at + 8, "H", t.microsecond // 1000)


def move_trigger(series, rec, ply0, block, shift, unit, rate):
    """PLAY after the trigger of `block` is set `shift` frames from the recorded
    trigger: the entry goes back to PLY0's values and moves by shift, and the
    event entries after entry 0 follow the renumbering."""
    rec = bytearray(rec)
    if series in ("qx", "t3"):
        table, size, words, clock, flags = 272, 64, (4, 8, 12, 16), 32, 30
    elif series in ("vq", "vq1"):
        table, size, words, clock, flags = 180, 68, (4, 8, 12, 16, 20, 24), 40, 36
    else:
        raise ValueError("no move model for " + series)
    e = table + size * block
    d = i32(bes32(rec, e + 4) - bes32(ply0, e + 4))
    for off in words:
        put(rec, e + off, "i", i32(bes32(rec, e + off) - d + shift))
    rec[e + clock:e + clock + 12] = ply0[e + clock:e + clock + 12]
    move_time(rec, e + clock, shift, rate)
    if series in ("qx", "t3") and unit >= 2:
        put(rec, e + 28, "H", (be16(rec, e + 28) + d - shift) % unit)
    for i in range(1, 16):
        f = table + size * i
        if be16(rec, f + flags) & 1:
            for off in (words if series in ("vq", "vq1") else (12,)):
                put(rec, f + off, "i", i32(bes32(rec, f + off) + shift - d))
    return bytes(rec)


def cut_play(play_cls, series, rec, device, bb, fb, be, lf):
    """The copy's PLAY: the block table cut to the copied range."""
    rec = bytearray(rec)
    p = play_cls(bytes(rec), device)
    if series in ("qx", "t3"):
        table, size, pairs = 272, 64, ((12, 16),)
        walk = p.GetNumBlocks() if series == "t3" else p.GetNumPlayBlocks()
        per_block = p.IsMultiBlock()
        count = p.GetNumPlayBlocks()
    else:
        table, size, pairs = 180, 68, ((12, 16), (20, 24))
        walk = count = p.GetNumPlayBlocks()
        per_block = p.IsMultiBlock() or p.IsTriggerMode4()

    def empty(i, pair):
        put(rec, table + size * i + pair[0], "i", 0)
        put(rec, table + size * i + pair[1], "i", -1)

    for pair in pairs:
        b0, b1 = pair
        if per_block:
            for i in range(bb):
                empty(i, pair)
            put(rec, table + size * bb + b0, "i", fb)
            for i in range(be + 1, walk):
                empty(i, pair)
            put(rec, table + size * be + b1, "i", lf)
        else:
            for i in range(count):
                e = table + size * i
                first, last = bes32(rec, e + b0), bes32(rec, e + b1)
                if (first, last) == (0, -1):
                    continue
                if fb > last:
                    empty(i, pair)
                elif fb >= first:
                    put(rec, e + b0, "i", fb)
            for i in range(count):
                e = table + size * i
                first, last = bes32(rec, e + b0), bes32(rec, e + b1)
                if (first, last) == (0, -1):
                    continue
                if lf < first:
                    empty(i, pair)
                elif lf <= last:
                    put(rec, e + b1, "i", lf)
    return bytes(rec)


def copy_frame_offset(data, extra_sections):
    """Where a copy's frames start: its header block holds the source's
    sections and the added ones, which follow it without gaps; the frames
    start on the next multiple of 256."""
    secs = [(t, ln) for _, t, _, ln in sections(data) if t != b"FRAM"]
    tags = [t for t, _ in secs]
    total = sum(ln for _, ln in secs)
    added = [(t, ln) for t, ln in extra_sections if t not in tags]
    total += sum(ln for _, ln in added)
    n = len(secs) + len(added) + 1
    h = (84 + 20 * n + 255) // 256 * 256
    return (h + total + 255) // 256 * 256


def etim_records(data):
    """(numerator, denominator, first, last) of the ETIM section, or None."""
    for _, tag, off, ln in sections(data):
        if tag == b"ETIM":
            p = data[off:off + ln]
            n = min(be16(p, 50), (ln - 64) // 16) if ln >= 64 else 0
            return [(be32(p, 64 + 16 * i), be32(p, 68 + 16 * i), bes32(p, 72 + 16 * i), bes32(p, 76 + 16 * i))
                    for i in range(n)]
    return None


def write_raw(path):
    """A big-endian raw image file: frames 100 to 104 of 32 x 4 bytes, colour type 1."""
    first, count, w, h, start = 100, 5, 32, 4, 512
    hdr = bytearray(256)
    hdr[0:8] = b"vemRAWIM"
    hdr[8:12] = b"MMMM"
    struct.pack_into(">I", hdr, 16, 256 << 16)
    hdr[20:24] = b"rw\x01 "
    struct.pack_into(">IIIIII", hdr, 24, start, first, count, 0x00010000 | w, h, w * h)
    hdr[49] = 1
    body = bytes((7 * k + 3) % 256 for k in range(count * w * h))
    with open(path + ".tmp", "wb") as f:
        f.write(hdr + bytes(start - 256) + body)
    os.replace(path + ".tmp", path)
    play = RawPlay(first, first + count - 1, 1)
    lines = ["kind=raw", "series=raw", "play_class=RawPlay", "device_type=rw. ",
             "width=%d" % w, "height=%d" % h, "frame_length=%d" % (w * h),
             "data_start=%d" % start, "first_frame=%d" % first, "frame_count=%d" % count,
             "total_frames=%d" % play.GetTotalFrames()]
    return lines + play_lines("play", play)


# --- members of the converter object (qxconv props) ---------------------------

# The metadata and time properties `qxconv props` prints, in dispatch order.
PROPS = [(3, "DrpId"), (4, "DrpType"), (5, "DrpFirmwareSN"), (6, "DrpVersion"), (7, "MemorySize"),
         (8, "VSFFVersion"), (9, "VSFFLength"), (10, "MediaType"), (11, "RecordedBegin"),
         (12, "RecordedEnd"), (13, "RecordedTime"), (14, "SceneNumber"), (15, "Comment"),
         (16, "TriggerSelect"), (17, "TriggerValue"), (18, "FrameRate"), (19, "FramePixcels"),
         (20, "DispPixcels"), (21, "FrameLength"), (23, "NumFrames"), (24, "ShutterSpeed"),
         (25, "SensorTemp"), (26, "SyncStatus"), (27, "CameraSN"), (64, "ShutterValueNumerator"),
         (68, "ShutterValueNumMax"), (69, "ShutterValueDenominator"), (73, "EventFrameList"),
         (91, "BlockInfo"), (92, "SensorType"), (94, "ESTMode"), (95, "NumBlocks"),
         (98, "BlockPlayRange"), (113, "EventInfo"), (117, "TriggerTimeList"), (119, "FrameTime"),
         (120, "IISupport"), (121, "IIGate"), (122, "IIExposure"), (123, "IIExposureInterval"),
         (124, "IIExposureCount"), (125, "IIGain"), (126, "IIProtect"), (127, "IIAutoShutDown"),
         (128, "IIWarningLevel"), (129, "IIProtectLevel"), (130, "IITimeoutProtect"),
         (131, "TriggerFrame"), (133, "EventOffsetList"), (134, "BlockOffsetRange"),
         (135, "VsffStatus"), (138, "RecMethod"), (139, "AutoExposure"), (140, "RecSegmentMode"),
         (141, "ExpPulseOut"), (143, "RecNumFrames"), (144, "ExposureTimming"), (145, "AEMode"),
         (146, "AERate"), (147, "AELevel"), (148, "AEMarea"), (152, "DresMode"),
         (153, "PixelBitLength"), (154, "SyncMode"), (155, "VideoOutType"), (156, "ExpPolar"),
         (157, "IRIGSyncOnOff"), (158, "BBSel"), (159, "Space1"), (160, "ESTModeJ1EST1Polar"),
         (161, "ESTModeJ3EST2Polar"), (162, "BBValid"), (163, "ExpPhase"), (164, "FTimeMode"),
         (166, "TriggerFilter"), (167, "Flags_TimeStamp"), (168, "ESTFilter"),
         (171, "QxTimeAccuracy"), (180, "ImageTrigMode"), (181, "ImageTrigLevel"),
         (182, "LiveRotate"), (183, "LiveFlip"), (184, "CameraSync"), (185, "CamHeadDrpPort"),
         (186, "CamHeadType"), (187, "CamHeadNo"), (188, "FrameStraddling"),
         (189, "VariableFrameRate"), (190, "CameraTimeType"), (191, "DrpMACAddress")]

# Texts the section formatters write: checked on generated recordings by the
# time oracles, any value here.
FORMATTED = set("""SyncStatus EventFrameList EventOffsetList EventInfo TriggerTimeList BlockInfo
BlockPlayRange BlockOffsetRange RecordedTime CameraSync CamHeadDrpPort CamHeadType CamHeadNo
FrameStraddling VariableFrameRate CameraTimeType""".split())


def escape(b):
    """qxconv's escaping of a text's bytes."""
    out = []
    for c in b:
        if c == 0x5C:
            out.append("\\\\")
        elif c == 0:
            out.append("\\0")
        elif c == 0x0A:
            out.append("\\n")
        elif c < 0x20 or c >= 0x7F:
            out.append("\\x%02X" % c)
        else:
            out.append(chr(c))
    return "".join(out)


def u8(b, o):
    return b[o] if o < len(b) else 0


class Gen:
    """The general header (GENP) of a series, or the stand-in of a raw file."""

    def __init__(self, series, rec, raw_device=b""):
        self.s, self.r, self.raw_device = series, bytes(rec), raw_device

    def device(self):
        s, r = self.s, self.r
        if s in ("qx", "t3", "vq", "vq1"):
            return r[80:84]
        if s == "z8":
            return r[68:72].split(b"\0")[0]
        if s == "jo":
            return b"jo  "
        if s == "vd6":
            return b"VD6 "
        return self.raw_device

    def is_one_of(self, *codes):
        return self.device() in codes

    def drp_id(self):
        return {"z8": lambda: bes16(self.r, 106), "jo": lambda: bes16(self.r, 184),
                "vd6": lambda: bes16(self.r, 184), "raw": lambda: -1}.get(
            self.s, lambda: bes16(self.r, 86))()

    def firmware_sn(self):
        if self.s in ("jo", "vd6"):
            return bes16(self.r, 162)
        return -1 if self.s in ("z8", "raw") else bes16(self.r, 84)

    def version(self):
        if self.s in ("jo", "vd6"):
            return self.r[160] << 16 | self.r[161] << 8
        return 0xFFFFFFFF if self.s == "raw" else be32(self.r, 64)

    def memory(self):
        if self.s in ("qx", "t3"):
            return be32(self.r, 292)
        return be32(self.r, 256) if self.s in ("vq", "vq1") else 0xFFFFFFFF

    def flags(self): return be32(self.r, 336) if self.s in ("qx", "t3") else 0
    def is_est(self): return bool(self.flags() & 4) if self.s in ("qx", "t3") else False
    def is_ae(self): return bool(self.flags() & 0x80) if self.s == "qx" else False
    def is_exposure_timming(self): return bool(self.flags() & 0x100) if self.s == "qx" else False
    def has_ext(self): return self.s == "t3" and self.device() == b"vqe3"

    def media(self):
        if self.s in ("qx", "t3"):
            v = bes16(self.r, 90)
            return v if 0 <= v <= 6 else -1
        if self.s in ("vq", "vq1"):
            v = self.r[98]
            return v if v in (0, 6, 7) else -1
        return self.r[74] if self.s == "z8" else -1

    def vq_byte(self, o): return self.r[o] if self.s in ("vq", "vq1") else 255

    def video_out(self):
        if self.s == "z8":
            return self.r[72]
        return self.vq_byte(92)

    def filters(self):
        if self.s in ("vq", "vq1"):
            return be16(self.r, 328), be16(self.r, 330)
        return 0, 0

    def mac(self):
        at = {"qx": 130, "t3": None, "vq": 134, "vq1": 134, "z8": 86}.get(self.s)
        if at is None:
            return ""
        return "-".join("%02X" % u8(self.r, at + i) for i in range(6))


class Fsz:
    """Frame geometry of a series: FSZP, or the frame-size part of PLAY."""

    def __init__(self, series, device, fszp=b"", play=b"", raw=None):
        self.s = series
        self.shutter_max, self.pixel_bits, self.rec_frames = -1, 0, 0
        if series in ("qx", "t3"):
            f = fszp
            self.rate, self.w, self.h = be32(f, 48), bes16(f, 52), bes16(f, 54)
            self.dw, self.dh = bes16(f, 60), bes16(f, 62)
            self.flen, self.rec_frames, self.shutter_max = be32(f, 96), be32(f, 100), bes16(f, 390)
        elif series in ("vq", "vq1"):
            f = play[1536:]
            self.rate, self.w, self.h = be32(f, 4), bes16(f, 8), bes16(f, 10)
            self.dw, self.dh = bes16(f, 16), bes16(f, 18)
            if device in (b"vq6 ", b"vq9 "):
                self.w, self.h, self.dw, self.dh = self.h, self.w, self.dh, self.dw
            self.flen, self.rec_frames = be32(f, 52), be32(f, 56)
            self.shutter_max, self.pixel_bits = bes32(f, 64), f[60]
        elif series == "z8":
            f = play
            self.rate, self.w, self.h = be32(f, 448), bes16(f, 452), bes16(f, 454)
            self.dw, self.dh = bes16(f, 460), bes16(f, 462)
            self.flen, self.rec_frames = be32(f, 496), be32(f, 500)
            self.shutter_max, self.pixel_bits = 0, f[504]
        elif series in ("jo", "vd6"):
            f = fszp
            left, top, right, bottom = (bes16(f, o) for o in (116, 118, 120, 122))
            self.w, self.h = (right - left) * 4, bottom - top
            self.dw = self.w
            self.dh = 384 if series == "vd6" else max(2 * self.h - 2, 0)
            self.flen, self.rate = self.w * self.h, bes16(f, 54) & 0xFFFFFFFF
            self.table = f
        else:
            self.w, self.h, self.flen = raw
            self.dw, self.dh, self.rate, self.shutter_max = self.w, self.h, 2000, 0


def packed(w, h):
    return i32((w * 65536 + h) & 0xFFFFFFFF)


def members_lines(s, gen, play, ply0, fsz, version, length, stamps, accuracy=0, etim=None):
    """The expected `qxconv props` lines (class 1 for every series but Z8)."""
    vq = s in ("vq", "vq1")
    jo = s in ("jo", "vd6")
    qx = s == "qx"
    t3 = s == "t3"
    dev = gen.device()

    def code(table, c, other=""):
        return table[c] if 0 <= c < len(table) else other

    def ae_gate(): return gen.is_ae() or vq

    def ae_mode():
        if not ae_gate():
            return ""
        return code(["OFF", "ON"], 0 if play.CheckModeFlags() else (1 if play.GetAEMode() else 0))

    def rec_method():
        c = play.GetRecMethod()
        if t3:
            return "NORMAL" if c == 0 else ""
        if qx:
            return code(["NORMAL", "EVENT", "BURST", "MULTI(A)", "MULTI(C)"], c)
        if vq:
            return code(["NORMAL", "NORMAL(A)", "NORMAL(L)", "EVENT", "EVENT(A)", "EVENT(L)", "BURST",
                         "BURST(A)", "BURST(L)", "MULTI(A)", "MULTI(C)", "MULTIS(A)", "MULTIS(L)"], c)
        return ""

    def timming():
        if qx:
            if not gen.is_exposure_timming():
                return ""
            if dev in (b"qxj8", b"qxj9"):
                return code(["STANDARD", "LEGACY"], play.GetExposureTimming())
            return code(["STANDARD", "LEGACY2"], play.GetExposureTimming2())
        if vq:
            return code(["VQ NATIVE", "J7 Compatible", "J8 Compatible"], play.ExposureTimmingCode())
        return ""

    def est():
        m = -1
        if gen.is_est() and play.IsESTModeValid():
            m = 1 if play.GetESTMode() else 0
        return play.GetESTModeVq() if vq else m

    def shutter():
        if jo:
            c = play.GetShutterCode()
            if c == -2:
                idx = dict(play.extra()).get("GetShutterIndex", -1)
                if s == "vd6":
                    return idx if idx > fsz.rate else 0
                if idx < 0 or 188 + 4 * idx + 4 > len(fsz.table):
                    return 0
                return bes32(fsz.table, 188 + 4 * idx)
            return c
        return play.GetShutterSpeed()

    def recorded():
        b = 0
        if play.IsMultiBlock():
            b = -1 if play.IsTriggerMode4() else 0
        if b == -1:
            blocks = [i for i in range(play.GetNumPlayBlocks())
                      if not (hasattr(play, "empty") and play.empty(i))]
            return (min(play.GetPlayBegin(i) for i in blocks), max(play.GetPlayEnd(i) for i in blocks))
        first, last = play.GetPlayBegin(b), play.GetPlayEnd(b)
        if vq and last < first:
            return 0, -1
        return first, last

    def ii(v): return v if play.IsIISupported() else -1

    def vtext(v): return "" if v == -1 else "%d" % v

    def comment():
        at = {"qx": 1296, "t3": 1296, "vq": 1268, "vq1": 1268, "z8": 188, "jo": 264, "vd6": 264}.get(s)
        return "" if at is None else escape(play.r[at:at + 256].ljust(256, b"\0"))

    def camera_time_type():
        f = gen.version()
        return vq and ((dev == b"vq4 " and f > 0x10100) or (dev == b"vq2 " and f > 0x11703)
                       or (dev == b"vq6 " and f > 0x5A01))

    begin, end = recorded()
    trig = (i32(play.GetRecordStart(0) - ply0.GetRecordStart(0)) if ply0 else 0)
    colour = play.GetColorType()
    ver = gen.version()
    drp = gen.drp_id()
    values = {
        "DrpId": ("" if drp & 0xFF == 0 else escape(bytes([drp & 0xFF]))) if jo else "%d" % drp,
        "DrpType": escape(dev),
        "DrpFirmwareSN": "%04d" % gen.firmware_sn(),
        "DrpVersion": ("%x.%02x" if jo else "%d.%02d") % (ver // 65536, (ver >> 8) & 255),
        "MemorySize": "%d" % i32(gen.memory()),
        "VSFFVersion": "%d" % i32(version),
        "VSFFLength": "%d" % length,
        "MediaType": code(["NON", "HD", "SCSI", "RAM", "RMD", "CF", "NET", "USB"], gen.media(), "Unknown"),
        "RecordedBegin": begin, "RecordedEnd": end,
        "SceneNumber": play.GetSceneNumber(), "Comment": comment(),
        "TriggerSelect": play.GetTriggerSelect(), "TriggerValue": i32(play.GetTriggerValue()),
        "FrameRate": i32(fsz.rate), "FramePixcels": packed(fsz.w, fsz.h),
        "DispPixcels": packed(fsz.dw, fsz.dh), "FrameLength": i32(fsz.flen),
        "NumFrames": sum(play.GetBlockEnd(i) - play.GetBlockBegin(i) + 1
                         for i in range(play.GetNumPlayBlocks())),
        "ShutterSpeed": shutter(), "SensorTemp": play.GetSensorTemp(), "CameraSN": play.GetCameraSN(),
        "ShutterValueNumerator": play.GetShutterNumerator(),
        "ShutterValueNumMax": fsz.shutter_max,
        "ShutterValueDenominator": i32(play.GetShutterDenominator()),
        "SensorType": code(["", "BW", "RGB1", "RGB2", "RGB3", "RGB4"], colour),
        "ESTMode": est(), "NumBlocks": play.GetNumBlocks(), "FrameTime": 0,
        "IISupport": play.IsIISupported(), "IIGate": vtext(play.GetIIGate()),
        "IIExposure": ii(play.GetIIExposure()), "IIExposureInterval": vtext(play.GetIIExposureInterval()),
        "IIExposureCount": ii(i16(play.GetIIExposureCount())), "IIGain": ii(play.GetIIGain()),
        "IIProtect": ii(play.GetIIProtect()), "IIAutoShutDown": ii(play.GetIIAutoShutDown()),
        "IIWarningLevel": ii(i16(play.GetIIWarningLevel())), "IIProtectLevel": ii(i16(play.GetIIProtectLevel())),
        "IITimeoutProtect": ii(i16(play.GetIITimeoutProtect())),
        "TriggerFrame": trig, "VsffStatus": 1 if ply0 is not None and not jo else 0,
        "RecMethod": rec_method(),
        "AutoExposure": "unset" if jo else (play.GetAutoExposure() if gen.has_ext() else -1),
        "RecSegmentMode": -1, "ExpPulseOut": -1, "RecNumFrames": i32(fsz.rec_frames),
        "ExposureTimming": timming(), "AEMode": ae_mode(),
        "AERate": i32(play.GetAERateHigh() * 65536 + (play.GetAERateLow() & 0xFFFF)) if gen.is_ae() else 0,
        "AELevel": code(["LOW", "NORMAL", "HIGH"], play.GetAELevel(), "Undefined AELevel") if ae_gate() else "",
        "AEMarea": code(["FULL", "CENTER", "UPPER", "LOWER", "LEFT", "RIGHT", "CUSTOM"], play.GetAEMarea(),
                        "Undefined AEMarea") if ae_gate() else "",
        "DresMode": code(["OFF", "LOW", "MID", "HIGH"], 0 if play.CheckModeFlags() else play.GetDresMode()),
        "PixelBitLength": fsz.pixel_bits,
        "SyncMode": code(["EXTERNAL", "INTERNAL"], gen.vq_byte(346)),
        "VideoOutType": code(["NTSC", "PAL", "VGA", "NONE"], gen.video_out()),
        "ExpPolar": code(["POSITIVE", "NEGATIVE"], gen.vq_byte(339)),
        "IRIGSyncOnOff": code(["OFF", "ON"], gen.vq_byte(347)),
        "BBSel": code(["OFF", "ON"], play.GetBBSel()), "Space1": "unset",
        "ESTModeJ1EST1Polar": code(["POSITIVE", "NEGATIVE"], play.GetESTModeJ1EST1Polar()) if vq else "",
        "ESTModeJ3EST2Polar": code(["POSITIVE", "NEGATIVE"], play.GetESTModeJ3EST2Polar()) if vq else "",
        "BBValid": code(["NONE", "VALID"], gen.vq_byte(344)) if vq else "",
        "ExpPhase": play.GetExpPhase(),
        "FTimeMode": code(["TRIGGER", "EXPOSURE"], gen.vq_byte(337)) if vq else "",
        "TriggerFilter": gen.filters()[0], "Flags_TimeStamp": stamps, "ESTFilter": gen.filters()[1],
        "QxTimeAccuracy": 1 if s == "z8" else accuracy,
        "ImageTrigMode": ("OFF" if ae_mode() == "ON" else "ON" if play.GetImageTrigMode() else "OFF") if vq else "",
        "ImageTrigLevel": code(["", "LOW", "MID", "HIGH"], play.GetImageTrigLevel(), "Undefined level")
        if vq and play.GetImageTrigLevel() >= 1 else ("Undefined level" if vq else ""),
        "LiveRotate": play.GetLiveRotate(), "LiveFlip": play.GetLiveFlip(),
        "DrpMACAddress": gen.mac(),
    }
    lines = []
    for _, name in PROPS:
        if name in FORMATTED:
            lines.append(name + "=*")
        else:
            lines.append("%s=%s" % (name, values[name]))
    if etim is not None and gen.is_ae():
        lines.append("NumAECRecords=%d S_OK" % len(etim))
        for i, (n, d, f, l) in enumerate(etim):
            lines.append("GetAERecord.%d=%d,%d,%d,%d S_OK" % (i, i32(f + trig), i32(l + trig), i32(n), i32(d)))
        lines.append("GetAERecord.%d=0,-1,-1,-1 S_FALSE" % len(etim))
        if not etim:
            pass
    else:
        lines.append("NumAECRecords=-1 S_FALSE")
        lines.append("GetAERecord.0=0,-1,-1,-1 S_FALSE")
    return lines


def stamps_of(a, play):
    """The file's time-stamp flag as the reader computes it (0 without stamps)."""
    s, device = a.series, a.device
    if not (a.version >= 0x00010001 and a.word36 & 1):
        return 0
    bits = a.pixel_bits if s in ("vq", "vq1", "z8") else 0
    head2 = isinstance(play, VqPlay) and play.GetHeadKind() == 2
    area = bits * (256 if head2 else 64) // 8
    size = area // 4 if head2 else area
    slot = (a.word40 >> 4) & 3
    ok = not (device == b"vq2 " and s in ("vq", "vq1") and play.GetCameraSN() == 0)
    ok = ok and size >= 24 and area <= vsffgen.frame_length(a) and (head2 or slot == 0)
    return a.version & 0xFF if ok else 0


def members_vsff(a, rec, ply0rec, cls, data):
    s = a.series
    device = a.device
    payload = {tag: data[off:off + ln] for _, tag, off, ln in sections(data)}
    play = cls(rec, device if s in ("t3", "z8", "vq", "vq1") else b"")
    ply0 = None
    if s == "z8" or (a.ply0 and s not in ("jo", "vd6")):
        ply0 = cls(ply0rec, device if s in ("t3", "z8") else b"")
    gen = Gen(s, payload[b"GENP"])
    fsz = Fsz(s, gen.device(), payload.get(b"FSZP", b""), rec)
    return members_lines(s, gen, play, ply0, fsz, a.version, len(data), stamps_of(a, play),
                         etim=etim_records(data))


def members_raw(path):
    with open(path, "rb") as f:
        data = f.read()
    w, h = be32(data, 36) & 0xFFFF, be32(data, 40)
    play = RawPlay(be32(data, 28), be32(data, 28) + be32(data, 32) - 1, data[49])
    return members_lines("raw", Gen("raw", b"", data[20:24]), play, None, Fsz("raw", b"", raw=(w, h, be32(data, 44))),
                         0x10000, len(data), 0)


def compare(expected_path, lines):
    """Reports every props line that differs from the expected file; 1 when any does."""
    with open(expected_path) as f:
        expected = f.read().splitlines()
    got = [l.rstrip("\n") for l in lines]
    bad = 0
    for i in range(max(len(expected), len(got))):
        e = expected[i] if i < len(expected) else "<none>"
        g = got[i] if i < len(got) else "<none>"
        if e == g:
            continue
        if e.endswith("=*") and g.split("=", 1)[0] == e[:-2]:
            continue
        print("line %d: expected %s, got %s" % (i + 1, e, g))
        bad += 1
    return 1 if bad else 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--list", action="store_true", help="print the case names")
    ap.add_argument("--members", action="store_true",
                    help="also write FILE.members.expected, the lines of `qxconv props`")
    ap.add_argument("--compare", metavar="EXPECTED",
                    help="compare `qxconv props` lines on standard input with EXPECTED")
    ap.add_argument("case", nargs="?", choices=sorted(CASES) + sorted(EDIT_CASES))
    ap.add_argument("output", nargs="?")
    ints = lambda n: lambda t: [int(v, 0) for v in t.split(",")] if len(t.split(",")) == n else ap.error("bad list " + t)
    ap.add_argument("--move", type=ints(2), metavar="BLOCK,SHIFT",
                    help="expect the lines after the block's trigger moves by SHIFT; the PLAY "
                         "payload expected in the file goes to OUTPUT.play")
    ap.add_argument("--copy", type=ints(4), metavar="BB,FB,BE,FE",
                    help="expect the lines of a copy of that range of OUTPUT")
    a = ap.parse_args(argv)
    if a.list:
        print("\n".join(sorted(CASES)))
        return 0
    if a.compare:
        return compare(a.compare, sys.stdin.readlines())
    if not a.case or not a.output:
        ap.error("a case and an output path are required")
    members = None
    if a.case == "raw":
        lines = write_raw(a.output)
        members = members_raw(a.output)
    elif a.move or a.copy:
        g, rec, ply0, flen, cls, data = write_vsff(a.case, a.output)
        device = g.device
        if a.move:
            block, shift = a.move
            if ply0 is rec and not (g.ply0 or g.series == "z8"):
                ap.error("a move needs PLY0 (--ply0)")
            unit = g.rate_unit if g.series in ("qx", "t3") else 0
            rate = g.vq_rate if g.series in ("vq", "vq1") else 1000
            moved = move_trigger(g.series, rec, ply0, block, shift, unit, rate)
            with open(a.output + ".play", "wb") as f:
                f.write(moved)
            lines = expect_vsff(a.case, g, moved, ply0, flen, cls, data)
        else:
            bb, fb, be, lf = a.copy
            # The copy keeps the source's PLAY as PLY0 unless the source has its
            # own PLY0, which then wins; FSZ0 likewise.
            saved = ply0 if g.ply0 else rec
            cut = cut_play(cls, g.series, rec, device, bb, fb, be, lf)
            extra = [(b"PLY0", len(rec))]
            extra += [(b"FSZ0", ln) for _, t, _, ln in sections(data) if t == b"FSZP"]
            g.ply0 = True
            lines = expect_vsff(a.case, g, cut, saved, flen, cls, data,
                                copy_frame_offset(data, extra))
    else:
        written = write_vsff(a.case, a.output)
        lines = expect_vsff(a.case, *written)
        ga, rec, ply0rec, _, cls, data = written
        members = members_vsff(ga, rec, ply0rec, cls, data)
    if a.members:
        if members is None:
            ap.error("--members does not go with --move or --copy")
        with open(a.output + ".members.expected", "w") as f:
            f.write("\n".join(members) + "\n")
    with open(a.output + ".expected", "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
