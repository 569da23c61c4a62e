// Pellano: the lobby's web-game list, a stand-in for an outside library (extern "C"
// CreatePellanoCtrl). Downloads the list (URL id 61: id, name and online count of each game),
// shows it, answers IOnlineCount with the sum, and starts a game on a double click.
#pragma once

#include "common/UnknownEx.h"

#include <cstdint>
#include <string>
#include <vector>

class ILobby;
class QWidget;

// {A3C1F7D2-58E4-4B19-8F0D-6E2B9C7A4D15}
inline constexpr GUID IID_IPellanoCtrl = {0xA3C1F7D2, 0x58E4, 0x4B19, {0x8F, 0x0D, 0x6E, 0x2B, 0x9C, 0x7A, 0x4D, 0x15}};
inline constexpr DWORD VER_IPellanoCtrl = 0x01000000;
// {4E8D2B61-0C7F-4A93-B5E2-91D46F3A8C07}
inline constexpr GUID IID_IOnlineCount = {0x4E8D2B61, 0x0C7F, 0x4A93, {0xB5, 0xE2, 0x91, 0xD4, 0x6F, 0x3A, 0x8C, 0x07}};
inline constexpr DWORD VER_IOnlineCount = 0x01000000;

// One web game of the list; the name in code page 936.
struct tagWebGameItem
{
    std::int32_t id = 0;
    char name[64] = {};
    std::int32_t online = 0;
};

// The players online in a module's games; the lobby adds it to its total.
class IOnlineCount : public IUnknownEx
{
public:
    [[nodiscard]] virtual int GetOnlineCount() = 0;

protected:
    ~IOnlineCount() = default;
};

// Implemented by the lobby.
class IPellanoSink
{
public:
    virtual void OnStartWebGame(const tagWebGameItem* game) = 0;

protected:
    ~IPellanoSink() = default;
};

class IPellanoCtrl : public IUnknownEx
{
public:
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // The lobby (addresses) and the sink (double clicks); `keyPin` trusts the platform's https
    // servers beyond the system's CAs (64 hexadecimal characters or "").
    virtual bool SetSink(IPellanoSink* sink, ILobby* lobby, const char* keyPin) = 0;
    // Downloads the list again (asynchronously; the list and the count change when it arrives).
    virtual bool Refresh() = 0;
    // Replaces the list from a list document (UTF-8 XML); false when it does not parse.
    virtual bool SetList(const char* xml) = 0;
    [[nodiscard]] virtual int GetCount() = 0;
    [[nodiscard]] virtual bool GetItem(int index, tagWebGameItem* out) = 0;
    virtual QWidget* GetHwnd() = 0;

protected:
    ~IPellanoCtrl() = default;
};

extern "C" __attribute__((visibility("default"))) IPellanoCtrl* CreatePellanoCtrl();

namespace pellano
{
// Reads a list document: <webgames><game id name online/>...</webgames>; games with an id
// below 1 or no name are left out, at most 200 games. False when the text does not parse.
[[nodiscard]] bool ParseWebGameList(const std::string& xml, std::vector<tagWebGameItem>& out);
// A control with one reference (what CreatePellanoCtrl returns).
[[nodiscard]] IPellanoCtrl* MakePellanoCtrl();
} // namespace pellano
