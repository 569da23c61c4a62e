// serverentry.xml and APPDATA.bin.
#include "lobby/core/AppData.h"
#include "lobby/core/ServerEntries.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace
{

// The lobby entries sit on both sides of the limits: 31 characters fit a name or an address and 32
// don't, port 65535 fits, 0 and 65536 don't, and "80x" is no number at all.
const char* kEntries = R"xml(<?xml version="1.0" encoding="gb2312"?>
<serverentry>
  <lobby>
    <value name="one" ip="10.0.0.1" port="8000"/>
    <value name="1234567890123456789012345678901" ip="1234567890123456789012345678901" port="65535"/>
    <value name="12345678901234567890123456789012" ip="10.0.0.2" port="8000"/>
    <value name="long address" ip="12345678901234567890123456789012" port="8000"/>
    <value name="port 0" ip="10.0.0.3" port="0"/>
    <value name="port too big" ip="10.0.0.3" port="65536"/>
    <value name="port text" ip="10.0.0.3" port="80x"/>
    <value name="no address" port="80"/>
  </lobby>
  <newLobby><value name="a" ip="10.1.0.1" port="9000"/></newLobby>
  <newLobby><value name="b" ip="10.1.0.2" port="9001"/></newLobby>
  <newLobby><value ip="10.1.0.3" port="9002"/></newLobby>
  <IISlogin>
    <value url="https://login.example/in"/>
    <value url="http://login.example/plain"/>
    <value url="javascript:alert(1)"/>
    <value/>
  </IISlogin>
  <tree><peoplecount show="0"/></tree>
  <netline>
    <ipmode ip="line0.example" port="7000" mode="0"/>
    <ipmode ip="line1.example" port="7001" mode="1"/>
    <ipmode ip="line1b.example" port="7002" mode="1"/>
    <ipmode ip="bad.example" port="7003" mode="2"/>
  </netline>
</serverentry>
)xml";

// An entry that breaks a rule is dropped by itself; the parse still succeeds and the entries
// around it stay.
TEST(ServerEntries, ReadsListsAndSkipsWhatDoesNotFit)
{
    lobby::ServerEntries e;
    ASSERT_TRUE(lobby::ParseServerEntries(kEntries, e));
    // Of the eight lobby entries, six break a rule. Text that is too long drops the entry instead
    // of being cut.
    ASSERT_EQ(e.lobby.size(), 2u);
    EXPECT_STREQ(e.lobby[0].name, "one");
    EXPECT_STREQ(e.lobby[0].address, "10.0.0.1");
    EXPECT_EQ(e.lobby[0].port, 8000);
    EXPECT_EQ(std::string(e.lobby[1].name).size(), 31u);
    EXPECT_EQ(e.lobby[1].port, 65535);
    ASSERT_EQ(e.newLobby.size(), 3u) << "every newLobby element adds to the list";
    EXPECT_STREQ(e.newLobby[1].address, "10.1.0.2");
    // A missing name is accepted, while the lobby entry without an address was dropped.
    EXPECT_STREQ(e.newLobby[2].name, "") << "an entry without a name keeps an empty one";
    EXPECT_STREQ(e.newLobby[2].address, "10.1.0.3");
    // Of the four entries the https one remains; plain http, another scheme and a missing url are
    // skipped.
    ASSERT_EQ(e.webLogon.size(), 1u);
    EXPECT_EQ(e.webLogon[0], "https://login.example/in");
    EXPECT_FALSE(e.showPeopleCount);
    // Stops the test here if a slot is empty, because the lines below dereference both.
    ASSERT_TRUE(e.netLine[0] && e.netLine[1]);
    EXPECT_EQ(e.netLine[0]->ip, "line0.example");
    // Two entries have mode 1 and the later one wins. The entry with mode 2 has no slot and
    // changes neither.
    EXPECT_EQ(e.netLine[1]->ip, "line1b.example");
    EXPECT_EQ(e.netLine[1]->port, 7002);
}

// One object is read into repeatedly. If a parse added to the old lists, the sizes would be 4 and
// 6 instead of 2 and 3.
TEST(ServerEntries, EachReadReplacesTheLists)
{
    lobby::ServerEntries e;
    ASSERT_TRUE(lobby::ParseServerEntries(kEntries, e));
    ASSERT_TRUE(lobby::ParseServerEntries(kEntries, e));
    EXPECT_EQ(e.lobby.size(), 2u);
    EXPECT_EQ(e.newLobby.size(), 3u);
    // A root without children is valid and puts the defaults back: the people count was switched
    // off by the earlier text and is shown again, and the net lines are empty.
    ASSERT_TRUE(lobby::ParseServerEntries("<serverentry/>", e));
    EXPECT_TRUE(e.lobby.empty());
    EXPECT_TRUE(e.showPeopleCount) << "shown by default";
    EXPECT_FALSE(e.netLine[0]);
    EXPECT_FALSE(lobby::ParseServerEntries("not xml", e));
    EXPECT_FALSE(lobby::ParseServerEntries("", e));

    testkit::TempFolder folder("entries");
    EXPECT_FALSE(lobby::LoadServerEntries(folder / "serverentry.xml", e));
    ASSERT_TRUE(folder.Write("serverentry.xml", kEntries));
    ASSERT_TRUE(lobby::LoadServerEntries(folder / "serverentry.xml", e));
    EXPECT_EQ(e.lobby.size(), 2u);
}

TEST(AppData, ChecksumIsTheCrcRegisterWithoutFinalInversion)
{
    // Both ids as four bytes, lowest first, then four zero bytes in the place of the checksum,
    // which is computed with that place set to zero.
    const std::uint8_t bytes[12] = {3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    // zlib inverts the register at the end, so inverting its result once more gives the plain
    // register value.
    const std::uint32_t standard = static_cast<std::uint32_t>(::crc32(0, bytes, sizeof bytes));
    EXPECT_EQ(lobby::AppDataChecksum(3, 7), ~standard);
}

TEST(AppData, RecordIsAcceptedExactlyWithItsChecksum)
{
    testkit::TempFolder folder("appdata");
    const auto record = lobby::MakeAppDataRecord(3, 7);
    const std::string bytes(record.begin(), record.end());
    ASSERT_TRUE(folder.Write("good", bytes));
    const lobby::AppData good = lobby::ReadAppData(folder / "good");
    EXPECT_EQ(good.state, lobby::AppDataState::Valid);
    EXPECT_EQ(good.platId, 3);
    EXPECT_EQ(good.clientId, 7);
    EXPECT_EQ(good.clientText, "7");

    std::string damaged = bytes;
    // One flipped bit in the checksum is enough to make the record damaged, and its ids are then
    // not handed out: the client id reads 0.
    damaged[8] ^= 1;
    ASSERT_TRUE(folder.Write("damaged", damaged));
    const lobby::AppData bad = lobby::ReadAppData(folder / "damaged");
    EXPECT_EQ(bad.state, lobby::AppDataState::Damaged);
    EXPECT_EQ(bad.clientId, 0);

    std::string otherId = bytes;
    // Byte 4 is the lowest byte of the client id, so this turns 7 into 8.
    otherId[4] = 8; // a changed id with the old checksum
    ASSERT_TRUE(folder.Write("other", otherId));
    EXPECT_EQ(lobby::ReadAppData(folder / "other").state, lobby::AppDataState::Damaged);

    // A record one byte short counts as missing, not as damaged; the checksum matters once the
    // record is complete.
    ASSERT_TRUE(folder.Write("short", bytes.substr(0, 11)));
    EXPECT_EQ(lobby::ReadAppData(folder / "short").state, lobby::AppDataState::Missing);
    EXPECT_EQ(lobby::ReadAppData(folder / "none").state, lobby::AppDataState::Missing);
    EXPECT_EQ(lobby::ReadAppData(folder.Path()).state, lobby::AppDataState::Missing) << "a folder";
}

} // namespace
