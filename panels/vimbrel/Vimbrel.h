// Vimbrel: the web-game control, one per web-game tab of the lobby: a navigation bar over the
// game's page and a presence link to the game's server (extern "C" CreateVimbrel).
#pragma once

#include "common/UnknownEx.h"

#include <cstddef>
#include <cstdint>

class ILobby;
class QWidget;

// {03AA84A7-EF2D-4EC8-BBAE-0478205EF05F}
inline constexpr GUID IID_IVimbrel = {0x03AA84A7, 0xEF2D, 0x4EC8, {0xBB, 0xAE, 0x04, 0x78, 0x20, 0x5E, 0xF0, 0x5F}};
inline constexpr DWORD VER_IVimbrel = 0x01010000;

// An event of the control: cbSize 12; code 1 close the tab, 2 full screen, 3 restore.
struct tagWebGameEvent
{
    DWORD cbSize = sizeof(tagWebGameEvent);
    std::int32_t code = 0;
    std::int32_t webGameId = 0;
};
static_assert(sizeof(tagWebGameEvent) == 12);

// Implemented by the lobby.
class IVimbrelSink
{
public:
    virtual void OnEvent(const tagWebGameEvent* event) = 0;

protected:
    ~IVimbrelSink() = default;
};

// The start record, copied by SetSink.
struct tagVimbrelInit
{
    ILobby* host = nullptr;
    IVimbrelSink* sink = nullptr;
    std::int32_t webGameId = 0;
    std::uint8_t zero[108] = {};
    char name[64] = {};        // the tab's name; not read here
    char serverHost[20] = {};  // presence server: host name or dotted address
    std::int32_t serverPort = 0;
    std::int32_t userId = 0;
    std::int32_t tnid = 0;
};

// Control ids.
inline constexpr int kVimbrelBack = 9887;
inline constexpr int kVimbrelForward = 4124;
inline constexpr int kVimbrelRefresh = 4643;
inline constexpr int kVimbrelHome = 4112;
inline constexpr int kVimbrelMaximise = 4113;
inline constexpr int kVimbrelRestore = 4114;

class IVimbrel : public IUnknownEx
{
public:
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    virtual bool SetSink(const tagVimbrelInit* init) = 0;
    // Loads the game's page (URL id 32) and starts the presence link; only the first call acts.
    virtual bool Start() = 0;
    // Stops the link's timers and asks the lobby to close the tab; only the first call acts.
    virtual bool Close() = 0;
    virtual void Reserved7(int) = 0;
    virtual void Move(int x, int y, int cx, int cy) = 0;
    virtual QWidget* GetHwnd() = 0;

protected:
    ~IVimbrel() = default;
};

extern "C" __attribute__((visibility("default"))) IVimbrel* CreateVimbrel();
