// Text dump of the section objects of a VSFF file: for every section that
// has a class, its tag, its class and every getter as "Name<TAB>value".
// Used by vsffdump and by the fuzz targets (which call every getter).
#pragma once

#include <ostream>

#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "vsff/IVSFF.h"

// Reads the sections the series needs (with the file's CRC-check setting) and
// dumps their objects. Throws what IVSFF::ReadSection throws.
void DumpSectionObjects(IVSFF& file, std::ostream& out);

void DumpGen(const BaseGen& g, std::ostream& out);
void DumpFsz(const BaseFsz& f, std::ostream& out);
void DumpFpn(const BaseFpn& f, std::ostream& out);
void DumpDsp(const BaseDsp& d, std::ostream& out);
