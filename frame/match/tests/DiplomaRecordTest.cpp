/*
 * Checks how ReadDiploma turns a packed record into display text and how DiplomaDate formats its
 * date number. Diploma() packs the bytes, and the tests read them whole or pass a smaller size
 * over the same buffer to see what a cut does. A cut before the prize count yields no result,
 * while a cut inside a prize keeps the prizes read so far and leaves complete false.
 */
#include "frame/match/DiplomaRecord.h"

#include "platform/ByteWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

// The head takes 12 bytes (2 + 2 + 4 + 4), so the content's length byte is at offset 12. Lengths
// are single bytes: a string over 255 would wrap in the cast.
Bytes Diploma(WORD kind, DWORD date, const std::string& content, const std::vector<std::string>& prizes)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(kind);
    w.WriteU16LE(0);
    w.WriteU32LE(date);
    w.WriteU32LE(0);
    w.WriteU8(static_cast<std::uint8_t>(content.size()));
    w.WriteBytes(content.data(), content.size());
    w.WriteU8(static_cast<std::uint8_t>(prizes.size()));
    for (const auto& p : prizes)
    {
        w.WriteU8(static_cast<std::uint8_t>(p.size()));
        w.WriteBytes(p.data(), p.size());
    }
    return out;
}

TEST(DiplomaRecordTest, DateTexts)
{
    // The last two digits of the number, 08 here, do not appear in the text.
    EXPECT_EQ(DiplomaDate(2012022108), "2012-02-21");
    EXPECT_EQ(DiplomaDate(2012112108), "2012-11-21");
    // The month alone is padded to two digits, so zero gives one digit for the year and the day.
    EXPECT_EQ(DiplomaDate(0), "0-00-0");
}

TEST(DiplomaRecordTest, AwardWithPrizesAndCertificate)
{
    const Bytes award = Diploma(1, 2012022108, "first", {"gold", "cup"});
    const auto a = ReadDiploma(award.data(), award.size());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, 1);
    EXPECT_EQ(a->date, "2012-02-21");
    EXPECT_EQ(a->content, "    first");
    EXPECT_EQ(a->prizes, (std::vector<std::string>{"    gold", "    cup"}));
    EXPECT_TRUE(a->complete);

    const Bytes certificate = Diploma(2, 2012112108, "well done", {"ignored"});
    const auto c = ReadDiploma(certificate.data(), certificate.size());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->content, "    well done");
    // Kind 2 yields no prizes even though the record carries one.
    EXPECT_TRUE(c->prizes.empty());
}

TEST(DiplomaRecordTest, ShortAndLongRecords)
{
    const Bytes award = Diploma(1, 2012022108, "first", {"gold", "cup"});
    struct Case
    {
        const char* name;
        std::size_t size;
        bool read;
        std::size_t prizes;
    };
    // With "first" the prize count is at offset 18 (12 + 1 + 5) and the whole record is 28 bytes,
    // so 27 cuts the last letter of "cup" and leaves one prize.
    const Case cases[] = {
        {"below the head", 11, false, 0},
        {"no length byte", 12, false, 0},
        {"content cut", 15, false, 0},
        {"no prize count", 18, false, 0},
        {"second prize cut", award.size() - 1, true, 1},
        {"whole", award.size(), true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto d = ReadDiploma(award.data(), c.size);
        ASSERT_EQ(d.has_value(), c.read);
        if (d)
        {
            EXPECT_EQ(d->prizes.size(), c.prizes);
            EXPECT_EQ(d->complete, c.prizes == 2);
        }
    }
    const std::string longPrize(200, 'p');
    const Bytes big = Diploma(1, 2012022108, std::string(255, 'c'), {longPrize});
    const auto d = ReadDiploma(big.data(), big.size());
    ASSERT_TRUE(d);
    // The limit applies to the text itself; the four spaces of indent come on top of it.
    EXPECT_EQ(d->content.size(), 4 + kDiplomaContentMax);
    EXPECT_EQ(d->prizes.at(0).size(), 4 + kDiplomaPrizeMax);
}

} // namespace
