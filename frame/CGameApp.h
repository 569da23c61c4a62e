// The game application class that a game program derives from, and the frame's application pointer.
#pragma once

#include "frame/GameFrame.h"

namespace TXR
{

// The one application object of a game process. The game derives from it, creates exactly one,
// hands its event object to SetObject and calls InitApp, Run and ExitApp in that order on its
// main thread. Holds no data: the frame's state belongs to the frame library.
class CGameApp
{
public:
    // Makes this object the frame's application (gApp).
    CGameApp();
    // Copies nothing and does not change gApp.
    CGameApp(const CGameApp&) {}
    CGameApp& operator=(const CGameApp&) { return *this; }
    // Does no tear-down; that is ExitApp's work.
    virtual ~CGameApp();
    // Reserved for the game's subclass; the frame never calls them.
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    virtual void Reserved4() {}

    // Starts the engine, builds the frame objects, calls the game's OnInit and connects to the
    // room. gui is the GUI manager from CreateGUI; commandLine the program's arguments joined by
    // single spaces (copied); chairs the game's seat count. False when the engine or a required
    // form (title bar, warning box) cannot start; true also when OnInit or the connection failed
    // (each shows its message; a failed connection also ends the loop after the first frame).
    bool InitApp(FrameSet set, void* gui, const char* commandLine, unsigned chairs);
    // Shows the window and runs the engine loop until the exit flag is set.
    void Run();
    // Tears the frame down; also after a failed InitApp.
    void ExitApp();
    // Closes the channel and sets the exit flag; the loop ends after the next frame.
    void CloseApp();
    // Takes the game's event object (GetType 4) as frame object 4; false for null.
    bool SetObject(ITXRGameFrameBaseObject* object);
    // The frame object of that id, or null.
    [[nodiscard]] ITXRGameFrameBaseObject* GetFrameObject(unsigned id);
};

} // namespace TXR

// The application object, null until its constructor ran.
extern TXR::CGameApp* gApp;
