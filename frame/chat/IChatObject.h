// Frame object 0 as the game sees it: the chat. Slot order is fixed; every call arrives on the
// game's main thread. Texts are code page 936.
#pragma once

#include "frame/GameFrame.h"

namespace TXR
{

class IChatObject : public ITXRGameFrameBaseObject
{
public:
    // Slot 0 (GetType) returns 0.
    [[nodiscard]] virtual bool IsVisible() = 0;
    // The colour arguments are kept for callers; the chat box's own colours are used.
    virtual void AddSystemLine(const char* text, DWORD colour) = 0;
    virtual void AddUserChatLine(const char* sender, DWORD senderColour, const char* text, DWORD textColour,
                                 int icon) = 0;
    virtual void AddGMChatLine(const char* sender, DWORD senderColour, const char* text, DWORD textColour) = 0;
    virtual void AddNormalLine(const char* text, DWORD colour) = 0;
    virtual void ShowBubble(WORD seat, const char* text) = 0;
    virtual void AddAwardLine(const char* text, DWORD colour) = 0;
    virtual void Reserved8(int) = 0;
    virtual void Reserved9(int) = 0;
    virtual void Show(bool show) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // Screen points.
    virtual void MoveTalkList(float x, float y) = 0;
    virtual void MoveEditForm(float x, float y) = 0;
    virtual void SetBubblePos(WORD seat, int x, int y) = 0;
    virtual void ClearLines() = 0;
    virtual void SetBubbleStyle(WORD seat, WORD style) = 0;
    // The box's height: less than the whole box where the table has no room for it, 0 for the
    // whole box again.
    virtual void SetHeight(int height) = 0;

protected:
    ~IChatObject() = default;
};

} // namespace TXR
