// The real install report client against the local server's page: two runs of one
// installation leave one row counted twice.
#include "localserver/installlog/InstallLog.h"
#include "localserver/web/WebServer.h"

#include "testkit/TempFolder.h"
#include "tools/installbeacon/InstallBeacon.h"

#include <gtest/gtest.h>

namespace localserver
{
namespace
{

// Runs the install report client twice against a server in the same process and checks that one
// row with count 2 remains. Server and client get the same salt, one through the ini file and the
// other through its options, and the client's files stay in the temporary folder.
constexpr char kSalt[] = "Qv7pL2xK9mW4nR8tY3z";

TEST(InstallLog, TwoReportsOfTheClientKeepOneInstallation)
{
    const testkit::TempFolder root("installlog");
    WebSettings settings;
    settings.enabled = true;
    settings.pagesFolder = root / "pages";
    CWebServer web(settings);
    std::string error;
    ASSERT_TRUE(root.Write("localserver.ini", std::string("[report]\nsalt=") + kSalt + "\n"));
    std::unique_ptr<CInstallLog> installs;
    ASSERT_TRUE(AttachInstallLog(web, root / "localserver.ini", root.Path(), installs, error)) << error;
    CInstallLog& log = *installs;
    ASSERT_TRUE(web.Start(root / "identity", error)) << error;

    ASSERT_TRUE(root.Write("program/lobbyconfig.xml", "<tnid value=\"1234\"/>"));
    platform::ManualClock clock;
    installbeacon::BeaconOptions o;
    o.lobbyConfigPath = root / "program/lobbyconfig.xml";
    o.dataFolder = root / "data";
    o.clock = &clock;
    // Waiting only moves the manual clock, so the client's pauses take no real time.
    o.pause = [&](std::chrono::milliseconds step) { clock.Advance(step); };
    o.report = {web.Origin() + "/installlog.asp", kSalt, web.Identity().pinSha256};
    EXPECT_EQ(installbeacon::RunInstallBeacon(o), 0);
    // The second run uses the same data folder, which is what makes it the same installation.
    EXPECT_EQ(installbeacon::RunInstallBeacon(o), 0);
    EXPECT_EQ(log.CountInstallations(), 1);
    const auto id = installbeacon::LoadInstallId(root / "data");
    ASSERT_TRUE(id);
    const auto row = log.Find(1234, installbeacon::HardwareSerial(*id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count, 2);

    // `installs` is destroyed before `web`, so the server must stop before the log its handler
    // points to goes away.
    web.Stop();
}

} // namespace
} // namespace localserver
