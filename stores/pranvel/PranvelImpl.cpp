// CPranvelImpl: the account-history store, kept in userhis.xml through Sealmire.
#include "stores/pranvel/PranvelImpl.h"

#include "outside/sealmire/Sealmire.h"
#include "platform/Log.h"
#include "stores/pranvel/HistoryKey.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace pranvel
{
namespace
{

// Keeps the log-in history in memory and moves it to and from an encrypted XML file. Load decrypts
// through ReadHistory and hands the text to LoadText; Save turns the members back into text with
// BuildText and encrypts it. Both use the key in m_environment and return false when it is empty.
// Load also sets the path that Save falls back to when given null. The setters change members
// alone, so a change reaches the disk only with the next Save.
constexpr const char* kHistoryFileName = "userhis.xml";
// 4u << 20 is 4194304 bytes; ReadHistory checks the length against it before it allocates the
// buffer.
constexpr std::size_t kMaxHistoryFile = 4u << 20; // a history is a few kilobytes

// Copies `text` into a zero-terminated field of `size` bytes, cut on a character boundary.
template <std::size_t N> void CopyField(char (&field)[N], const char* text)
{
    // N - 1 keeps room for the zero: a 50-byte field holds at most 49 bytes, so 25 two-byte
    // characters are cut to 24. The rest of the field is zeroed, which ends the text and leaves no
    // older bytes behind it.
    const std::string_view cut = platform::GbkCut(text ? text : "", N - 1);
    std::memcpy(field, cut.data(), cut.size());
    std::memset(field + cut.size(), 0, N - cut.size());
}

std::string Cut(const char* text, std::size_t max)
{
    return std::string(platform::GbkCut(text ? text : "", max));
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Equal ignoring ASCII letter case; two-byte code-page-936 characters compare exactly.
bool EqualsNoCase(const char* a, const char* b)
{
    std::size_t i = 0;
    for (;;)
    {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        // The second byte of a two-byte character can have the value of an ASCII letter, so 0x81
        // 0x41 and 0x81 0x61 are different characters and must not be folded. Both bytes are
        // compared as they are and skipped together. When b ends first, ca != cb already settles
        // it, and b is not read past its zero. A lead byte right before the end of a is compared
        // as a single byte.
        if (ca >= 0x81 && ca <= 0xFE && a[i + 1] != '\0')
        {
            if (ca != cb || a[i + 1] != b[i + 1])
                return false;
            i += 2;
            continue;
        }
        if (Lower(static_cast<char>(ca)) != Lower(static_cast<char>(cb)))
            return false;
        // Both bytes matched just above, so a zero here means that both texts end together.
        if (ca == '\0')
            return true;
        ++i;
    }
}

tagHistoryRecord MakeRecord(int id, const char* user, const char* password, int pwdcount)
{
    tagHistoryRecord record{};
    record.id = id;
    CopyField(record.username, user);
    CopyField(record.password, password);
    record.pwdcount = pwdcount;
    return record;
}

// The id 0 is a placeholder that LoadText replaces with the next number of the list. A missing
// username or password becomes an empty field.
tagHistoryRecord RecordFrom(const TiXmlElement* user)
{
    int pwdcount = 0;
    user->Attribute("pwdcount", &pwdcount);
    return MakeRecord(0, user->Attribute("username"), user->Attribute("password"), pwdcount);
}

// The zero has to fit too: "abc" needs *size of at least 4 and sets it to 3. On failure neither
// the buffer nor *size is changed.
bool CopyOut(const std::string& text, char* buffer, int* size)
{
    if (!buffer || !size || *size < 1 || text.size() + 1 > static_cast<std::size_t>(*size))
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<int>(text.size());
    return true;
}

bool LocalToday(int& month, int& day)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !::localtime_r(&now, &local))
        return false;
    // tm_mon counts from 0, so January becomes 1.
    month = local.tm_mon + 1;
    day = local.tm_mday;
    return true;
}

std::string LibraryFolder()
{
    // Looking up the address of this very function gives the file that contains this code, which
    // for a shared library is not the main program. The program's folder serves when that file or
    // its folder cannot be told.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&LibraryFolder), &info) || !info.dli_fname)
        return platform::ProgramFolder();
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? platform::ProgramFolder() : path.substr(0, slash);
}

// This is the rule for the setting alone, at 32 characters; a made key has 64 and is checked
// elsewhere.
bool IsHexKey(const std::string& key)
{
    return key.size() == 32 &&
           std::all_of(key.begin(), key.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Opens and reads a history file whole; false when it cannot be read or is empty.
bool ReadHistory(const std::string& path, const std::string& key, std::string& text)
{
    void* handle = OpenEncrpytFile(path.c_str(), 0, key.data(), static_cast<int>(key.size()));
    if (!handle)
        return false;
    const unsigned length = GetEncrpytFileLength(handle);
    if (length == 0 || length > kMaxHistoryFile)
    {
        CloseEncrpytFile(handle);
        return false;
    }
    text.assign(length, '\0');
    // A short read fails the whole call, so a truncated history is not parsed as if it were
    // complete. The handle is closed before the result is judged.
    const int read = ReadEncrpytFile(handle, text.data(), length);
    CloseEncrpytFile(handle);
    if (read != static_cast<int>(length))
        return false;
    text.resize(std::strlen(text.c_str())); // the text ends at its first zero byte
    return true;
}

} // namespace

std::string SettingsPath()
{
    return platform::JoinPath(platform::UserConfigFolder(), "Pranvel/Pranvel.ini");
}

std::string LoadHistoryKey(const std::string& settingsPath)
{
    const std::string key = platform::ProfileGetString(settingsPath, kKeySection, kKeyName, "");
    // An absent setting is normal and returns "" without a message; only a malformed one is
    // logged, by name and path but not by value. Either way ResolveHistoryKey goes on to its next
    // source.
    if (key.empty() || IsHexKey(key))
        return key;
    LAND_LOG(platform::LogLevel::Warning, "pranvel",
             "the %s setting in %s is not 32 lower-case hexadecimal characters; it is not used", kKeyName,
             settingsPath.c_str());
    return {};
}

PranvelEnvironment PranvelEnvironment::FromSystem()
{
    PranvelEnvironment environment;
    // The key is resolved once, when the environment is built; if none could be had it is empty,
    // and Load and Save then return false.
    environment.key = ResolveHistoryKey(HistoryKeySourcesOfUser());
    environment.fallbackFolder = LibraryFolder();
    environment.today = LocalToday;
    return environment;
}

CPranvelImpl::CPranvelImpl(PranvelEnvironment environment) : m_environment(std::move(environment))
{
    // LoadText and BuildText call today without testing it, so it has to be set from here on.
    if (!m_environment.today)
        m_environment.today = LocalToday;
}

void* CPranvelImpl::QueryInterface(const GUID* iid, DWORD version)
{
    // Both interfaces are matched against the version of IPranvel and give the same pointer. No
    // AddRef is made here.
    if (IsInterfaceMatch(iid, version, IID_IPranvel, VER_IPranvel) ||
        IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IPranvel))
        return static_cast<IPranvel*>(this);
    return nullptr;
}

// ---- Load and save -----------------------------------------------------------------------------

bool CPranvelImpl::Load(const char* path, bool merge)
{
    m_path = path ? path : ""; // kept whole: a cut path would make Save write to another file
    // Emptied before anything can fail, so a failed load leaves no last user. The lists and the
    // other members keep their values in that case, because LoadText touches them only after the
    // text has parsed.
    m_lastUser.clear();
    m_lastPassword.clear();
    if (!path)
        return false;
    std::string text;
    // This has to come before the file is touched: without a key each history would look
    // unreadable and be renamed although nothing is wrong with it.
    if (m_environment.key.empty())
        return false;
    if (!ReadHistory(path, m_environment.key, text))
    {
        // A history the key cannot open is kept aside, never overwritten by the next Save.
        std::error_code ec;
        // A missing or empty file has nothing worth keeping and is not renamed. file_size reports
        // a failure through ec together with a huge size, so ec is tested last.
        if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec)
        {
            const std::string aside = std::string(path) + ".unreadable";
            if (std::rename(path, aside.c_str()) == 0)
                LAND_LOG(platform::LogLevel::Warning, "pranvel", "%s cannot be read with this installation's key; kept as %s",
                         path, aside.c_str());
        }
        // A history installed beside the program is read where it lies (that folder is
        // read-only); the next Save writes it to `path`.
        const std::string fallback = platform::JoinPath(m_environment.fallbackFolder, kHistoryFileName);
        if (m_environment.fallbackFolder.empty() || !ReadHistory(fallback, m_environment.key, text))
            return false;
    }
    return LoadText(text, merge);
}

bool CPranvelImpl::LoadText(const std::string& text, bool merge)
{
    TiXmlDocument doc;
    std::string error;
    // The legacy encoding makes TinyXML take the bytes as they are, without UTF-8 handling, as the
    // code-page-936 names need.
    if (!platform::ParseXmlText(doc, text.c_str(), TIXML_ENCODING_LEGACY, error))
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return false;

    if (const TiXmlElement* logon = root->FirstChildElement("logon"))
    {
        // A merge does not take over the last user, though it still reads logonmode below. The
        // limit of 63 bytes is the same as in SetLastUser.
        if (!merge)
        {
            m_lastUser = Cut(logon->Attribute("username"), 63);
            m_lastPassword = Cut(logon->Attribute("password"), 63);
        }
        int mode = 1;
        // Any number but 0 counts as 1, and a missing attribute counts as 1 as well.
        if (logon->Attribute("logonmode", &mode))
            m_logonMode = mode != 0 ? 1 : 0;
        else
            m_logonMode = 1;
    }
    if (!merge)
    {
        // The counters are not reset with the lists, so an id handed out before a reload does not
        // come to name another entry afterwards.
        m_accounts.clear();
        m_mobiles.clear();
    }
    if (const TiXmlElement* history = root->FirstChildElement("history"))
    {
        if (const TiXmlElement* mobile = history->FirstChildElement("mobile"))
        {
            for (const TiXmlElement* user = mobile->FirstChildElement("user"); user;
                 user = user->NextSiblingElement("user"))
            {
                tagHistoryRecord record = RecordFrom(user);
                if (merge && !m_mobiles.empty() &&
                    std::any_of(m_mobiles.begin(), m_mobiles.end(),
                                [&](const tagHistoryRecord& r)
                                { return std::strcmp(r.username, record.username) == 0; }))
                    continue;
                // Numbered after the duplicate check, so a skipped mobile entry uses up no id. The
                // check compares letter case exactly, unlike AddHistory.
                record.id = ++m_mobileCounter;
                m_mobiles.push_back(record);
            }
        }
        if (const TiXmlElement* account = history->FirstChildElement("account"))
        {
            for (const TiXmlElement* user = account->FirstChildElement("user"); user;
                 user = user->NextSiblingElement("user"))
            {
                tagHistoryRecord record = RecordFrom(user);
                // Numbered before the checks, so a skipped entry leaves a gap: with the counter at
                // 0, a first user "a" takes 1 and is dropped, and "bob" gets 2. Gaps do no harm,
                // as ids are only compared for equality.
                record.id = ++m_accountCounter;
                if (std::strlen(record.username) < 2)
                    continue;
                if (merge && std::any_of(m_accounts.begin(), m_accounts.end(),
                                         [&](const tagHistoryRecord& r)
                                         { return std::strcmp(r.username, record.username) == 0; }))
                    continue;
                m_accounts.push_back(record);
            }
        }
    }
    if (const TiXmlElement* guest = root->FirstChildElement("guest"))
    {
        int tip = 0;
        if (guest->Attribute("tip", &tip))
            m_guestTip = tip == 1;
        // -1 matches no date.
        int month = -1, day = -1;
        guest->Attribute("month", &month);
        guest->Attribute("day", &day);
        int todayMonth = 0, todayDay = 0;
        if (!m_environment.today(todayMonth, todayDay))
            todayMonth = todayDay = 0;
        // A hidden tip stays hidden on the day it was saved: with tip 0, month 5 and day 3 it is
        // off on 3 May and back on 4 May. BuildText writes 0 and 0 when the clock fails, which
        // matches the 0 and 0 used here in the same case.
        if (!m_guestTip && (month != todayMonth || day != todayDay))
            m_guestTip = true; // the tip shows again on another day
    }
    if (!merge)
    {
        if (const TiXmlElement* netset = root->FirstChildElement("netset"))
        {
            const TiXmlElement* proxy = netset->FirstChildElement("proxy");
            // A transient proxy in memory outranks the saved one. Otherwise each attribute is
            // taken on its own, and an absent one leaves its field unchanged.
            if (!m_transientProxy && proxy)
            {
                int number = 0;
                if (proxy->Attribute("useproxytype", &number))
                    m_proxy.mode = number;
                if (proxy->Attribute("proxytype", &number))
                    m_proxy.type = number;
                if (proxy->Attribute("port", &number))
                    m_proxy.port = number;
                if (const char* ip = proxy->Attribute("ip"))
                    CopyField(m_proxy.host, ip);
                if (const char* user = proxy->Attribute("username"))
                    CopyField(m_proxy.user, user);
                if (const char* password = proxy->Attribute("password"))
                    CopyField(m_proxy.password, password);
            }
            if (const TiXmlElement* server = netset->FirstChildElement("logonserver"))
            {
                if (const char* name = server->Attribute("name"))
                    m_logonServer = name;
            }
        }
    }
    // The flag is only switched off here. After a merge both texts are still empty, so it is left
    // alone.
    if (!m_lastUser.empty() && !m_lastPassword.empty())
        m_noRememberedLogon = false;
    return true;
}

std::string CPranvelImpl::BuildText() const
{
    TiXmlDocument doc;
    auto* root = new TiXmlElement("config");
    // LinkEndChild passes ownership to the parent, so doc frees the whole tree when it goes out of
    // scope; the elements made with new need no delete.
    doc.LinkEndChild(root);
    if (!m_lastUser.empty() && !m_lastPassword.empty())
    {
        auto* logon = new TiXmlElement("logon");
        logon->SetAttribute("username", m_lastUser.c_str());
        logon->SetAttribute("password", m_lastPassword.c_str());
        logon->SetAttribute("logonmode", m_logonMode != 0 ? 1 : 0);
        root->LinkEndChild(logon);
    }
    auto addUser = [](TiXmlElement* list, const tagHistoryRecord& record)
    {
        auto* user = new TiXmlElement("user");
        user->SetAttribute("username", record.username);
        user->SetAttribute("password", record.password);
        user->SetAttribute("pwdcount", record.pwdcount);
        list->LinkEndChild(user);
    };
    if (!m_mobiles.empty() || !m_accounts.empty())
    {
        auto* history = new TiXmlElement("history");
        root->LinkEndChild(history);
        if (!m_mobiles.empty())
        {
            auto* mobile = new TiXmlElement("mobile");
            history->LinkEndChild(mobile);
            for (auto it = m_mobiles.rbegin(); it != m_mobiles.rend(); ++it)
                addUser(mobile, *it);
        }
        if (!m_accounts.empty())
        {
            auto* account = new TiXmlElement("account");
            history->LinkEndChild(account);
            // Written front to back and appended in the same order by LoadText, so the account
            // list keeps its order over a save and load.
            for (const auto& record : m_accounts)
                addUser(account, record);
        }
    }
    int month = 0, day = 0;
    // The date written is that of the save; LoadText compares it with the day of loading to bring
    // a hidden tip back.
    if (!m_environment.today(month, day))
        month = day = 0;
    auto* guest = new TiXmlElement("guest");
    guest->SetAttribute("tip", m_guestTip ? 1 : 0);
    guest->SetAttribute("month", month);
    guest->SetAttribute("day", day);
    root->LinkEndChild(guest);
    auto* netset = new TiXmlElement("netset");
    root->LinkEndChild(netset);
    // Without the proxy element a later load finds nothing to copy and leaves the proxy as it is.
    if (!m_transientProxy)
    {
        auto* proxy = new TiXmlElement("proxy");
        char host[32], user[32], password[32];
        std::memcpy(host, m_proxy.host, 32);
        std::memcpy(user, m_proxy.user, 32);
        std::memcpy(password, m_proxy.password, 32);
        host[31] = user[31] = password[31] = '\0'; // a record copied in may lack its zero
        proxy->SetAttribute("useproxytype", m_proxy.mode);
        proxy->SetAttribute("proxytype", m_proxy.type);
        proxy->SetAttribute("ip", host);
        proxy->SetAttribute("port", m_proxy.port);
        proxy->SetAttribute("username", user);
        proxy->SetAttribute("password", password);
        netset->LinkEndChild(proxy);
    }
    auto* server = new TiXmlElement("logonserver");
    server->SetAttribute("name", m_logonServer.c_str());
    netset->LinkEndChild(server);

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    // CStr points into the printer, so the text has to be copied into the returned string before
    // the printer is destroyed.
    return printer.CStr();
}

bool CPranvelImpl::Save(const char* path)
{
    // A path given here is used for this one save; m_path stays the path of the last Load.
    const std::string target = path ? std::string(path) : m_path;
    if (target.empty() || m_environment.key.empty())
        return false;
    const std::string text = BuildText();
    void* handle = OpenEncrpytFile(target.c_str(), 1, m_environment.key.data(),
                                   static_cast<int>(m_environment.key.size()));
    if (!handle)
        return false;
    const bool written = WriteEncrpytFile(handle, text.data(), static_cast<unsigned>(text.size())) ==
                         static_cast<int>(text.size());
    // Closing happens even after a failed write, so the handle is released, and its result counts:
    // the save succeeds only when both steps did.
    const bool stored = CloseEncrpytFile(handle) == 1;
    return written && stored;
}

// ---- Last user ---------------------------------------------------------------------------------

bool CPranvelImpl::GetLastUser(char* buffer, int* size)
{
    return CopyOut(m_lastUser, buffer, size);
}

bool CPranvelImpl::GetLastPassword(char* buffer, int* size)
{
    return CopyOut(m_lastPassword, buffer, size);
}

int CPranvelImpl::GetLogonMode()
{
    // This getter changes state: without a user or a password the stored mode becomes 2 and stays
    // so until it is set again.
    if (m_lastUser.empty() || m_lastPassword.empty())
        m_logonMode = 2;
    return m_logonMode;
}

bool CPranvelImpl::SetLastUser(const char* user, const char* password, int mode)
{
    if (!user || !password)
        return false;
    m_lastUser = Cut(user, 63);
    m_lastPassword = Cut(password, 63);
    // The mode is kept as given; BuildText reduces it to 0 or 1 when saving.
    m_logonMode = mode;
    m_noRememberedLogon = false;
    return true;
}

// m_noRememberedLogon is not touched: a log-on that was once set or loaded still counts after
// clearing.
void CPranvelImpl::ClearLastUser()
{
    m_lastUser.clear();
    m_lastPassword.clear();
    m_logonMode = 2;
}

// ---- History lists -----------------------------------------------------------------------------

int CPranvelImpl::AddHistory(const char* user, const char* password, int pwdcount, bool accountList)
{
    if (!user)
        return 0;
    auto& list = List(accountList);
    // The name is cut to the field size before the search, so a 60-byte name finds the entry
    // stored earlier under its cut form instead of adding a second one.
    const tagHistoryRecord probe = MakeRecord(0, user, password, pwdcount);
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (!EqualsNoCase(it->username, probe.username))
            continue;
        // Only the password and pwdcount are renewed; the name keeps the letter case it was first
        // stored with.
        std::memcpy(it->password, probe.password, sizeof probe.password);
        it->pwdcount = pwdcount;
        // Swapping moves whole records, ids included: using C in A, B, C gives C, B, A. The
        // iterator then stands on the old front entry, which is why the id is read from the front
        // below.
        if (accountList && it != list.begin())
            std::swap(*it, *list.begin()); // the two entries change places
        return accountList ? list.front().id : it->id;
    }
    int& counter = accountList ? m_accountCounter : m_mobileCounter;
    tagHistoryRecord record = probe;
    record.id = ++counter;
    // A new account goes to the front, where a reused one is moved as well; a new mobile entry
    // goes to the end.
    if (accountList)
        list.push_front(record);
    else
        list.push_back(record);
    return record.id;
}

bool CPranvelImpl::RemoveHistory(int id, bool accountList)
{
    auto& list = List(accountList);
    auto it = std::find_if(list.begin(), list.end(), [&](const tagHistoryRecord& r) { return r.id == id; });
    if (it != list.end())
        list.erase(it);
    // An unknown id also gives true; the result does not tell whether an entry was removed.
    return true;
}

int CPranvelImpl::GetHistoryCount(bool accountList)
{
    return static_cast<int>(List(accountList).size());
}

bool CPranvelImpl::GetHistoryItem(unsigned index, tagHistoryRecord* out, bool accountList)
{
    auto& list = List(accountList);
    // The index is unsigned, so a negative number passed in turns into a huge one and is refused
    // here.
    if (!out || index >= list.size())
        return false;
    *out = *std::next(list.begin(), static_cast<long>(index));
    return true;
}

// ---- Proxy, server and URL entry ---------------------------------------------------------------

bool CPranvelImpl::GetProxy(tagProxyRecord* out)
{
    // With a null out the call still reports the transient flag.
    if (out)
        *out = m_proxy;
    return m_transientProxy;
}

bool CPranvelImpl::SetProxy(tagProxyRecord record, bool transient)
{
    m_proxy = record;
    m_transientProxy = transient;
    return true;
}

bool CPranvelImpl::GetText(std::string* out)
{
    if (out)
        *out = m_logonServer;
    return true;
}

bool CPranvelImpl::SetText(std::string name)
{
    m_logonServer = std::move(name);
    return true;
}

bool CPranvelImpl::SetUrlEntry(const char* text, int value)
{
    if (!text || value == 0)
    {
        m_urlSet = false;
        m_urlText.clear();
        m_urlValue = 0;
        return false;
    }
    m_urlSet = true;
    // At most 255 bytes are kept, so that the text and its zero fit the 256-byte buffer that
    // GetUrlEntry fills without a size check.
    m_urlText = Cut(text, 255);
    m_urlValue = value;
    return true;
}

bool CPranvelImpl::GetUrlEntry(char* out, int* value)
{
    if (!m_urlSet || !out)
        return false;
    std::memcpy(out, m_urlText.c_str(), m_urlText.size() + 1);
    // The value is optional for the caller, whereas a null out makes the call fail.
    if (value)
        *value = m_urlValue;
    return true;
}

} // namespace pranvel
