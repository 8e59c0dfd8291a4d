// recinfo --times: the time texts and per-frame times of a recording.
#pragma once

class QxIVSFF;
class vemRowFile;

void PrintTimes(QxIVSFF& r, bool exposure);
void PrintTimes(vemRowFile& r, bool exposure);
