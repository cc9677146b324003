// Modal full-screen requesters answered with the soft keys.
#ifndef QBX_GRAPHICS_REQUESTER_H
#define QBX_GRAPHICS_REQUESTER_H

#include <cstddef>
#include <cstdint>

#include "graphics/Window.h"

enum { kRequesterLeft = 1, kRequesterRight = 3 };

// colour is 0x00RRGGBB; lines is a null-terminated array (or null); either
// label may be null. Returns 1 (left label) or 3 (right label).
int ShowRequester(uint32_t colour, const char* title, const char* const* lines,
                  const char* leftLabel, const char* rightLabel);
void SetRequesterFont(Window* charSet, Palette* charPal);

// Where a requester gets the memory for its copy of the back frame (malloc
// unless replaced); the memory is released with free. Replaceable so that
// the out-of-memory path can be exercised.
extern void* (*requesterFrameAlloc)(size_t bytes);

#endif
