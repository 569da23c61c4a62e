// Knobbel: the lobby's button bar of the platform's web pages ("游戏商城", "个人中心",
// "我的物品", "我的邮箱"), a stand-in for an outside library (extern "C" CreateKnobbelCtrl).
#pragma once

#include "common/UnknownEx.h"
#include "lobby/api/ILobby.h"

class QPushButton;

// {6B0E6C55-4D2B-4F7E-9A61-2C7D3B8E1F40}
inline constexpr GUID IID_IKnobbelCtrl = {0x6B0E6C55, 0x4D2B, 0x4F7E, {0x9A, 0x61, 0x2C, 0x7D, 0x3B, 0x8E, 0x1F, 0x40}};
inline constexpr DWORD VER_IKnobbelCtrl = 0x01000000;

class IKnobbelCtrl : public IUnknownEx
{
public:
    // Makes the bar and its four buttons; the window.
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // The lobby the buttons call (tagSinkHost::lobby; the sink is not used).
    virtual bool SetSink(const tagSinkHost* sinkHost) = 0;
    virtual QWidget* GetHwnd() = 0;
    // The button of index 0..3 (shop, user centre, items, mail box), for the lobby's layout.
    virtual QPushButton* GetButton(int index) = 0;

protected:
    ~IKnobbelCtrl() = default;
};

extern "C" __attribute__((visibility("default"))) IKnobbelCtrl* CreateKnobbelCtrl();
