/*
 * Keeps two lists of key and message pairs: what has already been printed and what still holds.
 * Notify escapes the text, prints it if that pair is new, then updates the holding list, which has
 * at most one entry per key. A counter moves with changes to that list, so a poller can compare
 * numbers instead of messages.
 */
#include "host/Notice.h"

#include <cstdio>
#include <utility>

namespace host {
namespace {

struct Held {
    std::string key;
    std::string message;
};

std::vector<Held> held;
// Said once: a notice resolved and raised again with the same words stays
// quiet, so a failing save retried at every solve is not a stream of lines.
std::vector<Held> said;
uint64_t generation = 0;
std::function<void(const std::string&)> sink;

void Say(const std::string& message) {
    if (sink) {
        sink(message);
    } else {
        std::fprintf(stderr, "quibrox: %s\n", message.c_str());
        std::fflush(stderr);
    }
}

}  // namespace

void Notify(const std::string& key, const std::string& raw) {
    const std::string message = EscapeControls(raw);
    bool alreadySaid = false;
    for (const Held& s : said)
        if (s.key == key && s.message == message) alreadySaid = true;
    if (!alreadySaid) {
        said.push_back({key, message});
        Say(message);
    }
    // Runs even when nothing was printed: after messages A, B, A under one key, the last A is
    // quiet yet replaces B here.
    for (Held& h : held) {
        if (h.key != key) continue;
        if (h.message != message) {
            // Replaced in place, so the notice keeps its position in the oldest-first order.
            h.message = message;
            ++generation;
        }
        return;
    }
    held.push_back({key, message});
    ++generation;
}

void ResolveNotice(const std::string& key) {
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i].key != key) continue;
        held.erase(held.begin() + static_cast<long>(i));
        ++generation;
        return;
    }
}

std::vector<std::string> ActiveNotices() {
    std::vector<std::string> out;
    for (const Held& h : held) out.push_back(h.message);
    return out;
}

uint64_t NoticeGeneration() { return generation; }

void SetNoticeSink(std::function<void(const std::string& line)> s) { sink = std::move(s); }

std::string EscapeControls(const std::string& text) {
    std::string out;
    // Unsigned, because where char is signed, UTF-8 bytes from 0x80 up would be negative and pass
    // the < 0x20 test.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            // Byte 27 becomes \x1B: four characters and a NUL, so 8 bytes suffice.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void ClearNotices() {
    held.clear();
    said.clear();
    // Advanced, not reset to zero, so a window holding an earlier number sees a change.
    ++generation;
}

}  // namespace host
