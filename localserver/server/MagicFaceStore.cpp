// The totals file's magic faces: a purchase pays beans and moves the face's end in one
// transaction; the faces a player bought are read back with their ends.
#include "localserver/server/StoreStatement.h"
#include "localserver/server/TotalsStore.h"

#include "platform/Log.h"

#include <sqlite3.h>

namespace localserver
{

namespace
{

using store::Statement;

} // namespace

// The shared m_pay statement decides the outcome. When it changes a row, the face's end and the
// mail are written and the transaction commits; otherwise it rolls back and the answer is
// TooFewBeans with the current beans. Bad arguments and database errors return a default answer.
MagicFaceBuyAnswer CTotalsStore::BuyMagicFace(DWORD userId, int faceId, std::int64_t price, std::int64_t seconds,
                                              std::int64_t nowSec, const PlayerTotals& initial)
{
    MagicFaceBuyAnswer answer;
    if (price < 0 || faceId <= 0 || seconds <= 0 || !CheckFile())
        return answer;
    if (!Exec("BEGIN IMMEDIATE"))
        return answer;
    // The error text is read before the ROLLBACK, which would replace it. A fresh answer is
    // returned so that an end already read into `answer` does not leave with a failed purchase.
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "user %u's purchase of magic face %d: %s failed: %s", userId,
                 faceId, what, sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return MagicFaceBuyAnswer{};
    };
    // A player without a totals row gets one from `initial` first, because the payment can only
    // change a row that exists.
    if (!Ensure(userId, initial))
        return fail("making the row");
    sqlite3_bind_int64(m_pay, 1, userId);
    sqlite3_bind_int64(m_pay, 2, price);
    const int paidRc = sqlite3_step(m_pay);
    sqlite3_reset(m_pay);
    sqlite3_clear_bindings(m_pay);
    if (paidRc != SQLITE_DONE)
        return fail("taking the beans");
    // Read straight after the payment, since the next writing statement replaces the change count.
    // No changed row means too few beans, which is not an error.
    const bool paid = sqlite3_changes(m_db) == 1;
    if (paid)
    {
        // Time is added to whichever is later, now or the old end. With now 1000 and 86400
        // seconds, a first purchase ends at 87400, one still running to 5000 moves to 91400, and
        // one that ran out at 400 ends at 87400.
        Statement extend(m_db, "INSERT INTO magic_faces (user_id, face_id, until_sec) VALUES (?1, ?2, ?3 + ?4)"
                               " ON CONFLICT(user_id, face_id) DO UPDATE SET until_sec = MAX(until_sec, ?3) + ?4"
                               " RETURNING until_sec");
        if (!extend)
            return fail("preparing the face's end");
        sqlite3_bind_int64(extend.get(), 1, userId);
        sqlite3_bind_int64(extend.get(), 2, faceId);
        sqlite3_bind_int64(extend.get(), 3, nowSec);
        sqlite3_bind_int64(extend.get(), 4, seconds);
        if (sqlite3_step(extend.get()) != SQLITE_ROW)
            return fail("moving the face's end");
        answer.untilSec = sqlite3_column_int64(extend.get(), 0);
        // The first step gave the RETURNING row; this one runs the statement to its end before the
        // commit.
        if (sqlite3_step(extend.get()) != SQLITE_DONE)
            return fail("moving the face's end");
        // The face id goes in as the mail's reference, from which MailTextsOf finds the name, so
        // the note stays empty.
        if (!AddMail(userId, {nowSec, MailKind::MagicFace, faceId, price, {}}))
            return fail("the purchase's mail");
    }
    // Loaded inside the transaction, so the beans reported are those right after this payment.
    const std::optional<PlayerTotals> totals = Load(userId);
    if (!totals)
        return fail("reading the beans");
    if (!Exec(paid ? "COMMIT" : "ROLLBACK"))
    {
        (void)Exec("ROLLBACK");
        return MagicFaceBuyAnswer{};
    }
    answer.result = paid ? BuyResult::Bought : BuyResult::TooFewBeans;
    answer.beans = totals->beans;
    if (!paid)
        answer.untilSec = 0;
    return answer;
}

// Faces whose time has run out are listed too, so the caller must compare each end with the clock.
// Without an open database the list is empty.
std::vector<StoredMagicFace> CTotalsStore::MagicFaces(DWORD userId)
{
    std::vector<StoredMagicFace> faces;
    if (!m_db)
        return faces;
    Statement read(m_db, "SELECT face_id, until_sec FROM magic_faces WHERE user_id = ?1 ORDER BY face_id");
    if (!read)
        return faces;
    sqlite3_bind_int64(read.get(), 1, userId);
    while (sqlite3_step(read.get()) == SQLITE_ROW)
        faces.push_back({static_cast<int>(sqlite3_column_int64(read.get(), 0)), sqlite3_column_int64(read.get(), 1)});
    return faces;
}

} // namespace localserver
