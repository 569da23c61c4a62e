// CMessageBoxDlgEx: the room's non-modal server notice with two link buttons (system notices
// 105 and 106).
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class QLabel;
class QPushButton;

namespace room
{

inline constexpr std::size_t kNoticeRecordSize = 844;

// The 844-byte notice record, as read (texts code page 936, cut at their first NUL).
struct tagLinkNotice
{
    std::string caption; // char[32] at 2
    std::string text;    // char[256] at 34
    std::string label2;  // char[16] at 290: button 22055
    std::string link2;   // char[256] at 306
    std::string label1;  // char[16] at 562: button 22054
    std::string link1;   // char[256] at 578
};
// Reads a record; false unless it is exactly 844 bytes.
[[nodiscard]] bool ParseLinkNotice(std::span<const std::uint8_t> bytes, tagLinkNotice& out);

class CMessageBoxDlgEx : public QDialog
{
public:
    explicit CMessageBoxDlgEx(QWidget* parent = nullptr);

    // Told the notice's kind when button 22054 is clicked (the room view's link action).
    void SetRoomView(std::function<void(DWORD kind)> onLinkAction) { m_onLinkAction = std::move(onLinkAction); }
    void SetKind(DWORD kind) { m_kind = kind; }
    [[nodiscard]] DWORD GetKind() const { return m_kind; }
    // Copies the notice: title, text and both button labels.
    void SetMessage(const tagLinkNotice& notice);
    // Opens a button's link; only http and https links are passed (default: the desktop browser).
    void SetLinkOpener(std::function<bool(const std::string&)> opener) { m_openLink = std::move(opener); }

    // Button 22054: its link, then the room view's link action; hides the dialog.
    void OnFirstButton();
    // Button 22055: its link; hides the dialog.
    void OnSecondButton();

    [[nodiscard]] QLabel* Text() const { return m_text; }
    [[nodiscard]] QPushButton* FirstButton() const { return m_first; }
    [[nodiscard]] QPushButton* SecondButton() const { return m_second; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OpenLink(const std::string& link);

    tagLinkNotice m_notice;                             // the record's copy
    DWORD m_kind = 0;                                   // 0 for notice 105, 1 for 106
    std::function<void(DWORD)> m_onLinkAction;          // the room view's link action
    std::function<bool(const std::string&)> m_openLink; // link opener
    QLabel* m_text = nullptr;                           // 22056
    QPushButton* m_first = nullptr;                     // 22054
    QPushButton* m_second = nullptr;                    // 22055
};

} // namespace room
