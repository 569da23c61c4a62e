// The bulletin bar (CClientMessageShowDlg): one line scrolling from right to left over the top of
// the lobby's page area, fed by the bulletin download and ILobby::AddBulletin; and its
// half-transparent backdrop (CMessageBak).
#pragma once

#include "lobby/views/BulletinQueue.h"
#include "net/sarvik/Sarvik.h"

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace lobbyviews
{

class ILobbyViewsHost;
class COfflineMessage;

class CClientMessageShowDlg : public QWidget, private SarvikCallback
{
public:
    // Icon bitmaps loaded at most.
    static constexpr int kMaxIcons = 20;
    // Timers: 1 scrolls, 2 tells the lobby once whether a line is ready.
    static constexpr int kScrollTimer = 1;
    static constexpr int kReadyTimer = 2;

    // `manualClock`: the timers do not run by themselves; the owner calls Tick (tests).
    CClientMessageShowDlg(ILobbyViewsHost* host, QWidget* parent, bool manualClock = false);
    ~CClientMessageShowDlg() override;

    // Start-up: the offline-message object, the icons of `folder`'s "cfg" [messageIcon], the
    // bulletin download (URL id 39) into the local data folder's "msg.bak", the scroll timer.
    void Init(const std::string& folder);
    // The room in front changed (slot 1 while a room is in front, with its id).
    void Start(int slot, int roomId);
    // Adds a bulletin text (ILobby::AddBulletin and the download); true when it held lines.
    bool Merge(std::string_view xml);

    // Runs timer `id` once (the timers call it; tests with a manual clock call it themselves).
    void Tick(int id);
    // The period of a timer in ms (0: stopped).
    [[nodiscard]] int TimerPeriod(int id) const;

    [[nodiscard]] COfflineMessage* OfflineMessage() const { return m_offline; }
    [[nodiscard]] CBulletinQueue& Queue() { return m_queue; }
    [[nodiscard]] const BulletinSlot& Slot(int slot) const { return m_slots[slot & 1]; }
    [[nodiscard]] int X(int slot) const { return m_x[slot & 1]; }
    [[nodiscard]] int CurrentSlot() const { return m_slot; }
    [[nodiscard]] int TextWidth() const { return m_textWidth; }
    [[nodiscard]] int TextHeight() const { return m_textHeight; }
    [[nodiscard]] QFont SlotFont(int slot) const { return m_fonts[slot & 1]; }
    [[nodiscard]] int IconCount() const { return static_cast<int>(m_icons.size()); }
    // The text's rectangle in the bar.
    [[nodiscard]] QRect TextRect() const;

    // The download's completion (HTTP thread): merges the file.
    void OnDownload(int requestId, int status, const void* data, int size) override;
    void OnResponse(int requestId, int result, const char* data, int length) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool TakeNext();
    void Measure();
    void SetTimer(int id, int ms);
    void LoadIcons(const std::string& folder);
    // Hands a mouse event beside the line to what lies under the bar in the open rooms' windows.
    // True when a room window took it.
    bool PassToRooms(QMouseEvent* event);

    ILobbyViewsHost* m_host;
    bool m_manual;                       // timers driven by Tick only
    CBulletinQueue m_queue;
    COfflineMessage* m_offline = nullptr; // child
    int m_slot = 0;                      // 1 while a room is in front
    int m_roomId = 0;                    // the room in front
    int m_x[2] = {0, 0};                 // left edge of each slot's text
    int m_bottom[2] = {0, 0};            // client height recorded for each slot
    int m_textWidth = 0;
    int m_textHeight = 0;
    BulletinSlot m_slots[2];
    QFont m_fonts[2];
    bool m_hasText = false;
    bool m_lastAnswer = false;           // the last search found a line
    std::vector<QPixmap> m_icons;
    QTimer* m_timers[2] = {};            // scroll, ready
    int m_periods[2] = {0, 0};
    ISarvik* m_http = nullptr;
    int m_taskId = 7777;
    std::string m_file;                  // the download's file
    std::vector<QPointer<QWidget>> m_pressedRooms; // the widgets a passed-on press went to
};

// The half-transparent backdrop shown with the bar.
class CMessageBak : public QWidget
{
public:
    CMessageBak(CClientMessageShowDlg* bar, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void ActivateBar();
    CClientMessageShowDlg* m_bar;
};

} // namespace lobbyviews
