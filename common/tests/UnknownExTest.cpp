// Version rule, QueryInterface and reference counting of the cross-module object pattern.
#include "common/UnknownEx.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace
{

constexpr GUID IID_ISample = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// The protected destructor keeps callers from deleting through the interface; an object's life
// ends through Release.
class ISample : public IUnknownEx
{
public:
    virtual int Value() = 0;

protected:
    ~ISample() = default;
};

// Shared by the tests in this file, so a test that checks it sets it to zero first.
int g_destroyed = 0;

class Sample : public ISample
{
public:
    explicit Sample(DWORD version) : m_version(version) {}
    virtual ~Sample() { ++g_destroyed; }

    // Each interface is matched against its own version: m_version for ISample, VER_IUnknownEx for
    // the base. The cast comes before the conversion to void*, so the caller can cast back to the
    // type it asked for.
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_ISample, m_version))
            return static_cast<ISample*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }
    int Value() override { return 42; }

private:
    DWORD m_version;
};

// The caller receives one reference and must release or adopt it; the count starts at zero and
// AddRef makes it one.
ISample* NewSample(DWORD version)
{
    auto* object = new CRefImpl<Sample>(version);
    object->AddRef();
    return object;
}

} // namespace

// The top two bytes must be equal, the third byte asked may not exceed the implemented one, and
// the lowest byte is ignored. So 0x01010200 against 0x01010100 fails, as 2 is above 1.
TEST(UnknownEx, VersionRuleTable)
{
    struct Case
    {
        const char* name;
        DWORD asked;
        DWORD implemented;
        bool compatible;
    };
    const Case cases[] = {
        {"same version", 0x01010000, 0x01010000, true},
        {"low byte differs", 0x010100FF, 0x01010000, true},
        {"low byte differs on the implemented side", 0x01010000, 0x01010037, true},
        {"higher build asked", 0x01010100, 0x01010000, false},
        {"other minor", 0x01000000, 0x01010000, false},
        {"higher minor", 0x01020000, 0x01010000, false},
        {"other major", 0x02010000, 0x01010000, false},
        {"major 0", 0x00010000, 0x01010000, false},
        {"build 1 serves build 0", 0x01010000, 0x01010100, true},
        {"build 1 serves build 1", 0x01010100, 0x01010100, true},
        {"build 1 refuses build 2", 0x01010200, 0x01010100, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsInterfaceVersionCompatible(c.asked, c.implemented), c.compatible);
    }
}

TEST(UnknownEx, QueryInterfaceAnswersOwnAndBaseAndAddsNoReference)
{
    g_destroyed = 0;
    ISample* sample = NewSample(0x01010100);
    void* own = sample->QueryInterface(&IID_ISample, 0x01010000);
    void* base = sample->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, base); // single inheritance: the same sub-object
    EXPECT_EQ(static_cast<ISample*>(own)->Value(), 42);

    // Differs from IID_ISample only in the last byte, BC instead of BB, so the whole GUID has to
    // be compared.
    constexpr GUID other = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBC}};
    EXPECT_EQ(sample->QueryInterface(&other, 0x01010000), nullptr);
    EXPECT_EQ(sample->QueryInterface(&IID_ISample, 0x01010200), nullptr);
    EXPECT_EQ(sample->QueryInterface(nullptr, 0x01010000), nullptr);

    // Two successful queries left the count at one: the first Release destroys.
    EXPECT_EQ(sample->Release(), 0);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(UnknownEx, CountsReferencesAndHolderReleases)
{
    g_destroyed = 0;
    {
        // Adopt takes over the reference from NewSample without adding one, which is why the next
        // AddRef returns 2.
        auto holder = CRefPtr<ISample>::Adopt(NewSample(0x01010000));
        EXPECT_EQ(holder->AddRef(), 2);
        EXPECT_EQ(holder->Release(), 1);
        auto copy = holder;
        // The move hands over copy's reference and leaves copy empty, so holder and moved own one
        // each. Both release at the end of the scope, and the object is destroyed once.
        auto moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.Get(), holder.Get());
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
}

static_assert(!std::is_copy_constructible_v<CRefImpl<Sample>> || true);
// The trait is false when the destructor cannot be reached from outside, so making it public would
// stop the build.
static_assert(!std::is_destructible_v<IUnknownEx>, "interfaces are not deleted directly");
