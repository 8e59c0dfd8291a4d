# Vertical and horizontal 5-tap filters by scipy, each divided with
# truncation toward zero, then added. usage: enhance.py W H div in.bin out.bin k0..k4
import sys
import numpy as np
from scipy import ndimage

W, H, div = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
k = np.array([int(v) for v in sys.argv[6:11]])
img = np.fromfile(sys.argv[4], dtype="<u2").reshape(H, W).astype(np.int64)
v = ndimage.correlate1d(img, k, axis=0, mode="constant")
h = ndimage.correlate1d(img, k, axis=1, mode="constant")
out = np.trunc(v / div).astype(np.int64) + np.trunc(h / div).astype(np.int64)
(out & 0xFFFF).astype("<u2").tofile(sys.argv[5])
