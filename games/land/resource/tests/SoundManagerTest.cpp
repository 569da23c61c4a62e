// Sound manager: paths by chair and gender, chained voices, music ducking, switches and volumes.
#include "games/land/resource/SoundManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// Records every sound call; channels play until the test ends them.
class FakeOutput final : public ISoundOutput
{
public:
    // Logs the path before looking at missing, so failed loads count in loaded too. A failure
    // returns 0 and uses up no handle, so the n-th successful load gets handle n.
    EngineEffect LoadEffect(const char* path) override
    {
        loaded.emplace_back(path);
        if (missing.count(path))
            return 0;
        const EngineEffect effect = m_next++;
        live.insert(effect);
        return effect;
    }
    // Derives the channel from the handle, so tests can name it in advance: the first effect,
    // handle 1, plays on channel 1001. Handle 0, a failed load, gives channel 0.
    EngineChannel PlayEffect(EngineEffect effect, int volume) override
    {
        if (!effect)
            return 0;
        const EngineChannel channel = effect + 1000;
        playing[channel] = true;
        volumes[channel] = volume;
        return channel;
    }
    // erase returns 1 just when the handle was live, so a second free or an unknown handle fails
    // the test.
    void FreeEffect(EngineEffect effect) override
    {
        EXPECT_EQ(live.erase(effect), 1u) << "freed twice or never loaded: " << effect;
    }
    // Marks the channel as ended, which is what the next Update goes by when it removes the entry.
    void StopChannel(EngineChannel channel) override
    {
        stopped.push_back(channel);
        playing[channel] = false;
    }
    void SetChannelVolume(EngineChannel channel, int volume) override { volumes[channel] = volume; }
    // Indexing the map adds a missing channel as false, so channel 0 of a failed load counts as
    // ended.
    bool IsChannelPlaying(EngineChannel channel) override { return playing[channel]; }
    EngineStream LoadStream(const char* path) override
    {
        streamPath = path;
        return 77;
    }
    // Returns the stream handle as its channel, so the volume set here and later changes to that
    // channel share the key 77.
    EngineChannel PlayStream(EngineStream stream, bool loop, int volume) override
    {
        volumes[stream] = volume;
        musicLooped = loop;
        return stream;
    }

    // Ends the channel of the n-th loaded effect (1-based handles).
    void Finish(EngineEffect effect) { playing[effect + 1000] = false; }

    std::vector<std::string> loaded; // every path asked for
    std::set<std::string> missing;   // paths that fail to load
    std::set<EngineEffect> live;     // loaded and not yet freed
    std::map<EngineChannel, bool> playing;
    std::map<EngineChannel, int> volumes; // last volume per channel (the music's under 77)
    std::vector<EngineChannel> stopped;
    std::string streamPath;
    bool musicLooped = false;

private:
    EngineEffect m_next = 1;
};

// Chair 0: nobody; chair 1: a man; chair 2: a woman.
class FakeChairs final : public IChairVoices
{
public:
    bool GetChairGender(WORD chair, BYTE* gender) override
    {
        // The range test has to come first because both arrays hold three chairs. On false, gender
        // is left unwritten.
        if (chair >= 3 || !seated[chair])
            return false;
        *gender = genders[chair];
        return true;
    }
    bool seated[3] = {false, true, true};
    BYTE genders[3] = {0, 1, 0};
};

// Joins a SoundManager to both fakes with effects and music on. The tests call Update themselves,
// so finished entries stay until they do.
class SoundManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sounds.SetOutput(&out);
        sounds.SetChairVoices(&chairs);
        sounds.ApplyOptions(true, true);
    }

    FakeOutput out; // declared first: the manager frees its effects through it
    FakeChairs chairs;
    SoundManager sounds;
};

TEST_F(SoundManagerTest, PathFollowsChairAndGender)
{
    struct Case
    {
        const char* label;
        WORD chair;
        const char* name;
        const char* path; // null: nothing is loaded
    };
    const Case cases[] = {
        {"common sound", SoundManager::kNoChair, "SendCard", "Data/Sound/SendCard.ogg"},
        {"male voice", 1, "3z", "Data/Sound/boy/3z.ogg"},
        {"female voice", 2, "pass3", "Data/Sound/girl/pass3.ogg"},
        {"empty chair", 0, "bula", nullptr},
        {"chair above 2 is common", 3, "bomb", "Data/Sound/bomb.ogg"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        out.loaded.clear();
        sounds.Play(c.chair, c.name);
        if (c.path)
            EXPECT_EQ(out.loaded, std::vector<std::string>{c.path});
        else
            EXPECT_TRUE(out.loaded.empty());
    }
    // Five rows leave four entries: the empty chair adds none, and without an Update nothing is
    // removed.
    EXPECT_EQ(sounds.GetEntries().size(), 4u);
    EXPECT_EQ(out.volumes[1001], 100);
}

TEST_F(SoundManagerTest, SwitchedOffPlaysNothingButUpdateStillRemovesFinished)
{
    sounds.Play(SoundManager::kNoChair, "SendCard");
    // Switching effects off mutes the playing channel through its volume; its entry goes after
    // Finish and Update.
    sounds.ApplyOptions(false, true);
    EXPECT_EQ(out.volumes[1001], 0) << "a playing effect goes silent";
    sounds.Play(1, "3z");
    EXPECT_EQ(out.loaded.size(), 1u);

    out.Finish(1);
    sounds.Update();
    EXPECT_TRUE(sounds.GetEntries().empty());
    EXPECT_TRUE(out.live.empty());
}

TEST_F(SoundManagerTest, ZeroEffectVolumePlaysNothing)
{
    sounds.SetEffectVolume(0);
    sounds.Play(SoundManager::kNoChair, "SendCard");
    EXPECT_TRUE(out.loaded.empty());
    // The refused play loaded nothing and so took no handle; the next one still gets channel 1001.
    sounds.SetEffectVolume(60);
    sounds.Play(SoundManager::kNoChair, "SendCard");
    EXPECT_EQ(out.volumes[1001], 60);
    sounds.SetEffectVolume(30);
    EXPECT_EQ(out.volumes[1001], 30);
}

TEST_F(SoundManagerTest, ChainedVoiceStartsAfterTheFirstEndsWithTheGenderOfItsStart)
{
    sounds.Play(1, "3z", "1card", 1);
    chairs.genders[1] = 0; // the player's record changes meanwhile
    sounds.Update();
    ASSERT_EQ(out.loaded.size(), 1u) << "nothing starts while the first plays";

    out.Finish(1);
    sounds.Update();
    // Both paths lie under boy although the chair now reports a woman, so Play fixes the
    // follow-up's folder and Update just uses it.
    EXPECT_EQ(out.loaded, (std::vector<std::string>{"Data/Sound/boy/3z.ogg", "Data/Sound/boy/1card.ogg"}));
    ASSERT_EQ(sounds.GetEntries().size(), 1u);
    EXPECT_STREQ(sounds.GetEntries()[0].name, "boy/1card");
    EXPECT_STREQ(sounds.GetEntries()[0].chained, "");
}

TEST_F(SoundManagerTest, CommonChainAndChainToAnEmptyChair)
{
    // The last argument is the follow-up's own chair: a woman's bomb is followed by the common
    // rocket.
    sounds.Play(2, "bomb", "rocket", SoundManager::kNoChair);
    sounds.Play(2, "3z", "2card", 0); // nobody on chair 0: no follow-up
    out.Finish(1);
    out.Finish(2);
    sounds.Update();
    EXPECT_EQ(out.loaded.back(), "Data/Sound/rocket.ogg");
    // Two first voices and rocket make three; the chain to the empty chair loads nothing.
    EXPECT_EQ(out.loaded.size(), 3u);
}

TEST_F(SoundManagerTest, MissingFileIsSkippedAndItsChainStillRuns)
{
    out.missing = {"Data/Sound/girl/d5.ogg", "Data/Sound/girl/2card.ogg"};
    sounds.Play(2, "d5", "2card", 2);
    // A failed load still gets an entry, with channel 0, because the entry carries the chain for
    // Update to start.
    ASSERT_EQ(sounds.GetEntries().size(), 1u);
    EXPECT_EQ(sounds.GetEntries()[0].channel, 0u);

    sounds.Update(); // the failed voice ends at once; its failed follow-up ends in the same walk
    EXPECT_EQ(out.loaded.size(), 2u);
    EXPECT_TRUE(sounds.GetEntries().empty());
}

TEST_F(SoundManagerTest, WinLowersTheMusicUntilItEnds)
{
    ASSERT_TRUE(sounds.LoadMusic());
    EXPECT_EQ(out.streamPath, "Data/Sound/Back.ogg");
    sounds.PlayMusic();
    EXPECT_TRUE(out.musicLooped);
    EXPECT_EQ(out.volumes[77], 100);

    sounds.Play(SoundManager::kNoChair, "win");
    EXPECT_EQ(out.volumes[77], 5);
    sounds.Update();
    EXPECT_EQ(out.volumes[77], 5);
    out.Finish(1);
    sounds.Update();
    EXPECT_EQ(out.volumes[77], 100);

    sounds.Play(SoundManager::kNoChair, "lose");
    sounds.ApplyOptions(true, false);
    EXPECT_EQ(sounds.GetMusicVolume(), 0);
    // Handle 2 is lose, the second effect loaded. Its end must apply the present music volume, 0,
    // and not the 100 from before.
    out.Finish(2);
    sounds.Update();
    EXPECT_EQ(out.volumes[77], 0) << "music switched off meanwhile stays silent";
}

TEST_F(SoundManagerTest, MusicIsLoadedWhenFirstPlayedAndOnlyOnce)
{
    EXPECT_TRUE(out.streamPath.empty());
    sounds.PlayMusic();
    EXPECT_EQ(out.streamPath, "Data/Sound/Back.ogg");
    EXPECT_TRUE(out.musicLooped);
    // Emptying the record makes a second LoadStream call visible, as it would fill the path again.
    out.streamPath.clear();
    sounds.PlayMusic();
    EXPECT_TRUE(out.streamPath.empty()) << "loaded once";
}

TEST_F(SoundManagerTest, MusicSwitchSetsItsVolume)
{
    ASSERT_TRUE(sounds.LoadMusic());
    sounds.ApplyOptions(true, false);
    EXPECT_EQ(out.volumes[77], 0);
    sounds.ApplyOptions(true, true);
    EXPECT_EQ(out.volumes[77], 100);
    EXPECT_TRUE(sounds.IsMusicOn());
    EXPECT_EQ(sounds.GetEffectVolume(), 100);
}

TEST_F(SoundManagerTest, StopCountDownStopsOnlyTheEarlierOne)
{
    sounds.Play(SoundManager::kNoChair, "CountDown");
    sounds.Play(SoundManager::kNoChair, "SendCard");
    sounds.Play(SoundManager::kNoChair, "CountDown");
    // The three effects play on 1001, 1002 and 1003. Of the two CountDown channels the call stops
    // the older, 1001; once Update has removed that entry, a second call reaches 1003.
    sounds.StopCountDown();
    EXPECT_EQ(out.stopped, std::vector<EngineChannel>{1001});
    EXPECT_EQ(sounds.GetEntries().size(), 3u) << "removed by the next update";
    sounds.Update();
    EXPECT_EQ(sounds.GetEntries().size(), 2u);
    sounds.StopCountDown();
    EXPECT_EQ(out.stopped, (std::vector<EngineChannel>{1001, 1003}));
}

TEST_F(SoundManagerTest, OverlongNamesAreRefused)
{
    const std::string longName(300, 'a');
    sounds.Play(SoundManager::kNoChair, longName.c_str());
    // An overlong follow-up is dropped by itself: the first voice still plays, without a chain.
    sounds.Play(1, "3z", longName.c_str(), 1);
    EXPECT_EQ(out.loaded, std::vector<std::string>{"Data/Sound/boy/3z.ogg"});
    ASSERT_EQ(sounds.GetEntries().size(), 1u);
    EXPECT_STREQ(sounds.GetEntries()[0].chained, "");
}

TEST(SoundManagerLifeTest, DestructionFreesEffectsStillLoaded)
{
    FakeOutput out;
    {
        // The inner block ends the manager first, so out is still there to receive the frees and
        // be inspected.
        SoundManager sounds;
        sounds.SetOutput(&out);
        sounds.ApplyOptions(true, false);
        sounds.Play(SoundManager::kNoChair, "a");
        sounds.Play(SoundManager::kNoChair, "b");
        EXPECT_EQ(out.live.size(), 2u);
    }
    EXPECT_TRUE(out.live.empty());
}

} // namespace
