// The shared library is krd_core whole; this file only gives the target a source.
