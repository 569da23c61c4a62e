// The Qt dispatcher of one shared library (a room, tree or panel library the lobby loads): made
// on the GUI thread on first use, gone while the application object still exists, when that
// object ends or when the library is unloaded before it.
#pragma once

#include "platform/qt/QtDispatcher.h"

#include <QCoreApplication>

namespace platform
{

// One per library, never one per process: the dispatcher's code and the routine the application
// object calls at its end lie in the library that made them, so a dispatcher shared with another
// library would be left with dangling code once its maker is unloaded. `Tag` must be a type of
// the library's own unnamed namespace: that gives the class and its static member internal
// linkage, so no two libraries (nor the program) ever share them, and unloading is not blocked.
//
//     namespace { struct DispatcherTag; platform::LibraryDispatcher<DispatcherTag> g_dispatcher; }
//
// Define the holder at namespace scope: its destructor is what drops the dispatcher on unload.
template <class Tag>
class LibraryDispatcher
{
public:
    LibraryDispatcher() = default;
    LibraryDispatcher(const LibraryDispatcher&) = delete;
    LibraryDispatcher& operator=(const LibraryDispatcher&) = delete;
    // The library is unloaded (or the program ends) while the application object may still run:
    // the dispatcher goes now and the application object forgets the routine into this library.
    ~LibraryDispatcher()
    {
        if (!s_dispatcher)
            return;
        qRemovePostRoutine(&Drop);
        Drop();
    }

    // GUI thread, with the application object alive. The library's dispatcher.
    IUiDispatcher& Get()
    {
        if (!s_dispatcher)
        {
            s_dispatcher = new QtDispatcher();
            qAddPostRoutine(&Drop);
        }
        return *s_dispatcher;
    }

private:
    static void Drop()
    {
        delete s_dispatcher;
        s_dispatcher = nullptr;
    }

    static inline QtDispatcher* s_dispatcher = nullptr;
};

} // namespace platform
