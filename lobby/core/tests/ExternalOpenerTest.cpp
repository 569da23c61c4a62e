// The browser opener is started with the address alone and watched without blocking: a desktop
// without one fails at once, one that ends with a failure status fails later (once, from the
// loop), one that ends well or runs past the watch does not fail.
#include "lobby/core/ExternalOpener.h"

#include "platform/Clock.h"
#include "platform/EpollDispatcher.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace std::chrono_literals;

namespace
{

constexpr auto kBound = 60s; // any one step; generous for a sanitizer build beside other work
constexpr auto kWatchFor = 10s; // on the manual clock

class ExternalOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.IsValid());
        ASSERT_FALSE(m_folder.Path().empty());
    }

    // A shell script opener that writes its arguments to "args", then runs `body`.
    std::string Opener(const std::string& name, const std::string& body)
    {
        const std::string script = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + (m_folder / "args") + "'\n" + body + "\n";
        EXPECT_TRUE(m_folder.Write(name, script));
        ::chmod((m_folder / name).c_str(), 0700);
        return m_folder / name;
    }

    bool Exists(const char* name) const { return std::filesystem::exists(m_folder / name); }

    platform::ManualClock m_clock;
    platform::EpollDispatcher m_ui{m_clock};
    testkit::TempFolder m_folder{"opener"};
};

} // namespace

TEST_F(ExternalOpenerTest, AFailureIsKnownAtOnceOrWhenTheOpenerEnds)
{
    struct Case
    {
        const char* name;
        const char* body;  // the opener's script after it noted its arguments; null: no opener
        const char* url;
        bool started;      // Open's answer
        bool failsLater;   // the fallback runs
    };
    const Case cases[] = {
        {"no opener on this desktop", nullptr, "https://shop.example/?urlid=11", false, false},
        {"not a web address", "exit 0", "file:///etc/passwd", false, false},
        {"the browser took it", "exit 0", "https://shop.example/?urlid=11", true, false},
        {"an address with a blank", "exit 0", "https://shop.example/a b", false, false},
        {"no browser behind the opener", "exit 4", "http://127.0.0.1:8080/rank?urlid=13&x=1", true, true},
        {"the opener was killed", "kill -9 $$", "https://shop.example/", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.url);
        std::filesystem::remove(m_folder / "args");
        lobby::CExternalOpener opener(m_ui, c.body ? Opener("opener", c.body) : m_folder / "missing", kWatchFor);
        std::vector<std::string> failed;
        EXPECT_EQ(opener.Open(c.url, [&](const std::string& url) { failed.push_back(url); }), c.started);
        EXPECT_TRUE(failed.empty()) << "never from inside Open";
        if (!c.started)
        {
            EXPECT_EQ(opener.Watched(), 0u);
            EXPECT_FALSE(Exists("args")) << "nothing was started";
            continue;
        }
        EXPECT_TRUE(m_ui.RunUntil([&] { return opener.Watched() == 0; }, kBound)) << "the end is seen";
        m_ui.RunOnce(50ms);
        EXPECT_EQ(failed, c.failsLater ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(m_folder.Read("args"), "1|" + std::string(c.url) + "|") << "the address is the only argument";
    }
    EXPECT_EQ(m_ui.WatchCount(), 0u);
    EXPECT_EQ(m_ui.TimerCount(), 0u);
}

// An opener that is still running when the watch ends has handed the address on (it became the
// browser): its later end, well or not, changes nothing. Open does not wait for it.
TEST_F(ExternalOpenerTest, AnOpenerStillRunningAfterTheWatchIsLeftAlone)
{
    const std::string script = Opener("opener", "while [ ! -e '" + (m_folder / "go") + "' ]; do sleep 0.02; done\n: > '" +
                                                    (m_folder / "ended") + "'\nexit 4");
    int failures = 0;
    {
        lobby::CExternalOpener opener(m_ui, script, kWatchFor);
        ASSERT_TRUE(opener.Open("https://shop.example/", [&](const std::string&) { ++failures; }));
        EXPECT_EQ(opener.Watched(), 1u) << "Open returned while the opener runs";
        m_ui.RunOnce(0ms);
        m_clock.Advance(kWatchFor + 1ms);
        EXPECT_TRUE(m_ui.RunUntil([&] { return opener.Watched() == 0; }, kBound));
        ASSERT_TRUE(m_folder.Write("go", ""));
        EXPECT_TRUE(m_ui.RunUntil([&] { return Exists("ended"); }, kBound));
        m_ui.RunOnce(100ms);
        EXPECT_EQ(failures, 0);
        // A second open reaps the first opener; a watched one goes with the object.
        std::filesystem::remove(m_folder / "go");
        ASSERT_TRUE(opener.Open("https://shop.example/2", [&](const std::string&) { ++failures; }));
        EXPECT_EQ(opener.Watched(), 1u);
    }
    EXPECT_EQ(m_ui.WatchCount(), 0u) << "nothing is watched after the object";
    EXPECT_EQ(m_ui.TimerCount(), 0u);
    ASSERT_TRUE(m_folder.Write("go", ""));
    m_ui.RunOnce(100ms);
    EXPECT_EQ(failures, 0);
}
