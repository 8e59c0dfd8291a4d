// A stand-in for the AVI-overlay library: aboutme counts its calls in the
// integer the test passes as the application.
extern "C" __attribute__((visibility("default"))) void aboutme(void* application) {
  ++*static_cast<int*>(application);
}
