/*
 * Lists SANE devices, picks one by name and scans one image through the SANE C API. Listing and
 * scanning take the mutex and then open a session for the length of the call, so sessions do not
 * overlap between threads. A scan starts frame after frame on one handle and feeds the bytes to a
 * SaneFrameAssembler until it has the whole image. SANE failures come back as error text, with no
 * image.
 */
#include <sane/sane.h>

#include <mutex>

#include "zen/acquire/acquire.h"

namespace zen::acquire {

namespace {

// SANE is one library-wide session: calls are serialised and every use
// starts and ends it.
std::mutex g_sane;

// Declared after the lock in its users, so it is destroyed first and sane_exit runs with the mutex
// still held.
struct Session {
  SANE_Status status;
  Session() {
    SANE_Int version = 0;
    status = sane_init(&version, nullptr);
  }
  ~Session() {
    if (status == SANE_STATUS_GOOD) sane_exit();
  }
};

std::string Text(const char* s) { return s ? s : ""; }

}  // namespace

std::vector<Source> ListSources(std::string* error) {
  std::lock_guard<std::mutex> lock(g_sane);
  std::vector<Source> out;
  Session s;
  if (s.status != SANE_STATUS_GOOD) {
    if (error) *error = "SANE: " + Text(sane_strstatus(s.status));
    return out;
  }
  const SANE_Device** list = nullptr;
  const SANE_Status st = sane_get_devices(&list, SANE_TRUE);
  if (st != SANE_STATUS_GOOD || !list) {
    if (error) *error = "SANE: " + Text(sane_strstatus(st));
    return out;
  }
  // The list ends with a null pointer and belongs to SANE, so the strings are copied before the
  // session ends.
  for (int i = 0; list[i]; ++i)
    out.push_back({Text(list[i]->name), Text(list[i]->vendor), Text(list[i]->model), Text(list[i]->type)});
  return out;
}

std::string ChooseSource(const std::vector<Source>& sources, const std::string& remembered) {
  for (const Source& s : sources)
    if (!remembered.empty() && s.name == remembered) return s.name;
  return sources.empty() ? std::string() : sources.front().name;
}

AcquireResult AcquireImage(const std::string& device, const std::atomic<bool>& cancel) {
  std::lock_guard<std::mutex> lock(g_sane);
  AcquireResult r;
  Session s;
  if (s.status != SANE_STATUS_GOOD) {
    r.error = "SANE: " + Text(sane_strstatus(s.status));
    return r;
  }
  SANE_Handle h = nullptr;
  SANE_Status st = sane_open(device.c_str(), &h);
  if (st != SANE_STATUS_GOOD) {
    r.error = "Cannot open " + device + ": " + Text(sane_strstatus(st));
    return r;
  }
  SaneFrameAssembler frames;
  std::vector<uint8_t> buf(64 * 1024);
  bool cancelSent = false;
  // One turn per frame: a three-pass scan calls sane_start three times on the same handle. Errors
  // leave by break, not return, so that the handle is closed below before the session ends.
  while (!frames.complete()) {
    st = sane_start(h);
    if (st != SANE_STATUS_GOOD) {
      r.cancelled = st == SANE_STATUS_CANCELLED;
      r.error = r.cancelled ? "Cancelled" : "Cannot start the scan: " + Text(sane_strstatus(st));
      break;
    }
    SANE_Parameters p{};
    // Asked after sane_start, because before it SANE gives only an estimate.
    st = sane_get_parameters(h, &p);
    if (st != SANE_STATUS_GOOD) {
      r.error = "No scan parameters: " + Text(sane_strstatus(st));
      break;
    }
    FrameParams fp;
    switch (p.format) {
      case SANE_FRAME_GRAY: fp.format = FrameParams::Gray; break;
      case SANE_FRAME_RGB: fp.format = FrameParams::Rgb; break;
      case SANE_FRAME_RED: fp.format = FrameParams::Red; break;
      case SANE_FRAME_GREEN: fp.format = FrameParams::Green; break;
      case SANE_FRAME_BLUE: fp.format = FrameParams::Blue; break;
      default: r.error = "Unsupported frame format"; break;
    }
    // The break in the default case leaves only the switch; this one leaves the loop.
    if (!r.error.empty()) break;
    fp.lastFrame = p.last_frame != 0;
    fp.bytesPerLine = p.bytes_per_line;
    fp.pixelsPerLine = p.pixels_per_line;
    fp.lines = p.lines;
    fp.depth = p.depth;
    if (!frames.Begin(fp, &r.error)) break;
    for (;;) {
      // The flag is looked at before each read, so a read that blocks delays the cancel. It is
      // sent once, and reading goes on until the backend reports an end.
      if (cancel && !cancelSent) {
        sane_cancel(h);
        cancelSent = true;
      }
      SANE_Int got = 0;
      st = sane_read(h, buf.data(), static_cast<SANE_Int>(buf.size()), &got);
      if (st == SANE_STATUS_EOF) break;
      if (st != SANE_STATUS_GOOD) break;
      if (got < 0 || static_cast<size_t>(got) > buf.size()) {
        st = SANE_STATUS_IO_ERROR;
        break;
      }
      // A read of zero bytes is no error: Add accepts it and the loop reads again.
      if (!frames.Add(buf.data(), static_cast<size_t>(got), &r.error)) break;
    }
    if (!r.error.empty()) break;
    // Once a cancel was sent the scan counts as cancelled, even if the last read reported the
    // normal end of the frame.
    if (st == SANE_STATUS_CANCELLED || cancelSent) {
      r.cancelled = true;
      r.error = "Cancelled";
      break;
    }
    if (st != SANE_STATUS_EOF) {
      r.error = "Scan failed: " + Text(sane_strstatus(st));
      break;
    }
    if (!frames.End(&r.error)) break;
  }
  sane_cancel(h);  // ends the scan in every case, as SANE asks
  sane_close(h);
  if (r.error.empty()) r.image = frames.Image();
  return r;
}

}  // namespace zen::acquire
