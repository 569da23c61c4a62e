// The install report: tnid from lobbyconfig.xml, the kept install id, the key's bytes, the report
// address, and when a report is (not) sent.
#include "tools/installbeacon/InstallBeacon.h"

#include "platform/TlsTrust.h"
#include "testkit/RealHttpServer.h"
#include "testkit/TempFolder.h"
#include "testkit/TestCertificate.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace installbeacon
{
namespace
{

// Tests the install report from the tnid scan to the request itself. The first three tests call
// the single steps: scanning, keeping the id, and building key and address. The last two run
// RunInstallBeacon on temporary folders, once with a recording send function and once against a
// local TLS server. Both runs store kId and use tnid 1234 with kSalt, so the key bytes pinned for
// the single steps must turn up again in the request. A manual clock, moved on by the pause hook,
// lets the closing wait pass without real time.
constexpr char kSalt[] = "Qv7pL2xK9mW4nR8tY3z";
constexpr char kId[] = "00112233445566778899aabbccddeeff";
constexpr char kHwsn[] = "b4377f7babf2991b7d6983c4d3e19cd4"; // MD5 of kId

TEST(InstallBeacon, ReadsTnidByTheTable)
{
    // The length rows count what stands between "value" and "/>": equals sign, quote, 24 blanks,
    // "42" and quote make 29 and are read; one blank more makes 30 and gives 0. In the last row
    // the element starts at offset 4096, just outside the part that is scanned.
    const struct
    {
        const char* name;
        std::string text;
        int tnid;
    } cases[] = {
        {"1234 in quotes", "<lobby>\n<tnid value=\"1234\"/>\n</lobby>", 1234},
        {"blanks around", "<tnid value = \"77\" />", 77},
        {"no quotes", "<tnid value=5/>", 5},
        {"negative", "<tnid value=\"-5\"/>", -5},
        {"29 characters", "<tnid value=\"" + std::string(24, ' ') + "42\"/>", 42},
        {"30 characters", "<tnid value=\"" + std::string(25, ' ') + "42\"/>", 0},
        {"empty between", "<tnid value/>", 0},
        {"no equals sign", "<tnid value \"9\"/>", 0},
        {"not a number", "<tnid value=\"abc\"/>", 0},
        {"no element", "<lobby/>", 0},
        {"no end", "<tnid value=\"9\">", 0},
        {"beyond 4,096 bytes", std::string(4096, ' ') + "<tnid value=\"9\"/>", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanTnid(c.text), c.tnid);
    }
    const testkit::TempFolder folder("beacon-tnid");
    // A missing file gives the same 0 as a file without the element.
    EXPECT_EQ(ReadTnid(folder / "missing.xml"), 0);
    // The file is far longer than 4,096 bytes, but its element lies at the front and must still be
    // found.
    ASSERT_TRUE(folder.Write("lobbyconfig.xml", "<tnid value=\"1234\"/>" + std::string(10000, 'x')));
    EXPECT_EQ(ReadTnid(folder / "lobbyconfig.xml"), 1234);
}

TEST(InstallBeacon, KeepsOneInstallIdPrivately)
{
    const testkit::TempFolder root("beacon-id");
    // These nested folders do not exist yet, so LoadInstallId has to create them before it can
    // store the id.
    const std::string data = root / "data/Corvessa/CorvessaGame";
    const auto first = LoadInstallId(data);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(LoadInstallId(data), first) << "the same id at every run";
    struct stat st{};
    ASSERT_EQ(::stat((data + "/installid").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: the owner alone may
    // read and write the file, and enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(root.Write("data/Corvessa/CorvessaGame/installid", "not hex at all"));
    const auto remade = LoadInstallId(data);
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, first) << "a damaged id is replaced";
    // Reading once more shows that the new id was stored and not just returned.
    EXPECT_EQ(LoadInstallId(data), remade);
    EXPECT_NE(LoadInstallId(root / "other"), first) << "another installation, another id";
}

TEST(InstallBeacon, KeyAndAddressBytes)
{
    EXPECT_EQ(HardwareSerial(kId), kHwsn);
    // The pinned values hold the key's input fast: a change in the order or the number format of
    // tnid, serial and salt would alter them. The second one covers a tnid with a minus sign.
    EXPECT_EQ(ReportKey(1234, kHwsn, kSalt), "54ef0a6d0d7d3545129367df7646b4ab");
    EXPECT_EQ(ReportKey(-5, kHwsn, kSalt), "1feda942f536b7893d8b9e6fa22e009f");

    ReportSettings s{"https://127.0.0.1:8443/installlog.asp", kSalt, ""};
    EXPECT_EQ(ReportUrl(s, 1234, kHwsn), "https://127.0.0.1:8443/installlog.asp?tnid=1234&hwsn=" + std::string(kHwsn) +
                                             "&key=54ef0a6d0d7d3545129367df7646b4ab");
    // Each row lacks or breaks one thing, and an empty address is the refusal. In the last row the
    // base address has 438 characters, and the query for tnid 1234 would add 85 more.
    const struct
    {
        const char* name;
        ReportSettings settings;
    } refused[] = {
        {"no salt", {"https://127.0.0.1/installlog.asp", "", ""}},
        {"no address", {"", kSalt, ""}},
        {"plain http", {"http://127.0.0.1/installlog.asp", kSalt, ""}},
        {"a query already", {"https://127.0.0.1/installlog.asp?x=1", kSalt, ""}},
        {"too long", {"https://127.0.0.1/" + std::string(420, 'a'), kSalt, ""}},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportUrl(c.settings, 1234, kHwsn), "");
    }
}

TEST(InstallBeacon, SendsOnceWhenConfiguredAndWaitsFiveSeconds)
{
    const testkit::TempFolder root("beacon-run");
    ASSERT_TRUE(root.Write("program/lobbyconfig.xml", "<lobby><tnid value=\"1234\"/></lobby>"));
    // The newline after the id must not count as part of it, or the serial in the address would
    // differ from kHwsn.
    ASSERT_TRUE(root.Write("data/installid", std::string(kId) + "\n"));
    platform::ManualClock clock;
    std::vector<std::pair<std::string, std::string>> sent;
    std::chrono::milliseconds paused{0};
    BeaconOptions o;
    o.lobbyConfigPath = root / "program/lobbyconfig.xml";
    o.dataFolder = root / "data";
    o.clock = &clock;
    // Moves the clock by the requested step instead of sleeping, and adds the steps up for the
    // check below.
    o.pause = [&](std::chrono::milliseconds step) {
        paused += step;
        clock.Advance(step);
    };
    o.send = [&](const std::string& url, const std::string& pin) {
        sent.emplace_back(url, pin);
        return true;
    };
    // Nothing connects to this address, because o.send takes the place of the real request.
    o.report = {"https://127.0.0.1:9/installlog.asp", kSalt, "pin"};
    EXPECT_EQ(RunInstallBeacon(o), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, ReportUrl(o.report, 1234, kHwsn));
    EXPECT_EQ(sent[0].second, "pin");
    // The wait may end up to 200 ms late, which leaves room for the last step, but not early.
    EXPECT_GE(paused, kEndWait);
    EXPECT_LT(paused, kEndWait + std::chrono::milliseconds(200));

    o.report.salt.clear();
    EXPECT_EQ(RunInstallBeacon(o), 0);
    EXPECT_EQ(sent.size(), 1u) << "no request without a salt";
    // The salt is back, so the missing address is the one reason left for not sending.
    o.report = {"", kSalt, "pin"};
    EXPECT_EQ(RunInstallBeacon(o), 0);
    EXPECT_EQ(sent.size(), 1u) << "no request without an address";
}

// Against nginx over TLS with a self-signed certificate: the exact query arrives with the right
// pin, and nothing is sent with a wrong one.
TEST(InstallBeacon, ReportsToARealHttpsServerOnlyWithItsPin)
{
    namespace fs = std::filesystem;
    const testkit::TempFolder root("beacon-tls");
    ASSERT_TRUE(root.Write("www/installlog.asp", "ok"));
    // The server may read its files under another user, who needs to enter this folder.
    fs::permissions(root.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::create_directories(root / "tls");
    fs::create_directories(root / "other");
    testkit::TestCertificate cert;
    testkit::TestCertificate other;
    ASSERT_TRUE(testkit::MakeTestCertificate(root / "tls", cert));
    ASSERT_TRUE(testkit::MakeTestCertificate(root / "other", other));
    const std::string pin = platform::KeyPinHex(*platform::CertificateKeyPinFromPemFile(cert.certificatePath));
    // A well-formed pin of another key, so the refusal comes from the comparison and not from a
    // malformed pin.
    const std::string wrong = platform::KeyPinHex(*platform::CertificateKeyPinFromPemFile(other.certificatePath));
    testkit::RealHttpServer server;
    ASSERT_TRUE(server.StartTls(root / "www", {cert.certificatePath, cert.keyPath})) << server.Error();

    ASSERT_TRUE(root.Write("program/lobbyconfig.xml", "<tnid value=\"1234\"/>"));
    ASSERT_TRUE(root.Write("data/installid", kId));
    platform::ManualClock clock;
    BeaconOptions o;
    o.lobbyConfigPath = root / "program/lobbyconfig.xml";
    o.dataFolder = root / "data";
    o.clock = &clock;
    o.pause = [&](std::chrono::milliseconds step) { clock.Advance(step); };
    o.report = {server.Url("/installlog.asp"), kSalt, wrong};
    // A refused report still ends with 0; the request log, not the result, shows what happened.
    EXPECT_EQ(RunInstallBeacon(o), 0);
    EXPECT_EQ(server.RequestLog(), "") << "a wrong pin: refused before the request";

    o.report.pinSha256 = pin;
    EXPECT_EQ(RunInstallBeacon(o), 0);
    const std::string target =
        "/installlog.asp?tnid=1234&hwsn=" + std::string(kHwsn) + "&key=54ef0a6d0d7d3545129367df7646b4ab";
    // Waits first because the log entry can appear after the client has its answer. The comparison
    // of the whole log then also covers the earlier run with the wrong pin.
    ASSERT_TRUE(server.WaitForRequest(target)) << server.RequestLog();
    EXPECT_EQ(server.RequestLog(), target + "\n") << "one request: the one with the right pin";
    // An empty pin must not switch the certificate check off: the self-signed certificate is still
    // turned down.
    EXPECT_FALSE(SendReport(ReportUrl(o.report, 1, kHwsn), "")) << "CAs alone do not vouch for it";
}

} // namespace
} // namespace installbeacon
