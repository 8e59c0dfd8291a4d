#include "magazine/MagazineVolume.h"

// No volume layer of the system yet: every path is on a volume of unknown
// type, so the medium is neither held nor dismounted.
MagazineVolumeEnv MagazineVolumeLive() { return {}; }
