// The key-script reader is also a fuzz target: it must accept any bytes and
// answer with events or a message naming the line, never crash.
#include "host/KeyScript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/CameraServices.h"

namespace host {

namespace {

// Turns key-script text into a vector of ScriptEvent, and single events back into text.
// LoadKeyScript reads the whole source into memory and hands it to ParseKeyScript, which cuts it
// into lines, splits those into fields and decodes them with ParseNumber and KeyIdFromName.
// Parsing stops at the first bad line, and the caller's vector is replaced only once the whole
// text has passed. Errors grow from the inside out: LineError adds the line number, then
// LoadKeyScript puts the source's name in front. FormatScriptEvent goes the other way, using
// KeyName.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A printable form of a field for messages, cut short so that a huge or
// binary line gives a readable message.
std::string Quote(const std::string& field) {
    std::string out = "'";
    for (size_t i = 0; i < field.size() && i < 32; ++i) {
        // Through unsigned char, byte 0xFF prints as \xff; a negative char would be widened to int
        // and print eight digits, too many for hex.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (field.size() > 32) out += "...";
    return out + "'";
}

// Decimal, optional sign when allowed, within [min, max].
bool ParseNumber(const std::string& field, bool allowSign, int64_t min, int64_t max,
                 int64_t* value) {
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < field.size() && (field[i] == '-' || field[i] == '+')) {
        negative = field[i] == '-';
        ++i;
    }
    // Rejects an empty field and a sign with no digits after it.
    if (i == field.size()) return false;
    int64_t v = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        v = v * 10 + (field[i] - '0');
        // Checked after each digit, so v is at most 2^40 before the next multiplication and the
        // int64_t cannot overflow however long the field is. Leading zeros are harmless, as they
        // leave v at 0.
        if (v > (int64_t{1} << 40)) return false;  // far out of every range; stop growing
    }
    // The sign goes on before the range check, so -2147483648 passes for INT32_MIN although its
    // magnitude is above INT32_MAX.
    if (negative) v = -v;
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

// Only the given name is lowered, so the names in kCamKeyNames must be lower case to be found.
// Sizes are compared first, so a prefix such as "soft" does not match "softleft".
int KeyIdFromName(const std::string& name) {
    for (const CamKeyName& k : kCamKeyNames) {
        if (name.size() != std::strlen(k.name)) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == k.name[i];
        }
        if (same) return k.keyID;
    }
    return -1;
}

const char* KeyName(int keyID) {
    for (const CamKeyName& k : kCamKeyNames)
        if (k.keyID == keyID) return k.name;
    return nullptr;
}

bool ParseKeyScript(const char* text, size_t size, std::vector<ScriptEvent>* events,
                    std::string* error) {
    // Events collect here and reach the caller by the swap at the end, so each early return leaves
    // *events as it was.
    std::vector<ScriptEvent> parsed;
    uint32_t lastTick = 0;
    int lastTickLine = 0;
    int line = 0;
    size_t pos = 0;
    // Editors on some systems start a text with a byte-order mark.
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    while (pos < size) {
        // Counted before anything can skip the line, so blank and comment lines keep the numbers
        // in messages in step with an editor's.
        ++line;
        size_t end = pos;
        while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
        // Fields up to a '#'.
        std::vector<std::string> fields;
        size_t i = pos;
        // A '#' ends a field even without a space before it: "5 press up#go" gives the three
        // fields 5, press and up.
        while (i < end && text[i] != '#') {
            if (IsSpace(text[i])) {
                ++i;
                continue;
            }
            size_t start = i;
            while (i < end && !IsSpace(text[i]) && text[i] != '#') ++i;
            // No valid entry has more than five fields, so later ones need no text. They still add
            // an empty element, which keeps the "found N fields" messages right without copying a
            // huge line.
            if (fields.size() < 8)
                fields.emplace_back(text + start, i - start);
            else
                fields.emplace_back();  // only the count matters past this
        }
        // CR LF is one line end; a lone CR is one too.
        pos = end;
        // For "a\r\n" at offset 0, end is 1 and pos steps to 2 over the CR, then to 3 over the LF.
        // Taking the LF as a line of its own would count two lines for each CR LF.
        if (pos < size && text[pos] == '\r') ++pos;
        if (pos < size && text[pos] == '\n' && (pos == end || text[end] == '\r')) ++pos;
        if (fields.empty()) continue;

        int64_t tick = 0;
        if (!ParseNumber(fields[0], false, 0, UINT32_MAX, &tick)) {
            *error = LineError(
                line, "tick " + Quote(fields[0]) + " is not a number from 0 to 4294967295");
            return false;
        }
        // Equal ticks pass, so several events can share one: 10, 10, 12 is accepted, while 10, 9
        // fails and names both lines.
        if (!parsed.empty() && static_cast<uint32_t>(tick) < lastTick) {
            *error =
                LineError(line, "tick " + std::to_string(tick) + " is before tick " +
                                    std::to_string(lastTick) + " of line " +
                                    std::to_string(lastTickLine) + " (ticks must not decrease)");
            return false;
        }
        if (fields.size() < 2) {
            *error = LineError(line,
                               "expected 'press KEY', 'release KEY' or "
                               "'event TYPE STATE ID' after the tick");
            return false;
        }
        // Type 2 is preset for press and release, which then fill in just the state and the key;
        // the event form overwrites all three.
        ScriptEvent ev{static_cast<uint32_t>(tick), 2, 0, 0, line};
        const std::string& verb = fields[1];
        if (verb == "press" || verb == "release") {
            if (fields.size() != 3) {
                *error = LineError(line, "'" + verb + "' takes one key, found " +
                                             std::to_string(fields.size() - 2) + " fields");
                return false;
            }
            int id = KeyIdFromName(fields[2]);
            int64_t number = 0;
            if (id < 0) {
                // Names are tried first, then numbers. Failure is judged by ParseNumber and not by
                // the sign of the identifier, so "press -1" is valid and gives keyID -1.
                if (!ParseNumber(fields[2], true, INT32_MIN, INT32_MAX, &number)) {
                    *error = LineError(line, "unknown key " + Quote(fields[2]) +
                                                 " (menu, softright, up, left, right, down, "
                                                 "softleft, power or a number)");
                    return false;
                }
                id = static_cast<int>(number);
            }
            ev.keyState = verb == "press" ? 1 : 0;
            ev.keyID = id;
        } else if (verb == "event") {
            if (fields.size() != 5) {
                *error = LineError(line, "'event' takes TYPE STATE ID, found " +
                                             std::to_string(fields.size() - 2) + " fields");
                return false;
            }
            int64_t type = 0;
            int64_t state = 0;
            int64_t id = 0;
            // No sign is allowed for the type, so even "+2" is refused; state and identifier below
            // accept one.
            if (!ParseNumber(fields[2], false, 0, UINT16_MAX, &type)) {
                *error = LineError(
                    line, "event type " + Quote(fields[2]) + " is not a number from 0 to 65535");
                return false;
            }
            if (!ParseNumber(fields[3], true, INT32_MIN, INT32_MAX, &state)) {
                *error =
                    LineError(line, "event state " + Quote(fields[3]) + " is not a 32-bit number");
                return false;
            }
            if (!ParseNumber(fields[4], true, INT32_MIN, INT32_MAX, &id)) {
                *error = LineError(
                    line, "event key identifier " + Quote(fields[4]) + " is not a 32-bit number");
                return false;
            }
            ev.type = static_cast<uint16_t>(type);
            ev.keyState = static_cast<int32_t>(state);
            ev.keyID = static_cast<int32_t>(id);
        } else {
            *error =
                LineError(line, "unknown action " + Quote(verb) + " (press, release or event)");
            return false;
        }
        lastTick = ev.tick;
        lastTickLine = line;
        parsed.push_back(ev);
    }
    // Replaces what the caller's vector held rather than adding to it; the old events go away with
    // parsed. An empty or comment-only script therefore succeeds with no events.
    events->swap(parsed);
    return true;
}

KeyScriptResult LoadKeyScript(const std::string& path, std::vector<ScriptEvent>* events,
                              std::string* error) {
    const bool useStdin = path == "-";
    FILE* f = useStdin ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = useStdin ? std::string("standard input") : path;
    if (f == nullptr) {
        *error = name + ": " + std::strerror(errno);
        return kKeyScriptUnreadable;
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    // One byte past the limit tells a script of exactly the limit from a
    // longer one.
    while (text.size() <= kMaxKeyScriptBytes && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, got);
    // fread returns 0 both at the end of the input and on an error, so ferror has to tell them
    // apart.
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may itself change errno.
    const int readError = errno;
    if (!useStdin) std::fclose(f);
    if (failed) {
        *error = name + ": " + std::strerror(readError);
        return kKeyScriptUnreadable;
    }
    // The read loop stops after the first block that passes the limit, so text is at most one
    // buffer over it and an endless source still ends here. Exactly 16 MiB is accepted.
    if (text.size() > kMaxKeyScriptBytes) {
        *error = name + ": larger than " + std::to_string(kMaxKeyScriptBytes >> 20) +
                 " MiB, more than a key script may hold";
        return kKeyScriptInvalid;
    }
    std::string what;
    if (!ParseKeyScript(text.data(), text.size(), events, &what)) {
        *error = name + ": " + what;
        return kKeyScriptInvalid;
    }
    return kKeyScriptRead;
}

bool ReadKeyScript(const std::string& path, std::vector<ScriptEvent>* events, std::string* error) {
    return LoadKeyScript(path, events, error) == kKeyScriptRead;
}

std::string FormatScriptEvent(const ScriptEvent& event) {
    std::string out = std::to_string(event.tick);
    // The short form fits only states 0 and 1, since press parses back as 1. A key event with
    // state 5 is written as "event 2 5 ID", or the 5 would be lost.
    if (event.type == 2 && (event.keyState == 0 || event.keyState == 1)) {
        out += event.keyState ? " press " : " release ";
        const char* name = KeyName(event.keyID);
        // A key without a name is written as a number, possibly negative, which the parser accepts
        // in the same place.
        out += name != nullptr ? std::string(name) : std::to_string(event.keyID);
    } else {
        out += " event " + std::to_string(event.type) + " " + std::to_string(event.keyState) + " " +
               std::to_string(event.keyID);
    }
    return out;
}

}  // namespace host
