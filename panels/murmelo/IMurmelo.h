// IMurmelo: the chat box library's interface and exports (a room's chat display).
#pragma once

#include "platform/WinTypes.h"

class QRect;
class QWidget;

// Kinds of IMurmelo::AddMessage.
inline constexpr int MURMELO_RAW = 0;       // text is HTML of the system, shown as it is
inline constexpr int MURMELO_SYSTEM = 1;    // system notice (server HTML allowed)
inline constexpr int MURMELO_GM = 2;        // game-master message (server HTML allowed in the text)
inline constexpr int MURMELO_USER = 3;      // a player's chat line (plain text)
inline constexpr int MURMELO_BROADCAST = 4; // a player's loudspeaker broadcast (plain text)

// The chat box. Texts are NUL-terminated code page 936; colours 0x00BBGGRR. UI thread only.
// Order of use: Create, SetBasePath, LoadTemplate, SetEmotionPath, then AddMessage.
class IMurmelo
{
public:
    // Creates the view as a visible child of `parent` at `rect`; false when it cannot be made.
    virtual bool Create(QWidget* parent, const QRect& rect) = 0;
    // Loads the page template `fileName` from the base path; true.
    virtual bool LoadTemplate(const char* fileName) = 0;
    // The view's window; null before Create.
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    // Keeps the picture folder and appends the 42 emotion codes "/:00".."/:41" (01.gif..42.gif).
    virtual void SetEmotionPath(const char* path) = 0;
    // Folder of the page templates.
    virtual void SetBasePath(const char* path) = 0;
    // Formats one message and appends it; players' names and texts are shown as plain text.
    virtual void AddMessage(int kind, const char* from, const char* to, const char* text, DWORD colour) = 0;
    // Empties the history.
    virtual void Clear() = 0;
    // 1: players' lines with the class "user"; 0: "userFe".
    virtual void SetMode(int mode) = 0;

protected:
    ~IMurmelo() = default;
};

// A new chat box (mode 1); null when memory runs out. Free it with ReleaseMurmelo.
extern "C" IMurmelo* CreateMurmelo();
// Destroys the view's window, then the object; null does nothing.
extern "C" void ReleaseMurmelo(IMurmelo* murmelo);
