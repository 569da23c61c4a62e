// COfflineMessage: after every log-in, fetches the messages left for the player (URL id 47) and
// shows each in a message box, one after another on the UI thread.
#pragma once

#include "net/sarvik/Sarvik.h"

#include <QObject>

#include <atomic>
#include <deque>

#include <string>
#include <vector>

class ILobby;
class QWidget;

namespace lobbyviews
{

class ILobbyViewsHost;

// Sets the account history's proxy (when it is in use) on an HTTP client of the lobby's pages.
void ApplyStoredProxy(ILobby* lobby, ISarvik* http);

class COfflineMessage : public QObject, private SarvikCallback
{
public:
    COfflineMessage(ILobbyViewsHost* host, QWidget* bar);
    ~COfflineMessage() override;

    // Downloads the player's messages into the local data folder's "offLineMsg.bak".
    void Fetch();
    // The account has left (a change of user, another log-in): its texts still waiting for a
    // box are dropped, and so is what a fetch made for it brings afterwards (the fetch ends).
    void AccountLeft();
    [[nodiscard]] int TaskId() const { return m_taskId; }
    [[nodiscard]] const std::string& File() const { return m_file; }

    // The texts of an offline-message document: the "text" of every "msg" of the root's first
    // "lobby" element, converted to code page 936. Empty for a text that does not parse.
    [[nodiscard]] static std::vector<std::string> Texts(const std::string& xml);

    void OnDownload(int requestId, int status, const void* data, int size) override;
    void OnResponse(int, int, const char*, int) override {}

private:
    void ShowBoxes(const std::vector<std::string>& texts);
    // Shows the first waiting text unless a box is open; its answer shows the next.
    void ShowNextBox();

    ILobbyViewsHost* m_host;
    QWidget* m_bar;            // the bulletin bar
    ISarvik* m_http = nullptr;
    int m_taskId = 8888;
    std::string m_file;
    std::deque<std::string> m_pending; // texts waiting for their box
    bool m_showing = false;            // a box is open
    std::atomic<unsigned> m_account{0}; // bumped when the account leaves; texts carry the one they came for
};

} // namespace lobbyviews
