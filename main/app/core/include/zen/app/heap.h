#pragma once

namespace zen::app {

// Channel arrays, desktops and frames are large blocks that are loaded,
// dropped and loaded again. By default glibc returns blocks above its mmap
// threshold to the kernel on free and trims the top of the heap once a few
// megabytes are free there, so every reload page-faults freshly zeroed
// memory, which costs more than reading the file. The program keeps freed
// memory of up to 32 MB a block (and up to 256 MB at the heap's top) for the
// next load instead. Called once, first thing in main.
void KeepFreedMemoryForReuse();

}  // namespace zen::app
