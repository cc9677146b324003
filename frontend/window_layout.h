// Where the window puts the LCD picture and the camera's buttons, in LCD
// pixels before scaling, and which whole scale fits a screen. No SDL here,
// so the geometry can be tested without a display.
#ifndef QBX_FRONTEND_WINDOW_LAYOUT_H
#define QBX_FRONTEND_WINDOW_LAYOUT_H

#include <string>
#include <vector>

#include "shell/CameraServices.h"

namespace frontend {

// Camera key identifiers the window sends (the seam's).
enum CameraKey {
    kKeyMenu = kCamKeyMenu,
    kKeySoftRight = kCamKeySoftRight,
    kKeyUp = kCamKeyUp,
    kKeyLeft = kCamKeyLeft,
    kKeyRight = kCamKeyRight,
    kKeyDown = kCamKeyDown,
    kKeySoftLeft = kCamKeySoftLeft,
    kKeyPower = kCamKeyPower,
    kCameraKeyCount = kCamKeyIdLimit
};

struct Box {
    int x, y, w, h;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct DrawnButton {
    int key;  // camera key
    Box box;
    const char* caption;  // the camera's name for it, or null (the arrows)
};

struct WindowLayout {
    int width, height;  // the whole picture
    Box lcd;
    Box led;  // empty without buttons
    std::vector<DrawnButton> buttons;
};

// The scale without --scale, when the screen has room for it.
constexpr int kDefaultScale = 3;

WindowLayout MakeWindowLayout(bool withButtons);

// The camera key of the drawn button under (x, y), or -1.
int ButtonAt(const WindowLayout& layout, int x, int y);

// The largest whole scale, from 1 to wanted, at which a picture of
// width x height fits an area of usableWidth x usableHeight (1 when none does).
int FitScale(int width, int height, int usableWidth, int usableHeight, int wanted);

// What the window says about a --scale that the screen cannot hold, or an
// empty text when it fits.
std::string ScaleWarning(int asked, int used, int width, int height, int usableWidth,
                         int usableHeight);

// The PC keys written on a drawn button. The left soft key also names
// Enter while the level list shows, the only screen where Enter acts.
std::string KeyLabel(int key, bool listShown);

// The window's title: what the game is, where its card is (the home folder
// written as ~), then how many problems still hold (the window draws them).
std::string WindowTitle(const std::string& cardDir, const char* home,
                        const std::vector<std::string>& notices);

}  // namespace frontend

#endif
