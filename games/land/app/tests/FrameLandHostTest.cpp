// The game's host over the frame's own objects (kernel, utility and send objects on fakes): the
// option form's values go through the frame's settings and come back; records and the ready
// signal reach the channel as server packets.
#include "frame/tests/FrameFakes.h"
#include "engine/testing/RecordingBackends.h"
#include "games/land/app/FrameLandHost.h"
#include "games/land/client/OptionForm.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/resource/SoundManager.h"
#include "gui/Plessor.h"

#include <algorithm>

namespace
{

// Runs the game's host against fakes of the frame: one callback looks frame objects up by id, the
// other reads options from the fake host. The fixture's tests seat three players, act through the
// host or an option form built on it, then check the stored settings and the packets left on the
// fake channel. The last test needs no fixture, since it covers a lookup that finds nothing.
class FrameLandHostTest : public frame_test::KernelFixture
{
protected:
    FrameLandHostTest()
    {
        engine::testing::InstallRecordingBackends();
    }
    ~FrameLandHostTest() override
    {
        // Cleanup works on the GUI object, so it has to come before the release.
        if (Plessor* gui = CreateGUI())
            gui->Cleanup();
        ReleaseGUI();
    }

    // Both callbacks capture this and reach inherited members, which are built before this field
    // and destroyed after it.
    land_app::FrameLandHost m_landHost{
        [this](unsigned id) -> TXR::ITXRGameFrameBaseObject*
        {
            if (id == TXR::FRAME_OBJ_UTILITY)
                return &utility;
            if (id == TXR::FRAME_OBJ_SEND)
                return &send;
            return nullptr;
        },
        [this](const char* section, const char* key, int def) { return host.ReadOption(section, key, def); }};
};

TEST_F(FrameLandHostTest, OptionsRoundTripThroughTheFramesSettings)
{
    SeatThree();
    SoundManager sounds;
    land_client::OptionForm form(&m_landHost, nullptr, &sounds);
    form.Build();
    ASSERT_TRUE(form.LoadValues());
    EXPECT_TRUE(form.SoundBox().GetCheck()); // the frame's defaults
    EXPECT_TRUE(form.MusicBox().GetCheck());
    EXPECT_FALSE(form.LookonBox().GetCheck());

    form.MusicBox().SetCheck(false);
    form.LookonBox().SetCheck(true);
    // Fires the button's event directly, with no mouse input; the box changes above take effect
    // through its handler.
    form.OkButton().m_evLButtonUp.Fire();
    EXPECT_FALSE(sounds.IsMusicOn());
    EXPECT_EQ(host.ReadOption("GameOption", "AllowLookon", 0), 1);
    // A player announces the permission to the server.
    const std::vector<std::string> packets = channel.ServerPackets();
    // rfind with position 0 matches at the start only, so this is a prefix test and the rest of
    // the packet is left open.
    EXPECT_NE(std::find_if(packets.begin(), packets.end(), [](const std::string& p) { return p.rfind("101/", 0) == 0; }),
              packets.end());

    // Reopened: the boxes show what the settings hold.
    land_client::OptionForm again(&m_landHost, nullptr, &sounds);
    // This form has boxes of its own, so the changed values can't be left over from the first
    // form's controls.
    again.Build();
    ASSERT_TRUE(again.LoadValues());
    EXPECT_TRUE(again.SoundBox().GetCheck());
    EXPECT_FALSE(again.MusicBox().GetCheck());
    EXPECT_TRUE(again.LookonBox().GetCheck());

    // Cancel puts back the stored values.
    again.SoundBox().SetCheck(false);
    again.CancelButton().m_evLButtonUp.Fire();
    EXPECT_TRUE(again.SoundBox().GetCheck());
    EXPECT_TRUE(m_landHost.GetEnableSound());
}

TEST_F(FrameLandHostTest, RecordsAndTheReadySignalReachTheChannel)
{
    SeatThree();
    const BYTE call = 3;
    EXPECT_TRUE(m_landHost.SendGame(land::LAND_C_CALL, &call, 1));
    EXPECT_TRUE(m_landHost.SendGame(land::LAND_C_PASS, nullptr, 0));
    EXPECT_TRUE(m_landHost.SendReady());
    const std::vector<std::string> packets = channel.ServerPackets();
    // The number after the colon is the payload size: the call sends one byte of value 3 and shows
    // as 1, the pass sends none and shows as 0.
    EXPECT_NE(std::find(packets.begin(), packets.end(), "100/1:1"), packets.end());
    EXPECT_NE(std::find(packets.begin(), packets.end(), "100/3:0"), packets.end());
    EXPECT_NE(std::find(packets.begin(), packets.end(), "101/2:0"), packets.end());
    EXPECT_EQ(m_landHost.GetMeChairID(), 0);
    ASSERT_NE(m_landHost.GetUserByChair(1), nullptr);
    m_landHost.SetGameState(land::LAND_STATUS_PLAY);
    EXPECT_EQ(m_landHost.GetGameState(), land::LAND_STATUS_PLAY);
}

TEST(FrameLandHostWithoutFrameTest, AnswersAsAMissingFrame)
{
    land_app::FrameLandHost host([](unsigned) { return nullptr; }, nullptr);
    EXPECT_FALSE(host.SendGame(1, nullptr, 0));
    EXPECT_FALSE(host.SendReady());
    EXPECT_EQ(host.GetUserByChair(0), nullptr);
    EXPECT_FALSE(host.ReadAllowLookon());
    // With no option reader given, sound falls back to on and look-on to off.
    EXPECT_TRUE(host.GetEnableSound());
    host.CloseApp(); // nothing to close: no crash
}

} // namespace
