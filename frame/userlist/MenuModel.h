// The right-button menu as logic: the texts it fills for a user, its width, where it opens,
// which items are enabled, and the record that asks a user to leave.
#pragma once

#include "frame/chat/GlyphMetrics.h"
#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <array>
#include <cstdint>
#include <string>

namespace TXR
{

enum MenuItem : int
{
    MENU_NICK_LEVEL = 0,
    MENU_COPY_NICK = 1,
    MENU_RECORD = 2,
    MENU_RATES = 3,
    MENU_SCORE = 4,
    MENU_PROVINCE = 5,
    MENU_CITY = 6,
    MENU_ASK_LEAVE = 7,
    MENU_NET_TEST = 8,
    MENU_GIFT = 9,
    MENU_REGISTER = 10,
};
inline constexpr int kMenuItemCount = 11;
inline constexpr int kMenuMinTextWidth = 112;
inline constexpr int kMenuBorder = 8; // on each side of the items
inline constexpr WORD SUB_ASK_LEAVE = 4; // frame main 101

using MenuTexts = std::array<std::string, kMenuItemCount>;

// The initial captions (code page 936).
[[nodiscard]] MenuTexts MenuCaptions();
// The captions with a user's facts filled in (code page 936); levelName is the level of the
// user's score.
[[nodiscard]] MenuTexts FillMenuTexts(const tagUserData& user, const char* levelName);
// Width of the items: the widest of the item texts, at least 112, so that no line is cut.
[[nodiscard]] int MenuItemWidth(const MenuTexts& texts, const IGlyphMetrics& metrics);
[[nodiscard]] constexpr int MenuHeight(int itemHeight) { return itemHeight * kMenuItemCount + 16; }

struct MenuPoint
{
    int x = 0;
    int y = 0;
};
// Where the menu opens: at (x, y), or at the mouse when either is -1, moved inside the view
// (the bottom limit leaves room for the caption strip).
[[nodiscard]] MenuPoint PlaceMenu(float x, float y, float mouseX, float mouseY, int menuW, int menuH, int viewW,
                                  int viewH, int captionH);

// Whether the viewer may ask the user to leave. own null: nobody is asked.
[[nodiscard]] bool AskLeaveEnabled(const tagUserData& user, const tagUserData* own, WORD gameGenre);

// SUB_ASK_LEAVE, game to server, 4 bytes: DWORD user id.
[[nodiscard]] std::array<std::uint8_t, 4> EncodeAskLeave(DWORD userId);

// The nickname as it goes to the clipboard: at most 31 bytes, cut on a character boundary.
[[nodiscard]] std::string ClipboardNickname(const tagUserData& user);

// The nine pieces of the menu frame cut from a picture's rectangle with 10-pixel borders:
// corners top-left, top-right, bottom-left, bottom-right; edges top, bottom, left, right; centre.
struct MenuRect
{
    int x = 0, y = 0, w = 0, h = 0;
};
[[nodiscard]] std::array<MenuRect, 9> MenuFramePieces(int x0, int y0, int w, int h);

} // namespace TXR
