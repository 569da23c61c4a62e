// The lobby dialog as the views' tests see it: a fake lobby, the page dialogs and a record of
// what the views asked.
#pragma once

#include "lobby/views/ViewsHost.h"
#include "testkit/FakeLobby.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace lobbyviews::test
{

// GetUrl gives urls[urlid] with the sub id as "id" when there is one (as the address builder does).
class PageLobby : public testkit::FakeLobby
{
public:
    int GetUrl(const tagUrlRequest* request, std::string* out) override
    {
        FakeLobby::GetUrl(request, out);
        if (out && request && request->subid != 0 && !out->empty())
            *out += "&id=" + std::to_string(request->subid);
        return 1;
    }
};

class TestHost : public ILobbyViewsHost
{
public:
    TestHost()
    {
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 60, 900, 640);
    }

    ILobby* Lobby() override { return &lobby; }
    std::string PlatformOrigin() override { return origin; }
    std::string PlayerQuery() override { return playerQuery; }
    std::string KeyPin() override { return keyPin; }
    void LogonAgain() override { events.push_back("logon again"); }
    bool SetNameAndSex(const char* name, bool boy) override
    {
        events.push_back(std::string("name ") + name + (boy ? " boy" : " girl"));
        return true;
    }
    void LayOutLeftPane(bool show) override { events.push_back(show ? "left pane shown" : "left pane hidden"); }
    bool RoomFlag() override { return roomFlag; }
    CBackPack* BackPack() override { return backPack; }
    CMailPack* MailPack() override { return mailPack; }
    QWidget* LobbyWindow() override { return window.get(); }
    void OnBulletinReady(bool ready) override { events.push_back(ready ? "bulletin ready" : "bulletin done"); }
    std::vector<QWidget*> RoomWindows() override { return rooms; }

    [[nodiscard]] bool Has(const std::string& event) const
    {
        for (const auto& e : events)
            if (e == event)
                return true;
        return false;
    }

    PageLobby lobby;
    std::string origin;
    std::string playerQuery;
    std::string keyPin;
    bool roomFlag = false;
    std::vector<std::string> events;
    std::vector<QWidget*> rooms;     // the open rooms' windows
    std::unique_ptr<QWidget> window; // the lobby window; owns the dialogs
    CBackPack* backPack = nullptr;   // made by the tests that need them
    CMailPack* mailPack = nullptr;
};

} // namespace lobbyviews::test
