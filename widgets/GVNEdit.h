// Single-line text input: ASCII and Chinese characters, a scrolling window, a blinking caret.
#pragma once

#include "engine/Skorv.h"
#include "widgets/GVNFontControl.h"

#include <string>

// Keeps its text as UTF-16 (at most 250 characters) and shows the stretch from the window start
// that fits its width. Takes the focus on a left press inside and loses it on a held-button
// message outside. Main thread only; the caret blink counter is shared by every box.
class GVNEdit : public GVNFontControl
{
public:
    static constexpr int kMaxLength = 250; // characters

    GVNEdit();
    ~GVNEdit() override;

    [[nodiscard]] bool Create(int x, int y, int w, int h, Font_Desc font, int maxLength, bool border,
                              int editType);
    // Type 4: Left, Top, Width, Height, EditSize required; Border, EditType, CursorColor, font attributes.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // Max length = min(n, 250); clears the text.
    void SetMaxLength(int n);
    [[nodiscard]] int GetMaxLength() const { return m_maxLength; }
    // Replaces the text (code page 936; null is ignored) and puts the caret at its end.
    void SetText(const char* text);
    // The text in code page 936 (valid until the next call).
    [[nodiscard]] const char* GetText();
    [[nodiscard]] const char16_t* GetWideText() const { return m_text.c_str(); }
    // Inserts the clipboard's text at the caret up to the max length.
    void Paste();
    // 2 accepts only the digits 0-9; any other value accepts everything.
    void SetEditType(int type) { m_editType = type; }
    void SetBackColor(DWORD color);
    void SetHighlightRect(int w, int h);

    [[nodiscard]] int GetCaret() const { return m_caret; }
    [[nodiscard]] int GetWindowStart() const { return m_windowStart; }
    [[nodiscard]] int GetWindowEnd() const { return m_windowEnd; }
    [[nodiscard]] int GetCaretX() const { return m_caretX; }

    void FreeResources() override;
    void Render(float scaleX, float scaleY) override;
    void OnLButtonDown(float x, float y) override;
    void OnLButtonUp(float x, float y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    virtual void FireUserEvent() { m_evUser.Fire(); }
    virtual void OnEnter() { m_evEnter.Fire(); }
    // Index of the character under the view point (x, y).
    [[nodiscard]] virtual int GetCharIndexAt(float x, float y);
    virtual void OnKeyDown(int vk);
    // Inserts the double-byte character code (lead << 8 | trail) at the caret.
    [[nodiscard]] virtual bool OnImeChar(unsigned code);

    GVNEvent m_evEnter; // Return was pressed
    GVNEvent m_evUser;  // fired only by FireUserEvent

private:
    // Inserts ch at index i when the edit type accepts it; the caller moves the caret.
    bool InsertAt(int i, char16_t ch);
    // Pixel width of the characters [from, to).
    [[nodiscard]] int Measure(int from, int to);
    void FitWindow();
    void PlaceCaret();
    void KeepCaretVisible();
    void ResetHighlight() { SetHighlightRect(0, 0); }

    int m_maxLength = kMaxLength;    // EditSize, at most 250
    EngineQuad m_highlight{};        // highlight rectangle at the box's corner
    int m_editType = 0;              // 2: digits only
    DWORD m_caretColor = 0xFF000000; // caret line colour
    bool m_border = false;           // draw an outline
    std::u16string m_text;           // the text
    std::string m_narrow;            // GetText's conversion
    int m_caretX = 0;                // absolute x of the caret; 0 = not yet placed
    int m_windowStart = 0;           // first character shown
    int m_caret = 0;                 // caret index
    int m_windowEnd = 0;             // one past the last character shown
};
