#include "support/TestDisplay.h"

#include <cstdlib>
#include <initializer_list>

#include <dlfcn.h>

namespace sonorix::test
{
namespace
{
/** A bare X server without a window manager has no "WM_PROTOCOLS" or "WM_STATE" atom, and JUCE
    writes and reads those properties of every new window without checking for them. An atom
    lives while a client that interned it stays connected (the server resets when its last client
    leaves), so the process holds such a connection for its whole run. */
void holdWindowManagerAtoms()
{
    auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom> (::dlsym (x11, "XInternAtom"));
    // Held in a static until exit, so that the connection stays reachable and is not a leak.
    static void* display = nullptr;
    display = open != nullptr ? open (nullptr) : nullptr;
    if (display != nullptr && intern != nullptr)
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE"})
            intern (display, name, 0);
}
} // namespace

void prepareTestDisplay()
{
    const char* windowDisplay = std::getenv ("SONORIX_WINDOW_DISPLAY");
    if (std::getenv ("SONORIX_WINDOW_TEST") != nullptr && windowDisplay != nullptr && *windowDisplay != 0)
        setenv ("DISPLAY", windowDisplay, 1);

    const char* display = std::getenv ("DISPLAY");
    if (display != nullptr && *display != 0)
        holdWindowManagerAtoms();
}
} // namespace sonorix::test
