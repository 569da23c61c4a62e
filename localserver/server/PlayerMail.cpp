// The totals file's mail records: each is written in the transaction that pays what it tells
// (a task's reward, a match prize, a magic face or a prop bought, a sign-up fee given back), so the
// mailbox shows exactly what the server did, and read back newest first.
#include "localserver/server/PlayerMail.h"

#include "localserver/server/MagicFaceOffers.h"
#include "localserver/server/RoomProps.h"
#include "localserver/server/StoreStatement.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <sqlite3.h>

namespace localserver
{

namespace
{

using store::Statement;

// Notes are stored as GBK while the mailbox shows UTF-8. A conversion that fails gives an empty
// string, so the mail still appears, only without the name.
std::string Utf8(const std::string& gbk)
{
    return platform::GbkToUtf8(gbk, platform::Conversion::Lossy).value_or(std::string());
}

} // namespace

// Opens no transaction of its own: callers run it inside theirs and roll back when it returns
// false, so that beans never move without their mail. It inserts the record first and then trims
// the player's mailbox.
bool CTotalsStore::AddMail(DWORD userId, const StoredMail& mail)
{
    Statement add(m_db, "INSERT INTO mail (user_id, when_sec, kind, ref_id, beans, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!add)
        return false;
    sqlite3_bind_int64(add.get(), 1, userId);
    sqlite3_bind_int64(add.get(), 2, mail.whenSec);
    sqlite3_bind_int64(add.get(), 3, static_cast<int>(mail.kind));
    sqlite3_bind_int64(add.get(), 4, mail.refId);
    sqlite3_bind_int64(add.get(), 5, mail.beans);
    // Bound as a blob because the bytes are GBK, not the UTF-8 that SQLite expects of text.
    // SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_blob(add.get(), 6, mail.note.data(), static_cast<int>(mail.note.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(add.get()) != SQLITE_DONE)
        return false;
    // Keeps the kMailKept highest ids of this player, whatever their times say. If the limit were
    // 3 and the ids 4, 5, 7 and 9, record 4 would go. Other players' mails are untouched.
    Statement prune(m_db, "DELETE FROM mail WHERE user_id = ?1 AND id NOT IN"
                          " (SELECT id FROM mail WHERE user_id = ?1 ORDER BY id DESC LIMIT ?2)");
    if (!prune)
        return false;
    sqlite3_bind_int64(prune.get(), 1, userId);
    sqlite3_bind_int64(prune.get(), 2, static_cast<std::int64_t>(kMailKept));
    return sqlite3_step(prune.get()) == SQLITE_DONE;
}

// Pays one prize in a transaction of its own, so it must not be called while another is open:
// SQLite refuses a nested BEGIN. EndMatch does the same work for all prizes of a match together
// with its fees.
bool CTotalsStore::PayPrize(DWORD userId, std::int64_t beans, int place, const std::string& matchTitle,
                            std::int64_t nowSec, const PlayerTotals& initial)
{
    if (beans < 0 || !CheckFile() || !Exec("BEGIN IMMEDIATE"))
        return false;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "user %u's match prize: %s failed: %s", userId, what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return false;
    };
    if (!Ensure(userId, initial))
        return fail("making the totals row");
    // Only the beans are filled in, as this record is added to the stored totals and does not
    // replace them.
    PlayerTotals add;
    add.beans = beans;
    if (!Add(userId, add))
        return fail("paying the prize");
    // The place travels in the reference field and the title in the note, which is how MailTextsOf
    // reads them back for this kind.
    if (!AddMail(userId, {nowSec, MailKind::MatchPrize, place, beans, matchTitle}))
        return fail("the prize's mail");
    if (!Exec("COMMIT"))
        return fail("the commit");
    return true;
}

// Newest first by time, with the id settling ties: of two mails written in the same second, the
// one with the higher id comes first. A limit of 0 or a closed database gives an empty list.
std::vector<StoredMail> CTotalsStore::Mail(DWORD userId, std::size_t limit)
{
    std::vector<StoredMail> mail;
    if (!m_db || limit == 0)
        return mail;
    Statement read(m_db, "SELECT when_sec, kind, ref_id, beans, note FROM mail WHERE user_id = ?1"
                         " ORDER BY when_sec DESC, id DESC LIMIT ?2");
    if (!read)
        return mail;
    sqlite3_bind_int64(read.get(), 1, userId);
    sqlite3_bind_int64(read.get(), 2, static_cast<std::int64_t>(limit));
    while (sqlite3_step(read.get()) == SQLITE_ROW)
    {
        StoredMail m;
        m.whenSec = sqlite3_column_int64(read.get(), 0);
        // The number is not checked here; a kind without a case in MailTextsOf is dropped there.
        m.kind = static_cast<MailKind>(sqlite3_column_int64(read.get(), 1));
        m.refId = static_cast<int>(sqlite3_column_int64(read.get(), 2));
        m.beans = sqlite3_column_int64(read.get(), 3);
        // SQLite returns a null pointer for an empty blob, and the note then stays empty. The
        // length is asked for after the pointer, the order SQLite advises.
        if (const void* note = sqlite3_column_blob(read.get(), 4))
            m.note.assign(static_cast<const char*>(note), static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 4)));
        mail.push_back(std::move(m));
    }
    return mail;
}

// What refId and note mean depends on the kind, so each case reads them its own way. The result
// can be shorter than the input, so positions in the two lists need not match.
std::vector<MailText> MailTextsOf(const std::vector<StoredMail>& mail)
{
    std::vector<MailText> texts;
    for (const StoredMail& m : mail)
    {
        const std::string beans = std::to_string(m.beans);
        switch (m.kind)
        {
        case MailKind::TaskReward:
        {
            const std::string name = Utf8(m.note);
            texts.push_back({"游戏任务", "任务完成：" + name,
                             "您完成了任务“" + name + "”，奖励 " + beans + " 金豆已存入您的帐户。", m.whenSec});
            break;
        }
        case MailKind::MatchPrize:
        {
            const std::string title = Utf8(m.note);
            texts.push_back({"比赛", "比赛奖励：" + title + " 第" + std::to_string(m.refId) + "名",
                             "恭喜您在“" + title + "”中获得第" + std::to_string(m.refId) + "名，奖励 " + beans +
                                 " 金豆已存入您的帐户。",
                             m.whenSec});
            break;
        }
        case MailKind::MagicFace:
        {
            // The offer's name is already UTF-8 and needs no conversion. An id missing from the
            // offer list still gets a mail, named by its number, so old purchases stay readable
            // when the list changes.
            const MagicFaceOffer* offer = FindMagicFaceOffer(static_cast<std::uint32_t>(m.refId));
            const std::string name = offer ? offer->name : "魔法表情 " + std::to_string(m.refId);
            texts.push_back({"道具商城", "购买成功：" + name,
                             "您用 " + beans + " 金豆购买了魔法表情“" + name + "”，可在游戏中使用。", m.whenSec});
            break;
        }
        case MailKind::Prop:
        {
            // Looked up like a magic face, but the offer's note is added in brackets after the
            // name. Without an offer the brackets are left out as well.
            const RoomPropOffer* offer = FindRoomPropOffer(static_cast<std::uint32_t>(m.refId));
            const std::string name = offer ? offer->name : "道具 " + std::to_string(m.refId);
            const std::string what = offer ? std::string("（") + offer->note + "）" : std::string();
            texts.push_back({"道具商城", "购买成功：" + name,
                             "您用 " + beans + " 金豆购买了道具“" + name + "”" + what +
                                 "，已放入您的背包。在“我的物品”中查看。",
                             m.whenSec});
            break;
        }
        case MailKind::FeeReturned:
        {
            const std::string title = Utf8(m.note);
            // Here refId carries the reason for the return, not an id or a place: kFeeWithdrawn
            // tells the player that he withdrew, any other value that the match did not start.
            texts.push_back({"比赛", "报名费退还：" + title,
                             m.refId == kFeeWithdrawn
                                 ? "您已退出“" + title + "”的报名，报名费 " + beans + " 金豆已退还到您的帐户。"
                                 : "“" + title + "”没有开赛，您的报名费 " + beans + " 金豆已退还到您的帐户。",
                             m.whenSec});
            break;
        }
        // Written by ReturnMatchFees for matches that had started but did not finish, hence a
        // different text from the case above.
        case MailKind::MatchFeeReturned:
        {
            const std::string title = Utf8(m.note);
            texts.push_back({"比赛", "报名费退还：" + title,
                             "“" + title + "”比赛因服务器停止未能结束，您的报名费 " + beans + " 金豆已退还到您的帐户。",
                             m.whenSec});
            break;
        }
        default:
            break; // a record of a later program
        }
    }
    return texts;
}

} // namespace localserver
