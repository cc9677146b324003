// Problems outside the game that the player must hear of, because the game
// itself cannot show them (a save of the archive that failed, a bitmap the
// loader refused, level files the list skips). Each is said once on
// standard error; those that still hold are kept for the window's title.
#ifndef QBX_HOST_NOTICE_H
#define QBX_HOST_NOTICE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Says message once for key: a later call with the same key and the same
// message is quiet; a new message for a key replaces the old one and is
// said. The key also marks the notice as holding until ResolveNotice.
void Notify(const std::string& key, const std::string& message);
// The problem named by key no longer holds (the save went through).
void ResolveNotice(const std::string& key);
// The messages of the notices that hold, oldest first.
std::vector<std::string> ActiveNotices();
// Changes whenever the notices that hold change, so a window knows when to
// retitle itself.
uint64_t NoticeGeneration();
// Where messages go (standard error by default, one line each with a
// "quibrox: " prefix); tests catch them here. An empty sink restores it.
void SetNoticeSink(std::function<void(const std::string& line)> sink);
// Forgets every notice, as at the start of a run.
void ClearNotices();

// text with each control byte (below 0x20, and 0x7F) written as \xNN: a
// name on the card may hold any byte, and a message that prints it raw can
// set the terminal's title or clear its screen. Notify escapes every
// message; the program's other messages that print a name use this.
std::string EscapeControls(const std::string& text);

}  // namespace host

#endif
