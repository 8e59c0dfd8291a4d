// Notices a server module hands to its client beside a call that succeeded:
// what the user should know about the result (a correction that was turned
// off, a recording read as far as the file holds it). They are kept per
// thread, as calls into an apartment-threaded object arrive on the caller's
// thread, in the runtime's one copy shared by every module of the process.
#pragma once

#include <string>
#include <vector>

#include "zen/com/types.h"

namespace zen::com {

// Adds a notice for the calling thread; an identical pending one is not
// repeated.
ZEN_COM_API void PostNotice(const std::string& text);
// The calling thread's pending notices, oldest first; the list is emptied.
ZEN_COM_API std::vector<std::string> TakeNotices();
// Drops the calling thread's pending notices (before a call whose notices
// the caller wants on their own).
ZEN_COM_API void ClearNotices();

}  // namespace zen::com
