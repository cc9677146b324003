// Key scripts: the text form of a run's key events, read by --keys and
// written by --record.
//
//   # comment (also after an entry)
//   TICK press KEY
//   TICK release KEY
//   TICK event TYPE STATE ID
//
// KEY is menu, softright, up, left, right, down, softleft, power (any case)
// or a key identifier as a number. Ticks must not decrease; entries of one
// tick keep their order.
#ifndef QBX_HOST_KEYSCRIPT_H
#define QBX_HOST_KEYSCRIPT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ScriptEvent {
    uint32_t tick;
    uint16_t type;     // 2 = key event
    int32_t keyState;  // nonzero = down
    int32_t keyID;
    int line;  // 1-based line of the script; 0 for events not from a script
};

// Parses a whole script (any bytes; never reads past size). A byte-order
// mark at the start is skipped; lines end with LF, CR LF or CR. On success
// returns true with the events in order. On failure returns false, leaves
// *events unchanged and sets *error to "line N: what is wrong".
bool ParseKeyScript(const char* text, size_t size, std::vector<ScriptEvent>* events,
                    std::string* error);

// The most bytes a script may hold: a script is read whole, and a longer
// one (hours of play) is more likely a wrong file (--keys /dev/zero).
constexpr size_t kMaxKeyScriptBytes = size_t{16} << 20;

enum KeyScriptResult {
    kKeyScriptRead,        // events set
    kKeyScriptUnreadable,  // the file cannot be opened or read
    kKeyScriptInvalid      // not a key script: a bad line, or too large
};

// Reads and parses a script file; "-" reads standard input. Errors name the
// file as well.
KeyScriptResult LoadKeyScript(const std::string& path, std::vector<ScriptEvent>* events,
                              std::string* error);
// The same, true only for kKeyScriptRead.
bool ReadKeyScript(const std::string& path, std::vector<ScriptEvent>* events, std::string* error);

// The key identifier of a key name, or -1.
int KeyIdFromName(const std::string& name);
// The name of a key identifier, or null when it has none.
const char* KeyName(int keyID);

// One script line (without newline) that parses back to the same event.
std::string FormatScriptEvent(const ScriptEvent& event);

}  // namespace host

#endif
