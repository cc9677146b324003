#include "xclient.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>

namespace e2e {

// Pointers into the loaded libraries, null until looked up. Open fills most of them;
// GetWindowProperty, SetInputFocus and the two XTest functions are looked up on first use, so a
// missing one fails only the calls that need it and not Open.
struct XClient::Api {
    void* lib = nullptr;
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    Window (*RootOf)(Display*) = nullptr;
    Status (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*FetchName)(Display*, Window, char**) = nullptr;
    Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    XImage* (*GetImage)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long,
                        int) = nullptr;
    Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
    Status (*SendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*Sync)(Display*, Bool) = nullptr;
    int (*Free)(void*) = nullptr;
    KeySym (*StringToKeysym)(const char*) = nullptr;
    KeyCode (*KeysymToKeycode)(Display*, KeySym) = nullptr;
    int (*ResizeWindow)(Display*, Window, unsigned int, unsigned int) = nullptr;
    Bool (*TranslateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    Window (*GetSelectionOwner)(Display*, Atom) = nullptr;
    int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                             unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*SetInputFocus)(Display*, Window, int, Time) = nullptr;
    // libXtst is a second library that only Click opens. The handle stays here so that later
    // clicks reuse it and the destructor can close it.
    void* xtst = nullptr;
    int (*FakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*FakeButton)(Display*, unsigned int, Bool, unsigned long) = nullptr;

    // Takes its type from the pointer passed in, so the declared signature above has to match the
    // real function; dlsym cannot check that. A missing symbol stores null and returns false.
    template <typename F>
    bool Load(F* f, const char* name) {
        *f = reinterpret_cast<F>(dlsym(lib, name));
        return *f != nullptr;
    }
};

namespace {

// A window can vanish between listing and asking about it; that is no
// reason to end the test program, which is what Xlib does by default.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The display is closed first because CloseDisplay is itself code inside libX11, and closing may
// also run hooks that libXtst registered. After a failed Open, display_ is null and only the
// library and Api are released.
XClient::~XClient() {
    if (api_ != nullptr) {
        if (display_ != nullptr) api_->CloseDisplay(static_cast<Display*>(display_));
        if (api_->xtst != nullptr) dlclose(api_->xtst);
        dlclose(api_->lib);
        delete api_;
    }
}

bool XClient::Open(const std::string& display, std::string* error) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        *error = std::string("cannot load libX11: ") + dlerror();
        return false;
    }
    // From here on api_ owns the library handle, so the failure returns below need no clean-up of
    // their own: the destructor does it.
    api_ = new Api;
    api_->lib = lib;
    // The error handler's setter is needed once, so it stays a local and not a member of Api.
    int (*(*setHandler)(int (*)(Display*, XErrorEvent*)))(Display*, XErrorEvent*) = nullptr;
    // The chain stops at the first symbol that is missing, leaving the later pointers null.
    const bool ok =
        api_->Load(&api_->OpenDisplay, "XOpenDisplay") &&
        api_->Load(&api_->CloseDisplay, "XCloseDisplay") &&
        api_->Load(&api_->RootOf, "XDefaultRootWindow") &&
        api_->Load(&api_->QueryTree, "XQueryTree") && api_->Load(&api_->FetchName, "XFetchName") &&
        api_->Load(&api_->GetWindowAttributes, "XGetWindowAttributes") &&
        api_->Load(&api_->GetImage, "XGetImage") && api_->Load(&api_->InternAtom, "XInternAtom") &&
        api_->Load(&api_->SendEvent, "XSendEvent") && api_->Load(&api_->Sync, "XSync") &&
        api_->Load(&api_->Free, "XFree") && api_->Load(&api_->StringToKeysym, "XStringToKeysym") &&
        api_->Load(&api_->KeysymToKeycode, "XKeysymToKeycode") &&
        api_->Load(&api_->TranslateCoordinates, "XTranslateCoordinates") &&
        api_->Load(&api_->ResizeWindow, "XResizeWindow") &&
        api_->Load(&api_->GetSelectionOwner, "XGetSelectionOwner") &&
        api_->Load(&setHandler, "XSetErrorHandler");
    if (!ok) {
        *error = "libX11 lacks a function this test uses";
        return false;
    }
    // The handler belongs to the whole process, not to one connection, and is set before
    // connecting so that no request runs under the default one, which exits. Failed requests then
    // show up only through return values.
    setHandler(IgnoreXErrors);
    display_ = api_->OpenDisplay(display.c_str());
    if (display_ == nullptr) {
        *error = "cannot connect to display " + display;
        return false;
    }
    return true;
}

// A mapped window named with prefix among the children of top, or, one
// level further down, of theirs: a window manager puts each top-level
// window in a frame of its own.
unsigned long XClient::FindWindowUnder(unsigned long top, const std::string& prefix, int depth) {
    Display* d = static_cast<Display*>(display_);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Zero means that top could not be queried, for instance because it has just gone; that counts
    // as nothing found.
    if (api_->QueryTree(d, top, &root, &parent, &children, &count) == 0) return 0;
    unsigned long found = 0;
    // The whole level is searched before going deeper, so a direct child wins over a nested match.
    // Setting found ends both loops.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (api_->FetchName(d, children[i], &name) != 0 && name != nullptr) {
            // Only the first prefix.size() characters are compared, so "Edit" matches "Edit -
            // notes", and an empty prefix matches any window that has a name. IsViewable also
            // requires the ancestors to be mapped.
            if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0 &&
                api_->GetWindowAttributes(d, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = children[i];
            api_->Free(name);
        }
    }
    // FindWindow starts with depth 1, so this runs for the root's children and again not for
    // theirs. The list of children is still in use here, which is why it is freed only afterwards.
    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i)
        found = FindWindowUnder(children[i], prefix, depth - 1);
    if (children != nullptr) api_->Free(children);
    return found;
}

// Returns 0 when nothing matches; no real window has that id.
unsigned long XClient::FindWindow(const std::string& prefix) {
    return FindWindowUnder(api_->RootOf(static_cast<Display*>(display_)), prefix, 1);
}

bool XClient::HasWindowManager() {
    Display* d = static_cast<Display*>(display_);
    // A window manager that follows the ICCCM owns the selection WM_S0 for screen 0. No owner
    // means there is none, and the property need not be read.
    if (api_->GetSelectionOwner(d, api_->InternAtom(d, "WM_S0", False)) == 0) return false;
    // The selection is taken early in a window manager's start; the root's
    // _NET_SUPPORTING_WM_CHECK is set once it manages windows. A window
    // mapped in between may never be shown.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (api_->GetWindowProperty == nullptr &&
        !api_->Load(&api_->GetWindowProperty, "XGetWindowProperty"))
        return false;
    // Reads at most one 32-bit item, enough for the window id the property holds. A property that
    // does not exist still gives Success, but with format 0 and no items, so the check below
    // decides.
    if (api_->GetWindowProperty(d, api_->RootOf(d),
                                api_->InternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return false;
    const bool set = data != nullptr && count == 1 && format == 32;
    if (data != nullptr) api_->Free(data);
    return set;
}

// Gives the size without the border. On failure width and height are left as they were.
bool XClient::Size(unsigned long window, int* width, int* height) {
    XWindowAttributes attributes;
    if (api_->GetWindowAttributes(static_cast<Display*>(display_), window, &attributes) == 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

namespace {

// The 8-bit channel of a pixel under one of the visual's masks.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // Without this, the loop below would never find a set bit to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // The mask moved down to bit 0 is the channel's largest value, which is scaled to 255. For
    // mask 0xF800 the shift is 11 and top is 31, so a field of 31 gives 255 and one of 16 gives 16
    // * 255 / 31 = 131.
    const unsigned long top = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

// Fills rgb with three bytes per pixel, row by row from the top with no padding. Width and height
// are written only on success.
bool XClient::Grab(unsigned long window, int* width, int* height, std::vector<uint8_t>* rgb) {
    Display* d = static_cast<Display*>(display_);
    int w = 0;
    int h = 0;
    if (!Size(window, &w, &h)) return false;
    // The server refuses this for a window that is not viewable or lies partly off the screen;
    // with errors ignored, that arrives as a null image.
    XImage* image = api_->GetImage(d, window, 0, 0, static_cast<unsigned int>(w),
                                   static_cast<unsigned int>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    rgb->assign(3 * static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Called through the image's own function table, which copes with its depth and byte
            // order and needs no further symbol from libX11.
            const unsigned long p = image->f.get_pixel(image, x, y);
            // In an image 4 pixels wide, x = 1 and y = 2 gives offset 3 * (2 * 4 + 1) = 27.
            uint8_t* out = rgb->data() + 3 * (static_cast<size_t>(y) * w + x);
            out[0] = Channel(p, image->red_mask);
            out[1] = Channel(p, image->green_mask);
            out[2] = Channel(p, image->blue_mask);
        }
    }
    image->f.destroy_image(image);
    *width = w;
    *height = h;
    return true;
}

// Asks the way a window manager's close button does, so the program may still prompt or refuse.
// True means the message was sent, not that the window closed.
bool XClient::RequestClose(unsigned long window) {
    Display* d = static_cast<Display*>(display_);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = api_->InternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(api_->InternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    const bool sent = api_->SendEvent(d, window, False, NoEventMask, &event) != 0;
    // Sync flushes the request and waits until the server has processed it; without it the message
    // could sit in Xlib's buffer.
    api_->Sync(d, False);
    return sent;
}

// A keyboard's events carry the server's time. With CurrentTime (0) on all
// of them, SDL took a release for the keyboard's auto-repeat and dropped it
// whenever a later press of the same key already waited in its queue (a
// press within 2 ms of the release is one); the key then stayed down and its
// next press, Ctrl+Q's q, came as a repeat that the window ignores. Times of
// a keyboard's own: from a clock, and each 2 ms after the last, so that no
// release sent and no press sent after it look like one key held down.
unsigned long XClient::NextKeyTime() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // X's time is 32 bits of milliseconds, and 0 means "now".
    unsigned long clock = static_cast<unsigned long>(now.count()) & 0xFFFFFFFFul;
    if (clock == 0) clock = 1;
    const unsigned long next = (keyTime_ + 2) & 0xFFFFFFFFul;
    // The signed difference tells whether the clock is still behind next. After 1000, next is
    // 1002: a clock at 1001 yields 1002, while one at 1500 yields 1500. A keyTime_ of 0 means no
    // key was sent yet, so the clock is taken as it is.
    keyTime_ = keyTime_ != 0 && static_cast<long>(clock - next) < 0 ? next : clock;
    return keyTime_;
}

// Sends one press or one release, so a full keystroke takes two calls. The keysym is an X name
// such as "Return".
bool XClient::SendKey(unsigned long window, const std::string& keysym, bool press, bool ctrl) {
    Display* d = static_cast<Display*>(display_);
    const KeySym sym = api_->StringToKeysym(keysym.c_str());
    // Keycode 0 means that the current keyboard layout has no key for this symbol; the call then
    // fails before a time is used up.
    const KeyCode code = sym == NoSymbol ? 0 : api_->KeysymToKeycode(d, sym);
    if (code == 0) return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = d;
    event.xkey.window = window;
    event.xkey.root = api_->RootOf(d);
    event.xkey.time = NextKeyTime();
    // Control is only marked as held in this event; no press of the Control key itself is sent.
    event.xkey.state = ctrl ? ControlMask : 0;
    event.xkey.keycode = code;
    event.xkey.same_screen = True;
    const long mask = press ? KeyPressMask : KeyReleaseMask;
    const bool sent = api_->SendEvent(d, window, True, mask, &event) != 0;
    api_->Sync(d, False);
    return sent;
}

// The request may be altered or turned down by a window manager, so Size tells what the window
// really got.
bool XClient::Resize(unsigned long window, int width, int height) {
    Display* d = static_cast<Display*>(display_);
    const bool ok = api_->ResizeWindow(d, window, static_cast<unsigned int>(width),
                                       static_cast<unsigned int>(height)) != 0;
    api_->Sync(d, False);
    return ok;
}

// An unnamed window and a failed request both give an empty string.
std::string XClient::Title(unsigned long window) {
    char* name = nullptr;
    std::string title;
    if (api_->FetchName(static_cast<Display*>(display_), window, &name) != 0 && name != nullptr) {
        title = name;
        api_->Free(name);
    }
    return title;
}

// Unlike SendKey, this moves the real pointer and presses the real button through the XTest
// extension, so the event goes to whatever window is on top at that point. x and y are relative to
// window.
bool XClient::Click(unsigned long window, int x, int y, bool press) {
    Display* d = static_cast<Display*>(display_);
    if (api_->xtst == nullptr) {
        api_->xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (api_->xtst == nullptr) return false;
        api_->FakeMotion = reinterpret_cast<int (*)(Display*, int, int, int, unsigned long)>(
            dlsym(api_->xtst, "XTestFakeMotionEvent"));
        api_->FakeButton = reinterpret_cast<int (*)(Display*, unsigned int, Bool, unsigned long)>(
            dlsym(api_->xtst, "XTestFakeButtonEvent"));
    }
    if (api_->FakeMotion == nullptr || api_->FakeButton == nullptr) return false;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XTest wants root coordinates, and the window may sit inside a frame, so the server does the
    // conversion.
    if (api_->TranslateCoordinates(d, window, api_->RootOf(d), x, y, &rootX, &rootY, &child) == 0)
        return false;
    // The motion must come first, since a button event happens where the pointer is. Screen -1
    // means the one the pointer is on, and the last argument is a delay, with CurrentTime being 0,
    // so none.
    const bool ok = api_->FakeMotion(d, -1, rootX, rootY, CurrentTime) != 0 &&
                    api_->FakeButton(d, 1, press ? True : False, CurrentTime) != 0;
    api_->Sync(d, False);
    return ok;
}

// Reads the first icon in _NET_WM_ICON: width, height, then one ARGB value per pixel. Further
// icons that may follow are ignored. Width and height can already be written when this returns
// false.
bool XClient::Icon(unsigned long window, int* width, int* height, std::vector<uint32_t>* argb) {
    Display* d = static_cast<Display*>(display_);
    if (api_->GetWindowProperty == nullptr &&
        !api_->Load(&api_->GetWindowProperty, "XGetWindowProperty"))
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Format 32 comes back as longs, whatever their size.
    if (api_->GetWindowProperty(d, window, api_->InternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20,
                                False, AnyPropertyType, &type, &format, &count, &after,
                                &data) != Success ||
        data == nullptr)
        return false;
    const unsigned long* words = reinterpret_cast<const unsigned long*>(data);
    bool ok = format == 32 && count >= 2;
    if (ok) {
        *width = static_cast<int>(words[0]);
        *height = static_cast<int>(words[1]);
        const unsigned long pixels =
            static_cast<unsigned long>(*width) * static_cast<unsigned long>(*height);
        // A 16 by 16 icon has 256 pixels, so count must be at least 258.
        ok = pixels > 0 && count >= 2 + pixels;
        argb->clear();
        for (unsigned long i = 0; ok && i < pixels; ++i)
            argb->push_back(static_cast<uint32_t>(words[2 + i]));
    }
    api_->Free(data);
    return ok;
}

// Window 0 takes the focus away from all windows, after which keys typed are dropped until the
// focus is set again.
bool XClient::Focus(unsigned long window) {
    Display* d = static_cast<Display*>(display_);
    if (api_->SetInputFocus == nullptr && !api_->Load(&api_->SetInputFocus, "XSetInputFocus"))
        return false;
    api_->SetInputFocus(d, window != 0 ? window : None, RevertToNone, CurrentTime);
    api_->Sync(d, False);
    return true;
}

}  // namespace e2e

#else

namespace e2e {

// Without the headers, Open fails with a message and the rest return false, 0 or an empty string,
// leaving their outputs untouched. A public method added above needs a counterpart here, or
// callers will not link.
struct XClient::Api {};

XClient::~XClient() = default;

bool XClient::Open(const std::string&, std::string* error) {
    *error = "built without the X11 headers";
    return false;
}
unsigned long XClient::FindWindow(const std::string&) { return 0; }
bool XClient::Size(unsigned long, int*, int*) { return false; }
bool XClient::Grab(unsigned long, int*, int*, std::vector<uint8_t>*) { return false; }
bool XClient::RequestClose(unsigned long) { return false; }
bool XClient::SendKey(unsigned long, const std::string&, bool, bool) { return false; }
bool XClient::Resize(unsigned long, int, int) { return false; }
std::string XClient::Title(unsigned long) { return std::string(); }
bool XClient::Click(unsigned long, int, int, bool) { return false; }
bool XClient::HasWindowManager() { return false; }
bool XClient::Icon(unsigned long, int*, int*, std::vector<uint32_t>*) { return false; }
bool XClient::Focus(unsigned long) { return false; }

}  // namespace e2e

#endif
