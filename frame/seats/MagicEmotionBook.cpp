/*
 * Keeps ten emotion entries with fixed ids and answers, by slot, what the picker may show and do.
 * Bytes from the room become records through ReadMagicEmotionList, and ApplyList merges them into
 * the entries, sorts them and looks for their files. Slots are positions in the sorted list, so an
 * index holds only until the next ApplyList. TipText and Click ignore incomplete entries and
 * compare usableUntil with the clock at the moment of the call.
 */
#include "frame/seats/MagicEmotionBook.h"

#include "avatar/MagicFaceFolders.h"
#include "frame/FrameText.h"
#include "platform/ByteReader.h"

#include <algorithm>

namespace TXR
{

namespace
{

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;

} // namespace

// A value of zero or below ends in the last line and reads as one minute.
std::string MagicTimeLeftText(std::int64_t leftMs)
{
    // Short enough to share the tip's first line with the face's name; whole units left, the
    // last minute shown as one.
    const long long days = leftMs / kDayMs;
    const long long hours = (leftMs % kDayMs) / kHourMs;
    if (days >= 10)
        return FormatGbk("剩%lld天", days);
    // 25 hours, 90,000,000 ms, give days 1 and hours 1.
    if (days >= 1)
        return FormatGbk("剩%lld天%lld小时", days, hours);
    // 19,200,000 ms give 5 hours and, from the remaining 1,200,000, 20 minutes.
    if (leftMs >= kHourMs)
        return FormatGbk("剩%lld小时%lld分", hours, static_cast<long long>((leftMs % kHourMs) / kMinuteMs));
    return FormatGbk("剩%lld分", static_cast<long long>(std::max<std::int64_t>(1, leftMs / kMinuteMs)));
}

bool ReadMagicEmotionList(const void* data, std::size_t size, std::vector<MagicEmotionRecord>& out)
{
    out.clear();
    // 112 bytes are two records; 100 bytes are refused as a whole.
    if (!data || size == 0 || size % kMagicRecordSize != 0)
        return false;
    platform::ByteReader in(data, size);
    while (in.Remaining() > 0)
    {
        MagicEmotionRecord r;
        // One byte more than the field, leaving room for a terminator when all 32 are used.
        char name[33] = {};
        in.ReadU32LE(r.id);
        in.Skip(4);
        in.ReadI64LE(r.usableUntil);
        in.ReadU16LE(r.count);
        in.ReadFixedString(name, sizeof name, 32);
        // Completes the record: 4 + 4 + 8 + 2 + 32 + 6 = 56, so the next read starts on a record
        // boundary.
        in.Skip(6);
        if (!in.Ok())
        {
            out.clear();
            return false;
        }
        r.name = name;
        out.push_back(std::move(r));
    }
    return true;
}

// Builds five paths without touching the disk; id 201 gives 201.png, then 201_scr.swf and
// 201_des.swf in both the male and the female folder.
MagicEmotionFiles MagicEmotionFilesOf(const std::string& folder, DWORD id)
{
    const std::string n = std::to_string(id);
    const std::string male = folder + "/" + avatar::kMagicFaceMaleFolder + "/";
    const std::string female = folder + "/" + avatar::kMagicFaceFemaleFolder + "/";
    MagicEmotionFiles f;
    f.picture = folder + "/" + avatar::kMagicFaceListFolder + "/" + n + ".png";
    f.animations = {male + n + "_scr.swf", female + n + "_scr.swf", male + n + "_des.swf", female + n + "_des.swf"};
    return f;
}

// Entries start as ids 201 to 210 with no name and usableUntil 0. Both functions are called
// unchecked, so neither may be empty.
MagicEmotionBook::MagicEmotionBook(std::string folder, std::function<std::int64_t()> now,
                                   std::function<bool(const std::string&)> exists)
    : m_folder(std::move(folder)), m_now(std::move(now)), m_exists(std::move(exists))
{
    for (int i = 0; i < kEmotionCount; ++i)
    {
        MagicEmotionEntry e;
        e.id = kFirstId + static_cast<DWORD>(i);
        m_entries.push_back(e);
    }
}

// Unknown ids are ignored, and of two records with one id the later wins. An entry the list leaves
// out keeps its former values.
void MagicEmotionBook::ApplyList(const std::vector<MagicEmotionRecord>& records)
{
    for (const MagicEmotionRecord& r : records)
        for (MagicEmotionEntry& e : m_entries)
            if (e.id == r.id)
            {
                e.usableUntil = r.usableUntil;
                e.count = r.count;
                e.name = r.name;
            }
    for (MagicEmotionEntry& e : m_entries)
        e.complete = false;
    // Read once, so an emotion expiring during the sort cannot change the order halfway. With 201
    // expired and 203 and 205 usable, the three come out as 203, 205, 201.
    const std::int64_t now = m_now();
    std::stable_sort(m_entries.begin(), m_entries.end(), [now](const MagicEmotionEntry& a, const MagicEmotionEntry& b) {
        const bool ua = a.usableUntil > now, ub = b.usableUntil > now;
        if (ua != ub)
            return ua;
        return a.id < b.id;
    });
    // The returned indexes are dropped; the caller reads the complete flags.
    TestFiles(false);
}

std::vector<int> MagicEmotionBook::TestFiles(bool throttled)
{
    std::vector<int> completed;
    const std::int64_t now = m_now();
    // After a test at 5000 a throttled call at 5600 returns empty and one at 6000 runs. m_tested
    // lets the very first call through whatever the clock says.
    if (throttled && m_tested && now - m_lastTest < 1000)
        return completed;
    m_tested = true;
    m_lastTest = now;
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
    {
        MagicEmotionEntry& e = m_entries[static_cast<std::size_t>(i)];
        // Once complete, an entry is not tested again until ApplyList clears the flag.
        if (e.complete)
            continue;
        const MagicEmotionFiles files = MagicEmotionFilesOf(m_folder, e.id);
        bool all = m_exists(files.picture);
        // The first missing file ends the disk checks for this entry.
        for (const std::string& a : files.animations)
            all = all && m_exists(a);
        if (all)
        {
            e.complete = true;
            completed.push_back(i);
        }
    }
    return completed;
}

bool MagicEmotionBook::AllComplete() const
{
    return std::all_of(m_entries.begin(), m_entries.end(), [](const MagicEmotionEntry& e) { return e.complete; });
}

std::string MagicEmotionBook::TipText(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()) || !m_entries[static_cast<std::size_t>(index)].complete)
        return {};
    const MagicEmotionEntry& e = m_entries[static_cast<std::size_t>(index)];
    if (!IsUsable(e))
        return FormatGbk("点击表情到商城页面购买");
    // The clock is read again here; should the emotion expire since the check above,
    // MagicTimeLeftText still gives one minute.
    return FormatGbk("%s %s\n选取表情对玩家使用", e.name.c_str(), MagicTimeLeftText(e.usableUntil - m_now()).c_str());
}

MagicClick MagicEmotionBook::Click(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()) || !m_entries[static_cast<std::size_t>(index)].complete)
        return MagicClick::None;
    return IsUsable(m_entries[static_cast<std::size_t>(index)]) ? MagicClick::Target : MagicClick::OpenShop;
}

// The pointer belongs to the entry and must not be kept past the next ApplyList. An id in the book
// with no record yet gives an empty string, not null.
const char* MagicEmotionBook::NameOf(DWORD id) const
{
    for (const MagicEmotionEntry& e : m_entries)
        if (e.id == id)
            return e.name.c_str();
    return nullptr;
}

} // namespace TXR
