// A game folder with a small table look, users and a recording sink for the table area's tests.
#pragma once

#include "room/windows/TableFrame.h"
#include "room/windows/UserListCtrl.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace room::testing
{

// Cells of 100 × 80; three chairs at (10,10)-(44,44), (56,10)-(90,44), (33,46)-(67,78).
struct TableLook
{
    static constexpr int kCellW = 100;
    static constexpr int kCellH = 80;
    static constexpr LayoutRect kChairs[3] = {{10, 10, 44, 44}, {56, 10, 90, 44}, {33, 46, 67, 78}};
};

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Writes GameSet.dll (variable form, three chairs) and the pictures into `folder`.
inline void WriteGameFolder(const QString& folder, bool withLock = true,
                            QSize wait = {TableLook::kCellW, TableLook::kCellH})
{
    std::vector<std::uint8_t> b(56 + 44 * 3);
    b[0] = static_cast<std::uint8_t>(b.size());
    b[1] = static_cast<std::uint8_t>(b.size() >> 8);
    b[2] = 2;
    b[3] = 3;
    Put32(b, 4, 0x000000FF);  // names in red
    Put32(b, 12, 0x00FFFFFF); // caption in white
    Put32(b, 16, 98);         // lock anchor
    Put32(b, 20, 78);
    const std::uint32_t caption[4] = {30, 0, 70, 10};
    for (int i = 0; i < 4; ++i)
        Put32(b, 40 + 4 * i, caption[i]);
    for (int c = 0; c < 3; ++c)
    {
        const std::size_t at = 56 + 44 * c;
        const LayoutRect& r = TableLook::kChairs[c];
        const std::uint32_t name[4] = {
            static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.bottom),
            static_cast<std::uint32_t>(r.right), static_cast<std::uint32_t>(r.bottom + 12)};
        for (int i = 0; i < 4; ++i)
            Put32(b, at + 4 * i, name[i]);
        Put32(b, at + 16, r.left);
        Put32(b, at + 20, r.top);
        Put32(b, at + 24, r.right);
        Put32(b, at + 28, r.bottom);
        Put32(b, at + 32, r.right - 10); // ready point
        Put32(b, at + 36, r.top);
        Put32(b, at + 40, 0x22);
    }
    std::ofstream(folder.toStdString() + "/GameSet.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    const auto save = [&](const char* name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(folder + "/" + name, "PNG"));
    };
    save("GameWait.sdk", wait, QColor(0x20, 0x80, 0x40));
    save("GamePlay.sdk", QSize(50, 50), QColor(0xA0, 0x20, 0x20));
    save("UserReady.BMP", QSize(10, 10), QColor(0xFF, 0xD0, 0x00));
    if (withLock)
        save("Locker.BMP", QSize(12, 12), QColor(0x00, 0x00, 0xFF));
}

// Records every event it receives as text "kind:table:chair".
class RecordingSink final : public ITableSink
{
public:
    bool OnTableEvent(const tagTableEvent* e) override
    {
        events.push_back(std::to_string(e->kind) + ":" +
                         std::to_string(static_cast<int>(static_cast<short>(e->table))) + ":" +
                         std::to_string(static_cast<int>(static_cast<short>(e->chair))));
        return true;
    }
    std::vector<std::string> events;
};

// A user record with a nickname, gender and status.
inline tagUserData MakeUser(DWORD id, const char* nickname, BYTE gender = 1, BYTE status = USER_SEATED)
{
    tagUserData d{};
    d.userId = id;
    std::strncpy(d.nickname, nickname, sizeof d.nickname - 1);
    d.gender = gender;
    d.status = status;
    d.table = USER_NO_TABLE;
    d.chair = USER_NO_TABLE;
    return d;
}

// The users of a user list: a user table with the columns the server described; no own user.
class UsersSource final : public IUserListSource
{
public:
    IUserItem* FindUserById(DWORD id) const override { return users.FindUserById(id); }
    IUserItem* GetMeUserItem() const override { return nullptr; }
    const std::vector<tagUserColumn>& GetColumnList() const override { return columns; }
    const char* GetLevelName(std::int64_t) const override { return ""; }
    CClientUserManager users;
    std::vector<tagUserColumn> columns;
};

} // namespace room::testing
