// RoomConfig.xml: reading and writing the room settings of one game.
#include "room/window/RoomSetConfig.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace room
{

namespace
{

// Channel name passed with the log lines of this file.
constexpr const char* kLog = "room.settings";

// A missing element, a missing "value" and an empty "value" all give null, so the readers below
// treat them alike and leave the target untouched. The pointer belongs to the document and must
// not outlive it.
const char* ValueOf(const TiXmlElement* game, const char* name)
{
    const TiXmlElement* e = game->FirstChildElement(name);
    const char* v = e ? e->Attribute("value") : nullptr;
    return (v && *v) ? v : nullptr;
}

// A non-zero leading number means on: "1" and "2" turn the flag on, while "0" and a word such as
// "true", which has no digits, turn it off.
void ReadFlag(const TiXmlElement* game, const char* name, bool& out)
{
    if (const char* v = ValueOf(game, name))
        out = LeadingNumber(v) != 0;
}

template <typename T>
void ReadNumber(const TiXmlElement* game, const char* name, T& out)
{
    if (const char* v = ValueOf(game, name))
    {
        // The number is read as long and then clamped to T, because a plain cast could change its
        // value. With a 64-bit long and an int target, "3000000000" becomes 2147483647. For a long
        // target neither comparison can hold.
        const long n = LeadingNumber(v);
        if (n < std::numeric_limits<T>::min())
            out = std::numeric_limits<T>::min();
        else if (n > std::numeric_limits<T>::max())
            out = std::numeric_limits<T>::max();
        else
            out = static_cast<T>(n);
    }
}

void SetValue(TiXmlElement* game, const char* name, const std::string& value)
{
    // An existing element is updated in place, so repeated saves don't add duplicates.
    // InsertEndChild stores a copy of the temporary, so the attribute has to be set on the element
    // it returns.
    TiXmlElement* e = game->FirstChildElement(name);
    if (!e)
        e = game->InsertEndChild(TiXmlElement(name))->ToElement();
    e->SetAttribute("value", value.c_str());
}

// An element name TinyXML writes back as it was read.
bool IsElementName(const std::string& name)
{
    if (name.empty() || !platform::IsPlainFileName(name))
        return false;
    // The cast to unsigned char is needed: isalpha and isalnum are undefined for negative values,
    // which bytes from 0x80 up are where char is signed. Those bytes are accepted, so names in a
    // multi-byte encoding pass. "_12" passes too, but "12a" fails on its first character.
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!(std::isalpha(first) || first == '_' || first >= 0x80))
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80))
            return false;
    return true;
}

bool Exists(const std::string& path)
{
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing. An lstat error of another kind counts as absent.
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

long LeadingNumber(std::string_view text)
{
    // Leading blanks and tabs are skipped, then one sign is taken. Text with no digit after that,
    // such as "" or "-", leaves the number at 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        if (n > std::numeric_limits<long>::max() / 10)
            return negative ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
        n = n * 10 + (text[i] - '0');
        if (n > std::numeric_limits<long>::max())
            return negative ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
    }
    // The digits are gathered as a positive number and the sign is applied last: "-12x" stops at
    // the x and gives -12.
    return static_cast<long>(negative ? -n : n);
}

RoomConfigRead LoadRoomSetConfig(const std::string& path, const std::string& game, RoomSetValues& values)
{
    if (path.empty() || !Exists(path))
        return RoomConfigRead::Missing;
    TiXmlDocument doc;
    std::string error;
    if (!platform::LoadXmlFile(doc, path, TIXML_DEFAULT_ENCODING, error))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "RoomConfig.xml does not load: %s", error.c_str());
        return RoomConfigRead::Unreadable;
    }
    const TiXmlElement* root = doc.FirstChildElement();
    // A file without an element for this game still counts as Loaded, with the values as the
    // caller passed them.
    const TiXmlElement* g = (root && !game.empty()) ? root->FirstChildElement(game.c_str()) : nullptr;
    if (!g)
        return RoomConfigRead::Loaded;
    ReadFlag(g, "bescape", values.escapeRule);
    ReadFlag(g, "bscore", values.scoreRule);
    ReadFlag(g, "bgap", values.gapRule);
    ReadFlag(g, "bsameip", values.sameIpRule);
    ReadNumber(g, "escape", values.escapeRate);
    ReadNumber(g, "score", values.score);
    ReadNumber(g, "gap", values.gap);
    ReadFlag(g, "bwin", values.winRule);
    ReadNumber(g, "win", values.winRate);
    ReadFlag(g, "bInOutTip", values.inOutTip);
    // The text is copied into the string here, since the document that owns it is destroyed on
    // return. A stored empty password leaves the caller's password in place.
    if (const char* pwd = ValueOf(g, "TablePwd"))
        values.password = pwd;
    ReadFlag(g, "bbean", values.beanRule);
    ReadFlag(g, "bguest", values.guestRule);
    ReadNumber(g, "bean", values.bean);
    return RoomConfigRead::Loaded;
}

bool SaveRoomSetConfig(const std::string& path, const std::string& game, const RoomSetValues& values)
{
    // The name is checked before the file is touched, because it may become a new element. Loading
    // only searches for the name and needs no such check.
    if (path.empty() || !IsElementName(game))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "room settings not saved: no file or no game name");
        return false;
    }
    TiXmlDocument doc;
    std::string error;
    // The old content is loaded first so that other games' elements survive the save. With no file
    // the document stays empty and is built from nothing below.
    if (Exists(path) && !platform::LoadXmlFile(doc, path, TIXML_DEFAULT_ENCODING, error))
    {
        // Kept for the user: the new file holds only this game.
        const std::string backup = path + ".bak";
        // A failed rename is only logged. The save goes on, and the unreadable file is then
        // replaced without a backup.
        if (std::rename(path.c_str(), backup.c_str()) != 0)
            LAND_LOG(platform::LogLevel::Warning, kLog, "unreadable RoomConfig.xml not kept: %s",
                     std::strerror(errno));
        // A failed load may leave parsed pieces and an error state behind, so the document starts
        // again empty and gets a new root below.
        doc = TiXmlDocument();
    }
    TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        root = doc.InsertEndChild(TiXmlElement("RoomSet"))->ToElement();
    TiXmlElement* g = root->FirstChildElement(game.c_str());
    if (!g)
        g = root->InsertEndChild(TiXmlElement(game.c_str()))->ToElement();
    // Flags are stored as digits because ReadFlag goes through LeadingNumber, which would read
    // "true" as 0.
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    SetValue(g, "bwin", flag(values.winRule));
    SetValue(g, "bescape", flag(values.escapeRule));
    SetValue(g, "bscore", flag(values.scoreRule));
    SetValue(g, "bgap", flag(values.gapRule));
    SetValue(g, "bsameip", flag(values.sameIpRule));
    SetValue(g, "escape", std::to_string(values.escapeRate));
    SetValue(g, "score", std::to_string(values.score));
    SetValue(g, "gap", std::to_string(values.gap));
    SetValue(g, "win", std::to_string(values.winRate));
    SetValue(g, "bInOutTip", flag(values.inOutTip));
    SetValue(g, "TablePwd", values.password);
    SetValue(g, "bbean", flag(values.beanRule));
    SetValue(g, "bguest", flag(values.guestRule));
    SetValue(g, "bean", std::to_string(values.bean));
    // The whole document is printed to memory before the file is written. The view passed on
    // points into the printer's buffer, so the printer has to stay alive during the call.
    TiXmlPrinter printer;
    doc.Accept(&printer);
    if (!platform::WriteFileAtomic(path, std::string_view(printer.CStr(), printer.Size()), 0600))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "RoomConfig.xml not written: %s", std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace room
