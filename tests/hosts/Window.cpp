// A stand-in for the window manager that Xvfb lacks, for scripted checks.
//
// halvo-window manage
//     Creates the window-manager atoms (WM_PROTOCOLS, WM_DELETE_WINDOW,
//     WM_TAKE_FOCUS, WM_STATE) on $DISPLAY. A window manager creates them when
//     it starts; JUCE only looks them up, so without them its windows never
//     register for the close request, and JUCE's LV2 host, which reads a
//     window's WM_STATE, fails on the missing atom. Run it before the app starts.
// halvo-window wait TITLE
//     Waits up to ten seconds for a top-level window with this title.
// halvo-window close TITLE
//     Waits for it the same way, then asks it to close as a window manager's
//     close button does, with a WM_DELETE_WINDOW message.
//
// Exits 0 on success, 1 if no such window appeared, 2 on bad arguments or
// without a display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
std::string title (Display* display, Window window)
{
    std::string result;
    XTextProperty property {};
    if (XGetWMName (display, window, &property) != 0 && property.value != nullptr)
    {
        result.assign (reinterpret_cast<const char*> (property.value), property.nitems);
        XFree (property.value);
    }
    return result;
}

Window find (Display* display, const std::string& wanted)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        if (title (display, children[i]) == wanted)
            found = children[i];
    if (children != nullptr)
        XFree (children);
    return found;
}

Window await (Display* display, const std::string& wanted)
{
    for (int tries = 0; tries < 100; ++tries)
    {
        if (const auto window = find (display, wanted))
            return window;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    std::fprintf (stderr, "halvo-window: no window titled \"%s\"\n", wanted.c_str());
    return 0;
}

void close (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc >= 2 ? argv[1] : "";
    const bool valid = (command == "manage" && argc == 2) || ((command == "wait" || command == "close") && argc == 3);
    if (! valid)
    {
        std::fprintf (stderr, "usage: halvo-window manage | wait TITLE | close TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "halvo-window: cannot open the display\n");
        return 2;
    }

    int result = 0;
    if (command == "manage")
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE" })
            XInternAtom (display, name, False);
    }
    else if (const auto window = await (display, argv[2]))
    {
        if (command == "close")
            close (display, window);
    }
    else
    {
        result = 1;
    }
    XCloseDisplay (display);
    return result;
}
