// CTableCtrl: the room tab bar: a strip with the room text and buttons over one hosted window.
#pragma once

#include "room/windows/TableTypes.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace room
{

// Ids of the bar's controls.
inline constexpr UINT kTabMore = 5025;        // "更多"
inline constexpr UINT kTabSettings = 5026;    // "设置"
inline constexpr UINT kTabQuickJoin = 5027;   // "快速加入"
inline constexpr UINT kTabClose = 5028;       // "退出"
inline constexpr UINT kTabProps = 5031;       // "常用道具"
inline constexpr UINT kTabManualMatch = 5032; // "手动撮合"
inline constexpr UINT kTabManualGroup = 5033; // "手动分组"
inline constexpr UINT kTabRoomText = 43425;   // the room information text

class CTableCtrl : public QWidget
{
public:
    explicit CTableCtrl(QWidget* parent = nullptr);
    ~CTableCtrl() override;

    // Creates the bar under `parent` at `rect`, hosting `hosted` below its 22-pixel strip; the
    // buttons' clicks go to `sink` as table events. Only the close button starts shown.
    // `hosted` is shown inside the bar but stays borrowed: the bar lets go of it (hidden, without
    // parent) when it is destroyed. `sink` is borrowed.
    bool Create(DWORD style, const QRect& rect, QWidget* parent, UINT id, QWidget* hosted, ITableSink* sink);
    // Shows, hides, enables or disables one control by id; other ids are ignored.
    void ShowItem(UINT id, bool show);
    void EnableItem(UINT id, bool enable);
    // The room information text (code page 936). It ends before the leftmost shown button and
    // is elided there, with the whole text as its tip.
    void SetRoomText(const char* text);

    // The control with this id, or null.
    [[nodiscard]] QWidget* Item(UINT id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    // Fits the room text between its left edge and the leftmost shown button.
    void PlaceRoomText();

    QPointer<QWidget> m_hosted;    // window under the strip (borrowed)
    QPushButton* m_more = nullptr; // children of the bar
    QPushButton* m_settings = nullptr;
    QPushButton* m_quickJoin = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_props = nullptr;
    QPushButton* m_manualMatch = nullptr;
    QPushButton* m_manualGroup = nullptr;
    QLabel* m_roomText = nullptr;
    QString m_roomName;           // the whole room text, which m_roomText shows as far as it fits
    ITableSink* m_sink = nullptr; // borrowed
};

} // namespace room
