// recinfo --times: the time texts and per-frame times of a recording.
#pragma once

class QxIVSFF;
class vemRowFile;
class MagazineRecording;

void PrintTimes(QxIVSFF& r, bool exposure);
void PrintTimes(vemRowFile& r, bool exposure);
void PrintTimes(MagazineRecording& r, bool exposure);
