// A minimal X client for window tests: finds a window, reads its size, title
// and pixels, asks it to close as a window manager would, and types and
// clicks into it. libX11 (and libXtst for the pointer) are loaded at run
// time, so the test binary builds and runs on machines without them.
#ifndef QBX_TESTS_E2E_XCLIENT_H
#define QBX_TESTS_E2E_XCLIENT_H

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

class XClient {
public:
    XClient() = default;
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Connects to the display (":N"); false with *error when libX11 or the
    // display cannot be had.
    bool Open(const std::string& display, std::string* error);

    // A mapped top-level window whose name starts with prefix, or 0.
    unsigned long FindWindow(const std::string& prefix);
    bool Size(unsigned long window, int* width, int* height);
    // The window's pixels as RGB, 3 bytes each, rows top down.
    bool Grab(unsigned long window, int* width, int* height, std::vector<uint8_t>* rgb);
    // Sends WM_DELETE_WINDOW, the request a window manager's close button makes.
    bool RequestClose(unsigned long window);
    // Sends a key press or release, the key named by its X keysym ("Down",
    // "Return", "z", "Control_L"); ctrl marks the Control modifier as held.
    // Sent as an event to the window, each 2 ms or more after the last in
    // its time, as a keyboard's come.
    bool SendKey(unsigned long window, const std::string& keysym, bool press, bool ctrl);
    // Asks for a new size, as a user dragging the window's edge would.
    bool Resize(unsigned long window, int width, int height);
    // The window's title (WM_NAME), empty when it has none.
    std::string Title(unsigned long window);
    // Whether a window manager runs on the screen (owns WM_S0).
    bool HasWindowManager();
    // Moves the pointer to (x, y) inside the window and presses or releases
    // the left mouse button there, as a real mouse does (XTEST).
    bool Click(unsigned long window, int x, int y, bool press);
    // The window's icon (_NET_WM_ICON, its first picture) as 0xAARRGGBB words;
    // false when it has none.
    bool Icon(unsigned long window, int* width, int* height, std::vector<uint32_t>* argb);
    // Gives the keyboard focus to the window, or to no window at all (0), as
    // a window manager does when the user turns to another program.
    bool Focus(unsigned long window);

private:
    // The time for the next key event, later than the last one's.
    unsigned long NextKeyTime();
    unsigned long FindWindowUnder(unsigned long top, const std::string& prefix, int depth);
    struct Api;
    Api* api_ = nullptr;
    void* display_ = nullptr;
    unsigned long keyTime_ = 0;
};

}  // namespace e2e

#endif
