// CMessageBoxDlg: the room's modal message dialog for server notices, with optional choices.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace room
{

inline constexpr std::size_t kMessageBoxInfoSize = 1876;

// The 1876-byte message record, as read (texts code page 936, cut at their first NUL).
struct tagMessageBoxInfo
{
    DWORD kind = 0;                   // 0 plain message; else the player answers with a choice
    DWORD value = 0;                  // sent back with the answer
    std::string caption;              // char[32] at 10
    std::string text;                 // char[256] at 42
    std::string label2;               // char[16] at 298: button 23001
    std::string link2;                // char[256] at 314
    std::string label1;               // char[16] at 570: button 23000
    std::string link1;                // char[256] at 586
    std::vector<std::string> choices; // char[1024] at 852: NUL-separated, trimmed, empty ones left out
};
// Reads a record; false unless it is exactly 1876 bytes.
[[nodiscard]] bool ParseMessageBoxInfo(std::span<const std::uint8_t> bytes, tagMessageBoxInfo& out);

// Lines (ended by a line feed, the last byte, or 76 bytes) and the longest line in bytes.
struct MessageTextSize
{
    int lines = 0;
    int longest = 0;
};
[[nodiscard]] MessageTextSize MeasureText(std::string_view text);

// Sends the player's choice to the server (the room view).
class IMessageBoxAnswer
{
public:
    virtual void SendDialogAnswer(BYTE choice, DWORD value) = 0;

protected:
    ~IMessageBoxAnswer() = default;
};

class CMessageBoxDlg : public QDialog
{
public:
    explicit CMessageBoxDlg(QWidget* parent = nullptr);

    // Fills the dialog from the record: texts, size, choices.
    void SetMessage(const tagMessageBoxInfo& info);
    // Keeps the room view (borrowed) through which a choice is answered; null: none.
    void SetRoomView(IMessageBoxAnswer* view) { m_view = view; }
    // Opens a button's link; only http and https links are passed (default: the desktop browser).
    void SetLinkOpener(std::function<bool(const std::string&)> opener) { m_openLink = std::move(opener); }

    // The first button (accept, result 1) and the second (reject, result 0).
    void OnFirstButton();
    void OnSecondButton();

    [[nodiscard]] QComboBox* Choices() const { return m_choices; }
    [[nodiscard]] QLabel* Text() const { return m_text; }
    [[nodiscard]] QPushButton* FirstButton() const { return m_first; }
    [[nodiscard]] QPushButton* SecondButton() const { return m_second; }

private:
    void OpenLink(const std::string& link);

    tagMessageBoxInfo m_info;                           // the record's copy
    IMessageBoxAnswer* m_view = nullptr;                // borrowed
    QComboBox* m_choices = nullptr;                     // 23002
    QLabel* m_choiceLabel = nullptr;                    // 23003 "感言："
    QLabel* m_text = nullptr;                           // 23005
    QPushButton* m_first = nullptr;                     // 23000, default
    QPushButton* m_second = nullptr;                    // 23001
    std::function<bool(const std::string&)> m_openLink; // link opener
};

} // namespace room
