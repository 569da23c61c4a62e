// The clipboard as the edit box reads it: text in code page 936.
#pragma once

#include <optional>
#include <string>

// Source of pasted text. Implementations convert to code page 936 themselves.
class IClipboard
{
public:
    IClipboard() = default;
    virtual ~IClipboard() = default;
    IClipboard(const IClipboard&) = delete;
    IClipboard& operator=(const IClipboard&) = delete;

    // The clipboard's text in code page 936; nothing when it holds no text or cannot be opened.
    [[nodiscard]] virtual std::optional<std::string> GetText() = 0;
};

// The clipboard GVNEdit::Paste reads (null: none, Paste does nothing). Borrowed: the owner
// clears it before destroying it. Main thread only.
void SetClipboard(IClipboard* clipboard);
[[nodiscard]] IClipboard* GetClipboard();
