// COfflineMessage: after every log-in, fetches the messages left for the player (URL id 47) and
// shows each in a message box, one after another on the UI thread.
#pragma once

#include "net/sarvik/Sarvik.h"

#include <QObject>

#include <atomic>
#include <cstdint>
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

    // One message of the document: the server's number for it (0 when it gives none) and its
    // text in code page 936.
    struct Message
    {
        std::int64_t id = 0;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    // Downloads the player's messages into the local data folder's "offLineMsg.bak".
    void Fetch();
    // The account has left (a change of user, another log-in): its texts still waiting for a
    // box are dropped, and so is what a fetch made for it brings afterwards (the fetch ends).
    // The server keeps every message whose box did not open: they come at its next log-in.
    void AccountLeft();
    [[nodiscard]] int TaskId() const { return m_taskId; }
    [[nodiscard]] const std::string& File() const { return m_file; }

    // The messages of an offline-message document: every "msg" with a "text" of the root's first
    // "lobby" element, with its "id". Empty for a text that does not parse.
    [[nodiscard]] static std::vector<Message> Texts(const std::string& xml);

    void OnDownload(int requestId, int status, const void* data, int size) override;
    void OnResponse(int, int, const char*, int) override {}

private:
    void ShowBoxes(const std::vector<Message>& texts);
    // Shows the first waiting text unless a box is open; its answer shows the next.
    void ShowNextBox();
    // Tells the server the player saw its messages up to number `id`; they leave its store.
    void Seen(std::int64_t id);

    ILobbyViewsHost* m_host;
    QWidget* m_bar;            // the bulletin bar
    ISarvik* m_http = nullptr;
    int m_taskId = 8888;
    std::string m_file;
    std::string m_url;                  // the last fetch's address, the account's pairs with it
    int m_seenTask = 0;                 // turns through the ids of the "seen" requests
    std::int64_t m_lastQueued = 0;      // the highest number taken for a box since the log-in
    std::deque<Message> m_pending;      // texts waiting for their box
    bool m_showing = false;            // a box is open
    std::atomic<unsigned> m_account{0}; // bumped when the account leaves; texts carry the one they came for
};

} // namespace lobbyviews
