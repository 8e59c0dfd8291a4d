# Independent decoder of packed 10-bit frames: standard and J8 layouts.
# usage: unpack.py std|j8 W H in.bin out.bin   (out: little-endian uint16)
import sys
import numpy as np

kind, W, H, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
b = np.fromfile(src, dtype=np.uint8).astype(np.uint32)
groups = b.reshape(-1, 5, 8)  # group, slice, byte column
run = np.zeros((groups.shape[0], 8), dtype=np.uint64)
for s in range(5):
    run = (run << np.uint64(8)) | groups[:, s, :].astype(np.uint64)
px = np.zeros((groups.shape[0], 32), dtype=np.uint16)
for j in range(4):
    px[:, 8 * j:8 * j + 8] = ((run >> np.uint64(30 - 10 * j)) & np.uint64(0x3FF)).astype(np.uint16)
if kind == "std":
    out = px.reshape(H, W)
else:
    out = np.zeros((H, W), dtype=np.uint16)
    c = H // 8
    n = W * H // 32
    for g in range(px.shape[0]):
        i, t = divmod(g, 16)
        q, f = divmod(t, 4)
        for m in range(16):
            j = 16 * i + m
            k, r = divmod(j, c)
            row = H // 2 - 4 * r - 4 + f if q < 2 else H // 2 + 4 * r + f
            col = W // 2 - 2 * k - 2 if q in (0, 2) else W // 2 + 2 * k
            out[row, col] = px[g, m]
            out[row, col + 1] = px[g, 16 + m]
out.astype("<u2").tofile(dst)
