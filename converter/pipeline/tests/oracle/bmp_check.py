# usage: bmp_check.py pixel FILE X Y          -> prints R G B of getpixel((X, Y))
#        bmp_check.py rot FILE0 FILE90 FILE180 FILE270 -> "ok" when each equals rot90
import sys
import numpy as np
from PIL import Image

if sys.argv[1] == "pixel":
    im = Image.open(sys.argv[2]).convert("RGB")
    print(*im.getpixel((int(sys.argv[3]), int(sys.argv[4]))))
else:
    base = np.asarray(Image.open(sys.argv[2]).convert("RGB"))
    for path, k in zip(sys.argv[3:6], (-1, 2, 1)):
        got = np.asarray(Image.open(path).convert("RGB"))
        if got.shape != np.rot90(base, k).shape or not np.array_equal(got, np.rot90(base, k)):
            print("differs", path, k)
            sys.exit(1)
    print("ok")
