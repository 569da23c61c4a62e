// A game folder with a small table look, users and a recording sink for the table area's tests.
#pragma once

#include "room/windows/TableFrame.h"
#include "room/windows/UserListCtrl.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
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

// Where a scroll bar's style puts its thumb and its groove, in the bar's pixels.
struct BarParts
{
    QRect thumb;
    QRect groove;
};

inline BarParts ScrollBarParts(QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    option.subControls = QStyle::SC_All;
    QStyle* style = bar->style();
    return {style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar),
            style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar)};
}

// Checks that a shown scroll bar's thumb reads as the thumb: at the start of the groove at the
// start, at its end at the end, and darker than the rest of the groove (the plain style drew a
// light thumb over most of a darker groove, so the dark rest looked like the thumb at the wrong
// end). Moves the bar to both ends.
inline void ExpectThumbReadsAsTheThumb(QScrollBar* bar, const std::function<void()>& settle)
{
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    const bool vertical = bar->orientation() == Qt::Vertical;
    const auto along = [vertical](QPoint p) { return vertical ? p.y() : p.x(); };
    for (const bool atEnd : {false, true})
    {
        SCOPED_TRACE(atEnd ? "at the end" : "at the start");
        bar->setValue(atEnd ? bar->maximum() : 0);
        settle();
        const auto [thumb, groove] = ScrollBarParts(bar);
        ASSERT_TRUE(groove.contains(thumb)) << "thumb " << along(thumb.topLeft()) << ".." << along(thumb.bottomRight());
        const int rest = vertical ? groove.height() - thumb.height() : groove.width() - thumb.width();
        ASSERT_GT(rest, 4);
        EXPECT_EQ(atEnd ? along(groove.bottomRight()) - along(thumb.bottomRight())
                        : along(thumb.topLeft()) - along(groove.topLeft()),
                  0);
        const QImage shot = bar->grab().toImage();
        const QPoint onThumb = thumb.center();
        const int restAt = atEnd ? along(groove.topLeft()) + rest / 2 : along(thumb.bottomRight()) + rest / 2;
        const QPoint onGroove = vertical ? QPoint(groove.center().x(), restAt) : QPoint(restAt, groove.center().y());
        EXPECT_LT(qGray(shot.pixel(onThumb)) + 30, qGray(shot.pixel(onGroove)))
            << "the thumb is darker than the groove: " << qGray(shot.pixel(onThumb)) << " against "
            << qGray(shot.pixel(onGroove));
    }
}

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
