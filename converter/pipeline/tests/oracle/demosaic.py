# Class-1 demosaic by scipy correlation with each phase's kernel, then >> 6.
# usage: demosaic.py W H phaseX phaseY in.bin out.bin (uint16 LE; out R, G, B planes)
import sys
import numpy as np
from scipy import ndimage

W, H, px, py = (int(v) for v in sys.argv[1:5])
img = np.fromfile(sys.argv[5], dtype="<u2").reshape(H, W).astype(np.int64)
red = np.array([[0, 0, 0], [0, 63, 0], [0, 0, 0]])
horiz = np.array([[0, 0, 0], [32, 0, 32], [0, 0, 0]])
vert = horiz.T
diag = np.array([[16, 0, 16], [0, 0, 0], [16, 0, 16]])
cross = np.array([[0, 16, 0], [16, 0, 16], [0, 16, 0]])
kernels = {  # colour -> phase -> kernel
    0: [red, horiz, vert, diag],
    1: [cross, red, red, cross],
    2: [diag, vert, horiz, red],
}
ys, xs = np.mgrid[0:H, 0:W]
phase = 2 * ((ys + py) % 2) + (xs + px) % 2
out = np.zeros((3, H, W), dtype=np.int64)
for c in range(3):
    for k in range(4):
        r = ndimage.correlate(img, kernels[c][k], mode="nearest")
        out[c][phase == k] = (r >> 6)[phase == k]
out.astype("<u2").tofile(sys.argv[6])
