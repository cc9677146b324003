// Record layouts that files, the level list and the camera's services rely
// on, checked when the tests compile: a processor or compiler that lays a
// record out differently fails the build instead of misreading data. The
// 32-bit checks hold on the camera's processor and on the PowerPC build.
#include <cstddef>
#include <cstdint>

#include "game/Quibrox.h"
#include "graphics/Window.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"
#include "shell/SmartKey.h"

// The archive stores the first 14 bytes of a level description as they are,
// and the level list is an array with a stride of 34 bytes.
static_assert(offsetof(LevelSetDescription, fileName) == 0, "description layout");
static_assert(offsetof(LevelArchiveRecord, fileName) == 0, "archive record layout");
static_assert(sizeof(LevelSetDescription::fileName) == 13, "description file name");
static_assert(sizeof(LevelSetDescription::displayName) == 20, "description display name");
static_assert(sizeof(LevelArchiveRecord::fileName) == sizeof(LevelSetDescription::fileName),
              "an archive record is the head of a description");
static_assert(offsetof(LevelArchiveRecord, levelIndex) == offsetof(LevelSetDescription, levelIndex),
              "an archive record is the head of a description");
static_assert(sizeof(LevelSetDescription[3]) == 3 * 34, "level list stride");
static_assert(sizeof(LevelArchiveRecord[3]) == 3 * 14, "archive array stride");

// Enumerations that the records and the services pass as 32-bit words.
static_assert(sizeof(Button) == 4, "Button is a 32-bit word");
static_assert(sizeof(DisplayDataType) == 4, "DisplayDataType is a 32-bit word");
static_assert(sizeof(Direction) == 4, "Direction is a 32-bit word");

// Inclusive bounds, four signed words in this order.
static_assert(sizeof(Rect) == 16, "Rect layout");
static_assert(offsetof(Rect, top) == 0 && offsetof(Rect, bottom) == 4 &&
                  offsetof(Rect, left) == 8 && offsetof(Rect, right) == 12,
              "Rect layout");

// The event record and the product-information record come from the
// camera's system, which fills them at these offsets.
static_assert(offsetof(EventRecord, type) == 0, "event record layout");
static_assert(offsetof(EventRecord, reserved0) == 2, "event record layout");
static_assert(offsetof(EventRecord, reserved1) == 4, "event record layout");
static_assert(offsetof(ProductInfoRecord, header) == 0, "product-information record layout");
static_assert(sizeof(ProductInfoRecord::text) == 40, "product-information record layout");

// One LCD word per pixel, whatever the processor.
static_assert(sizeof(uint32_t) == 4 && sizeof(kLCDBlack) == 4, "LCD word");

#if UINTPTR_MAX == 0xFFFFFFFFu
// On a 32-bit machine a smart key is 32 bytes with its fields in order and
// no padding but the three bytes after `active`.
static_assert(sizeof(SmartKey) == 32, "smart key size");
static_assert(offsetof(SmartKey, key) == 0, "smart key layout");
static_assert(offsetof(SmartKey, firstDelay) == 4, "smart key layout");
static_assert(offsetof(SmartKey, repeatDelay) == 5, "smart key layout");
static_assert(offsetof(SmartKey, countdown) == 6, "smart key layout");
static_assert(offsetof(SmartKey, held) == 7, "smart key layout");
static_assert(offsetof(SmartKey, active) == 8, "smart key layout");
static_assert(offsetof(SmartKey, pressCallback) == 12, "smart key layout");
static_assert(offsetof(SmartKey, repeatCallback) == 16, "smart key layout");
static_assert(offsetof(SmartKey, releaseCallback) == 20, "smart key layout");
static_assert(offsetof(SmartKey, userData) == 24, "smart key layout");
static_assert(offsetof(SmartKey, userValue) == 28, "smart key layout");

// A Window is nine words, in the order the drawing code and the views
// expect.
static_assert(sizeof(Window) == 36, "Window layout");
static_assert(offsetof(Window, x) == 0 && offsetof(Window, y) == 4 &&
                  offsetof(Window, width) == 8 && offsetof(Window, height) == 12 &&
                  offsetof(Window, modulo) == 16 && offsetof(Window, flags) == 20 &&
                  offsetof(Window, dataType) == 24 && offsetof(Window, body) == 28 &&
                  offsetof(Window, rowPointers) == 32,
              "Window layout");
#endif
