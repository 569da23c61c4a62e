// The sound slots of the engine object, through the Skorv interface on the recording
// backends: start-up with the engine, ES_SOUND_ON, volumes, and the card game's contracts.
#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/tests/EngineFixture.h"

namespace
{

using engine::testsupport::MakeWav;

// Drives sound through the engine interface and checks which handles stay usable as the engine
// starts and ES_SOUND_ON changes. Both tests load the same short wav from memory with the two
// helpers, then play it and query the returned handles. Order matters: loads give 0 until Initiate
// has run with sound on, and switching sound off kills the handles made before.
class SkorvSoundSlotsTest : public engine::testing::EngineTest
{
protected:
    EngineStream LoadStream(const std::vector<std::uint8_t>& wav)
    {
        return m_engine->LoadStream(reinterpret_cast<const char*>(wav.data()), DWORD(wav.size()));
    }
    EngineEffect LoadEffect(const std::vector<std::uint8_t>& wav)
    {
        return m_engine->LoadSoundEffect(reinterpret_cast<const char*>(wav.data()), DWORD(wav.size()));
    }

    // 4410 stereo frames at 44100 Hz last 0.1 s, the length expected of the stream below.
    const std::vector<std::uint8_t> wav = MakeWav(44100, 2, std::vector<std::int16_t>(4410 * 2, 800));
};

TEST_F(SkorvSoundSlotsTest, SoundStartsWithTheEngineAndFollowsSoundOn)
{
    EXPECT_EQ(LoadEffect(wav), 0u) << "no sound before Initiate";
    EXPECT_EQ(m_engine->GetChannelLength(0x60010000), -1.0f);
    Initiate();
    const EngineStream stream = LoadStream(wav);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(m_engine->PlayStream(stream, true, 70), stream) << "the stream handle is its channel";
    m_engine->SetChannelVolume(stream, 30);
    EXPECT_TRUE(m_engine->IsChannelPlaying(stream));
    EXPECT_NEAR(m_engine->GetChannelLength(stream), 0.1f, 1e-4f);

    m_engine->SetIntState(ES_SAMPLE_RATE, 22050);
    EXPECT_EQ(m_engine->GetIntState(ES_SAMPLE_RATE), 44100) << "refused while sound is loaded";

    m_engine->SetBoolState(ES_SOUND_ON, false);
    EXPECT_EQ(m_engine->GetChannelLength(stream), -1.0f) << "sound was switched off";
    EXPECT_FALSE(m_engine->IsChannelPlaying(stream));
    EXPECT_EQ(LoadEffect(wav), 0u);
    // Switching sound back on allows new loads but revives nothing: the old stream handle must
    // still report that it is not playing.
    m_engine->SetBoolState(ES_SOUND_ON, true);
    EXPECT_NE(LoadEffect(wav), 0u);
    EXPECT_FALSE(m_engine->IsChannelPlaying(stream)) << "handles from before stay dead";
}

TEST_F(SkorvSoundSlotsTest, CardGameContracts)
{
    // Sound is switched off before Initiate here, so the engine starts without it; switching it on
    // afterwards must be enough for loads to work.
    m_engine->SetBoolState(ES_SOUND_ON, false);
    Initiate();
    EXPECT_EQ(LoadEffect(wav), 0u) << "0 when sound is off";
    m_engine->SetBoolState(ES_SOUND_ON, true);
    const EngineEffect effect = LoadEffect(wav);
    ASSERT_NE(effect, 0u);
    EXPECT_EQ(m_engine->PlaySoundEffectEx(0, 100, 0, 1.0f, false), 0u) << "0 for a null effect";
    const EngineChannel channel = m_engine->PlaySoundEffectEx(effect, 60, -20, 1.0f, false);
    ASSERT_NE(channel, 0u);
    EXPECT_TRUE(m_engine->IsChannelPlaying(channel));
    m_engine->StopChannel(channel);
    EXPECT_FALSE(m_engine->IsChannelPlaying(channel));
    m_engine->FreeSoundEffect(effect);
    EXPECT_EQ(m_engine->PlaySoundEffect(effect), 0u);
    // With size 0 the first argument serves as a resource name rather than as file bytes, and the
    // error text repeats that name.
    EXPECT_EQ(m_engine->LoadStream("no-such-stream.ogg", 0), 0u);
    EXPECT_STREQ(m_engine->GetErrorText(), "Can't load resource: no-such-stream.ogg");
}

} // namespace
