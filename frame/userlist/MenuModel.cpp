/*
 * Works out the right-button menu's contents and geometry from a user record, without touching a
 * widget or keeping state. Texts begin as fixed captions, some are replaced with the user's data,
 * and the finished set decides the item width. Strings are handled in GBK, while the captions are
 * written in UTF-8.
 */
#include "frame/userlist/MenuModel.h"

#include "frame/FrameText.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace TXR
{
namespace
{

// Stops at the array's end, so a field filled to its last byte without a zero is not overrun.
std::string Field(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

int Width(const std::string& gbk, const IGlyphMetrics& metrics)
{
    const std::u16string wide = platform::GbkToUtf16(gbk, platform::Conversion::Lossy).value_or(u"");
    float w = 0;
    for (char16_t c : wide)
        w += metrics.Advance(c);
    return static_cast<int>(w);
}

} // namespace

// The captions must keep the order of the MENU_ indices, since FillMenuTexts overwrites entries by
// index.
MenuTexts MenuCaptions()
{
    static const char* const captions[kMenuItemCount] = {"昵称等级", "复制昵称", "胜负平", "胜率逃跑总", "积分", "省份",
                                                         "城市", "请他离开", "测试网速", "赠送道具", "注册会员"};
    MenuTexts out;
    for (int i = 0; i < kMenuItemCount; ++i)
        out[static_cast<std::size_t>(i)] = platform::Utf8ToGbk(captions[i]).value_or("");
    return out;
}

MenuTexts FillMenuTexts(const tagUserData& u, const char* levelName)
{
    MenuTexts t = MenuCaptions();
    // Summing as double avoids integer overflow. With 30 wins, 15 losses, 3 draws and 2 flights
    // the total is 50, giving 60% and 4%; no games gives 0 instead of a division by zero.
    const double total = double(u.wins) + double(u.losses) + double(u.draws) + double(u.flights);
    const double winRate = total > 0 ? u.wins * 100.0 / total : 0.0;
    double fleeRate = u.flights > 0 && total > 0 ? u.flights * 100.0 / total : 0.0;
    if (fleeRate < 0.01)
        fleeRate = 0;
    const std::string nick = Field(u.nickname, sizeof u.nickname);
    const std::string province = Field(u.province, sizeof u.province);
    const std::string city = Field(u.city, sizeof u.city);
    const std::string unknown = FormatGbk("未知");
    t[MENU_RECORD] = FormatGbk("胜:%lu 负:%lu 平:%lu", static_cast<unsigned long>(u.wins),
                               static_cast<unsigned long>(u.losses), static_cast<unsigned long>(u.draws));
    t[MENU_RATES] = FormatGbk("胜率:%.0f%% 逃跑率:%.0f%% 总:%lu", winRate, fleeRate, static_cast<unsigned long>(total));
    t[MENU_PROVINCE] = FormatGbk("省份:%s", province.empty() ? unknown.c_str() : province.c_str());
    t[MENU_CITY] = FormatGbk("城市:%s", city.empty() ? unknown.c_str() : city.c_str());
    t[MENU_SCORE] = FormatGbk("积分:%" PRId64, u.score);
    t[MENU_NICK_LEVEL] = FormatGbk("%s 【%s】", nick.c_str(), levelName ? levelName : "");
    return t;
}

int MenuItemWidth(const MenuTexts& texts, const IGlyphMetrics& metrics)
{
    int w = kMenuMinTextWidth;
    for (const std::string& text : texts)
        w = std::max(w, Width(text, metrics));
    return w;
}

MenuPoint PlaceMenu(float x, float y, float mouseX, float mouseY, int menuW, int menuH, int viewW, int viewH,
                    int captionH)
{
    // A -1 in either coordinate takes both from the mouse.
    if (x == -1 || y == -1)
    {
        x = mouseX;
        y = mouseY;
    }
    // Pulls the menu back from the right edge: x 700 with width 150 in a view 800 wide becomes
    // 650.
    if (float(viewW) < float(menuW) + x)
        x = float(viewW - menuW);
    if (float(viewH) < float(menuH) + y + float(captionH))
        y = float(viewH - menuH - captionH);
    return MenuPoint{int(x), int(y)};
}

bool AskLeaveEnabled(const tagUserData& user, const tagUserData* own, WORD gameGenre)
{
    if (!own || own->userId == user.userId)
        return false;
    // The own user's operator flag overrides the checks below, so it is tested first.
    if (own->operatorFlag != 0)
        return true;
    // The other user's member level must be strictly lower: 2 against 3 passes, 3 against 3 does
    // not.
    return !(user.operatorFlag != 0 || (gameGenre & 0x40) || user.memberLevel >= own->memberLevel ||
             own->status == USER_WATCHING || user.status > USER_WATCHING);
}

std::array<std::uint8_t, 4> EncodeAskLeave(DWORD userId)
{
    std::array<std::uint8_t, 4> out{};
    platform::ByteWriter w(out.data(), out.size());
    // The low byte goes first: 0x01020304 becomes 04 03 02 01.
    w.WriteU32LE(userId);
    return out;
}

std::string ClipboardNickname(const tagUserData& user)
{
    const std::string nick = Field(user.nickname, sizeof user.nickname);
    return std::string(platform::GbkCut(nick, 31));
}

// Corners come first, then the top, bottom, left and right edges, then the centre. At 100 by 60
// the top edge is 80 by 10 and the centre 80 by 40; a side below 20 would give negative sizes.
std::array<MenuRect, 9> MenuFramePieces(int x0, int y0, int w, int h)
{
    return {MenuRect{x0, y0, 10, 10},
            MenuRect{x0 + w - 10, y0, 10, 10},
            MenuRect{x0, y0 + h - 10, 10, 10},
            MenuRect{x0 + w - 10, y0 + h - 10, 10, 10},
            MenuRect{x0 + 10, y0, w - 20, 10},
            MenuRect{x0 + 10, y0 + h - 10, w - 20, 10},
            MenuRect{x0, y0 + 10, 10, h - 20},
            MenuRect{x0 + w - 10, y0 + 10, 10, h - 20},
            MenuRect{x0 + 10, y0 + 10, w - 20, h - 20}};
}

} // namespace TXR
