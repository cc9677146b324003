#include "frontend/window_layout.h"

#include <cstring>

namespace frontend {

namespace {

constexpr int kLcdW = 288;
constexpr int kLcdH = 216;
constexpr int kMargin = 8;
constexpr int kPanelW = 88;  // right of the LCD: LED, power, MENU, arrows
constexpr int kBandH = 28;   // under the LCD: the two soft keys

}  // namespace

WindowLayout MakeWindowLayout(bool withButtons) {
    WindowLayout l;
    // Leaving the button list empty makes ButtonAt answer -1 everywhere, so clicks press nothing.
    if (!withButtons) {
        l.width = kLcdW;
        l.height = kLcdH;
        l.lcd = {0, 0, kLcdW, kLcdH};
        l.led = {0, 0, 0, 0};
        return l;
    }
    // With buttons the picture is 8 + 288 + 8 + 88 + 8 = 400 wide and 8 + 216 + 8 + 28 + 8 = 268
    // high.
    l.width = kMargin + kLcdW + kMargin + kPanelW + kMargin;
    l.height = kMargin + kLcdH + kMargin + kBandH + kMargin;
    l.lcd = {kMargin, kMargin, kLcdW, kLcdH};
    const int px = kMargin + kLcdW + kMargin;  // the panel's left edge
    const int cx = px + kPanelW / 2;
    l.led = {px, kMargin + 2, 8, 8};
    // The soft keys sit under the places where the requesters write their
    // answers (centred 64 pixels in from each edge of the LCD).
    const int bandY = kMargin + kLcdH + kMargin;
    // No two boxes may overlap, as ButtonAt takes the first hit. The arrows form a cross round cx
    // = 348: left covers x 306 to 333, up and down 334 to 361, right 362 to 389, within the
    // panel's 304 to 391.
    l.buttons = {
        {kKeySoftLeft, {kMargin + 64 - 32, bandY, 64, kBandH}, "LEFT SOFT"},
        {kKeySoftRight, {kMargin + kLcdW - 64 - 32, bandY, 64, kBandH}, "RIGHT SOFT"},
        {kKeyPower, {px, kMargin + 16, kPanelW, 26}, "POWER"},
        {kKeyMenu, {px, kMargin + 50, kPanelW, 26}, "MENU"},
        {kKeyUp, {cx - 14, kMargin + 96, 28, 28}, nullptr},
        {kKeyLeft, {cx - 42, kMargin + 124, 28, 28}, nullptr},
        {kKeyRight, {cx + 14, kMargin + 124, 28, 28}, nullptr},
        {kKeyDown, {cx - 14, kMargin + 152, 28, 28}, nullptr},
    };
    return l;
}

int ButtonAt(const WindowLayout& layout, int x, int y) {
    for (const DrawnButton& b : layout.buttons)
        if (b.box.Contains(x, y)) return b.key;
    return -1;
}

int FitScale(int width, int height, int usableWidth, int usableHeight, int wanted) {
    // Counts down so that the first fit is the largest: 400 x 268 on 1366 x 768 with 3 wanted
    // fails at 804 high and gives 2. Scale 1 is returned untested, also when wanted is below 1.
    for (int s = wanted; s > 1; --s)
        if (width * s <= usableWidth && height * s <= usableHeight) return s;
    return 1;
}

std::string ScaleWarning(int asked, int used, int width, int height, int usableWidth,
                         int usableHeight) {
    if (used >= asked) return std::string();
    return "--scale " + std::to_string(asked) + " makes a " + std::to_string(width * asked) +
           " x " + std::to_string(height * asked) + " window, larger than the " +
           std::to_string(usableWidth) + " x " + std::to_string(usableHeight) +
           " the screen offers; using --scale " + std::to_string(used);
}

std::string KeyLabel(int key, bool listShown) {
    switch (key) {
    case kKeySoftLeft: return listShown ? "Z ENTER" : "Z";
    case kKeySoftRight: return "X";
    case kKeyPower: return "CTRL+Q";
    case kKeyMenu: return "ESC M";
    default: return std::string();  // the arrows are drawn as arrows
    }
}

std::string WindowTitle(const std::string& cardDir, const char* home,
                        const std::vector<std::string>& notices) {
    std::string card = cardDir;
    if (home != nullptr && home[0] != '\0') {
        const size_t n = std::strlen(home);
        if (card.compare(0, n, home) == 0 && (card.size() == n || card[n] == '/'))
            card = "~" + card.substr(n);
    }
    std::string title = "Quibrox, a box-pushing puzzle - card " + card;
    // The notices themselves are drawn in the window: a title bar cuts long
    // ones off. Not all are problems: a dropped file's import is one too.
    if (!notices.empty())
        title += " - " + std::to_string(notices.size()) +
                 (notices.size() == 1 ? " notice, shown below" : " notices, shown below");
    return title;
}

}  // namespace frontend
