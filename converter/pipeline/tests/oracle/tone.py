# Tone tables in extended precision with single-precision roundings.
# Reads lines "cls gtype ktype dmode" (cls 0 = Qx curve, 1 = Jo curve) and
# prints each table as one line of numbers.
import sys
import numpy as np

LD = np.longdouble
F = np.float32
BIAS = LD("0.555")


def trunc(v):
    return int(np.trunc(v))


def table(cls, gtype, ktype, dmode):
    if cls == 0:
        coef = {2: F(0.85), 3: F(0.7)}.get(gtype, F(1.0))
        out_max = 940
        knee = F(0.164) if ktype == 2 else F(1.0)
    else:
        coef = {2: F(0.7), 3: F(0.45)}.get(gtype, F(1.0))
        out_max = 832
        knee = {1: F(1.5), 2: F(0.95), 3: F(0.375)}.get(ktype, F(1.0))
    in_min, in_max, out_min = 16, 511, 64
    k_in_max, k_out_max = 2047, 1023
    g = LD(coef)
    if dmode in (1, 2, 3):
        B, K, S = {1: (512, 3, LD(80) / LD(1652)), 2: (409, 6, LD(80) / LD(3652)),
                   3: (372, 12, LD(80) / LD(7647))}[dmode]
        t = [0] * 2048
        for i in range(1008):
            x = LD(i) / LD(345)
            if i < 345:
                if gtype == 2:
                    v = LD(162) * LD(2) * x + LD(12) if i < 24 else \
                        LD(162) * (LD("1.05") * np.power(x, LD("0.65")) - LD("0.05")) + LD(12)
                elif gtype == 3:
                    v = LD(162) * LD("4.5") * x + LD(12) if i < 10 else \
                        LD(162) * (LD("1.099") * np.power(x, LD("0.45")) - LD("0.099")) + LD(12)
                else:
                    v = LD(162) * x + LD(12)
            elif i < B:
                v = LD(i - 345) * S + LD(174)
            else:
                v = (LD(i - B) * LD(K) + LD(B - 345)) * S + LD(174)
            t[i] = trunc(LD(F(v)) * LD("4.06") + BIAS)
        for i in range(1008, 2048):
            t[i] = t[1007]
        return t
    t = [0] * (k_in_max + 1)
    c = in_max // 10
    D = LD(in_max - in_min)
    span = LD(out_max - out_min)
    for i in range(in_min):
        t[i] = out_min
    s = F(np.power(LD(c - in_min) / D, g) * span / LD(c - in_min))
    for i in range(in_min, c):
        t[i] = trunc(LD(F(LD(i - in_min) * LD(s) + LD(out_min))) + BIAS)
    for i in range(c, in_max):
        p = F(np.power(LD(i - in_min) / D, g))
        t[i] = trunc(LD(F(LD(p) * span + LD(out_min))) + BIAS)
    for i in range(in_max, k_in_max + 1):
        x = F(LD(i - in_max) * LD(knee) + LD(out_max) + BIAS)
        if x > F(k_out_max):
            x = F(k_out_max)
        t[i] = trunc(x)
    return t


for line in sys.stdin:
    parts = line.split()
    if len(parts) == 4:
        print(" ".join(str(v) for v in table(*(int(p) for p in parts))))
