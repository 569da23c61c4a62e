// The marquee banner as logic: room notices (award records and notices sent in fragments as
// small XML documents), task texts, which item is on show, and where the icon and text stand.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace TXR
{

inline constexpr int kMarqueeRollMode = 5;             // task texts roll upwards
inline constexpr std::size_t kMarqueeTextMax = 1023;   // bytes of an item's text
inline constexpr std::size_t kMarqueeAssembly = 51200; // bytes of an assembled notice
inline constexpr std::size_t kMarqueeFragmentHead = 8; // [WORD number][WORD count][DWORD length]
inline constexpr std::size_t kMarqueeAwardHead = 12;   // award record head before its text
inline constexpr int kMarqueeTextTop = 10;             // the text's row inside the strip

struct MarqueeItem
{
    int id = 0;       // task id of a task text (-1 for the no-task text)
    int mode = 0;     // kMarqueeRollMode = rolling; the notice's icon id otherwise
    int size = 16;    // font size
    DWORD colour = 0; // text colour; shown with alpha 0xFF
    int event = 0;    // the notice's event number (kept)
    std::string text; // code page 936, at most kMarqueeTextMax bytes
    int page = 0;     // page kind to open on a click, 0 = none
    int count = 0;    // times still to be shown
};

// The layout's settings of the strip (its custom element) and its geometry.
struct MarqueeSettings
{
    int delayMs = 0;       // pause between roll steps of a task text
    int taskFontSize = 16; // font size of task texts
    DWORD taskColour = 0xFFFFFFFFu;
    float moveLength = 5.0f; // pixels a notice moves per frame
    int offsetX = 0;         // the background's offset to the left
    int formWidth = 0;       // width of the strip
    int iconWidth = 0;       // width of the icon in front of the text
};

// What the marquee shows this frame, for the form to apply.
struct MarqueeView
{
    bool visible = false;
    float iconX = 0; // relative to the strip
    float textX = 0; // relative to the strip
    int textY = kMarqueeTextTop;
    int textWidth = 0;                 // width given to the text control
    const MarqueeItem* item = nullptr; // the item on show, or null
};

// Outcome of taking one notice fragment.
enum class FragmentResult
{
    Taken,     // appended; more fragments are expected
    Completed, // the last fragment: the notice was parsed (see the notice list)
    Refused,   // not taken; assembly is unchanged
    Dropped,   // not taken; the assembly was reset
};

class MarqueeQueue
{
public:
    // Measures the width in pixels of a code-page-936 text at a font size.
    using MeasureText = std::function<int(const std::string& text, int size)>;

    MarqueeQueue(MarqueeSettings settings, MeasureText measure);

    [[nodiscard]] const MarqueeSettings& Settings() const { return m_settings; }
    // Takes the values of the layout's custom element; the pause starts at the delay.
    void ApplySettings(const MarqueeSettings& settings);

    // A task text (code page 936) with its task id.
    void AddTaskText(const std::string& text, int id);
    // An award record: [BYTE mode][BYTE flags][BYTE size][1][DWORD colour][WORD page]
    // [WORD text size][text]. False when the text runs past the record.
    bool AddAwardNotice(const void* record, std::size_t size);
    // A fragment: [WORD number][WORD count][DWORD length][length bytes]. Fragment 0 restarts
    // the assembly; a fragment is taken only when it follows the last one taken.
    FragmentResult AddNoticeFragment(const void* record, std::size_t size);
    // The number of the last fragment taken, -1 when none is pending.
    [[nodiscard]] int LastFragment() const { return m_lastFragment; }
    // Parses an assembled notice and adds its messages; false when it is not a notice.
    bool ParseNotice(const char* xml, std::size_t size);

    // The title bar's task button; hasTaskForms/taskFormsEmpty describe the task store.
    void ShowTaskNotice(bool hasTaskForms, bool taskFormsEmpty);
    // The task button while a task runs: its line (code page 936) shows next. Task texts shown
    // already go, so that only the latest is kept; one still waiting to show stays before it.
    void ShowTaskLine(const std::string& text, int id);

    // One frame; dt in seconds.
    void Update(float dt);
    [[nodiscard]] const MarqueeView& View() const { return m_view; }
    // True while an item is on show.
    [[nodiscard]] bool IsBusy() const { return m_busy; }
    // The page to open for a left click inside the strip, 0 for none.
    [[nodiscard]] int PageForClick() const;

    [[nodiscard]] const std::list<MarqueeItem>& Notices() const { return m_notices; }
    [[nodiscard]] const std::list<MarqueeItem>& Tasks() const { return m_tasks; }

private:
    void StartItem(MarqueeItem& item);
    void EndItem();
    void ResetAssembly();

    MarqueeSettings m_settings;
    MeasureText m_measure;            // text widths
    std::list<MarqueeItem> m_notices; // room notices, in arrival order
    std::list<MarqueeItem> m_tasks;   // task texts, in arrival order
    MarqueeItem* m_current = nullptr; // the item on show (in one of the lists)
    MarqueeItem m_template;           // notice fields persist from one message to the next
    MarqueeView m_view;               // positions for the form
    bool m_busy = false;              // an item is on show
    float m_x = 0;                    // left edge of the icon while a notice scrolls
    float m_pause = 0;                // seconds before the next roll step
    float m_showTime = 0;             // seconds of pauses left for a task text
    int m_showFrames = 0;             // frames a task text still stays, rolled or not
    int m_rollStep = 0;               // pixels rolled in the current step
    int m_textWidth = 0;              // measured width of the text on show
    std::vector<char> m_assembly;     // notice bytes gathered from fragments
    int m_lastFragment = -1;          // -1 = none yet
};

} // namespace TXR
