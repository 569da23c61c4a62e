// lobbyconfig.xml, the cfg keys of the lobby and lobbylog.
#include "lobby/core/LobbyConfig.h"

#include "lobby/core/LobbyText.h"
#include "lobby/core/WebAddress.h"
#include "lobby/core/XmlRead.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace lobby
{

namespace
{

// Moves the lobby's settings between a LobbyConfig and its files. Reading lays the values found
// over those the struct already holds, so a key without a value usually leaves its field as it
// was. Writing goes the other way: WriteLobbyConfig loads the present file, LobbyConfigText merges
// the settings into it or builds a new document, and the result replaces the file. ReadLobbyConfig
// and ReadClientSettings take further fields from the client configuration, which is not written
// here.
constexpr const char* kFileName = "lobbyconfig.xml";
constexpr std::size_t kMaxClientText = 63;
constexpr std::size_t kMaxInitText = 259;

// The `value` of the first element named `name` that has a non-empty one.
const char* ValueOf(const TiXmlElement* root, const char* name)
{
    // An element with a missing or empty value does not hide a later one of the same name: with an
    // empty first tnid and a second holding 5, the result is "5". The returned pointer belongs to
    // the document and must not outlive it.
    for (const TiXmlElement* e = root->FirstChildElement(name); e; e = e->NextSiblingElement(name))
    {
        const char* value = e->Attribute("value");
        if (value && *value)
            return value;
    }
    return nullptr;
}

// Sets `value` on the first element named `name`, adding one at the end when there is none.
void SetValue(TiXmlElement* root, const char* name, long long value)
{
    // Among duplicates the first is changed, and as it then has a value, ValueOf picks the same
    // one on the next read. InsertEndChild stores a copy of its argument and returns that copy, so
    // the attribute must be set on the returned node. Flags arrive here as 0 or 1.
    TiXmlElement* e = root->FirstChildElement(name);
    if (!e)
        e = root->InsertEndChild(TiXmlElement(name))->ToElement();
    e->SetAttribute("value", std::to_string(value));
}

// The left tab bar keeps its "seen" mark in "LobbyTips" and only changes an element that is
// there: the lobby adds it (the mark set) to a file without one and never touches its value.
void EnsureTipsElement(TiXmlElement* root)
{
    if (root->FirstChildElement("LobbyTips"))
        return;
    // The attribute is set before the insertion because the document receives a copy; a later
    // change to tips would not reach it.
    TiXmlElement tips("LobbyTips");
    tips.SetAttribute("value", "1");
    root->InsertEndChild(tips);
}

void SetSkin(TiXmlElement* skin, const LobbyConfig& c)
{
    skin->SetAttribute("Hug", c.skinHue);
    skin->SetAttribute("Saturation", c.skinSaturation);
    skin->SetAttribute("Lightness", c.skinLightness);
    skin->SetAttribute("TextureID", c.skinTexture);
}

std::string Print(const TiXmlDocument& doc)
{
    // CStr points into the printer, so its text is copied into the returned string before the
    // printer goes.
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    doc.Accept(&printer);
    return printer.CStr();
}

} // namespace

bool ReadLobbyConfigText(LobbyConfig& c, std::string_view xml)
{
    TiXmlDocument doc;
    if (!ParseXml(xml, doc, kFileName))
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return false;

    // Stays true until one of netline, bosskey, clostpane or exittips yields a value; it serves
    // only to choose firstOpen when bFirstOpen is absent. The other keys do not clear it: a file
    // holding just tnid still counts as fresh.
    bool fresh = true;
    if (const char* v = ValueOf(root, "netline"))
    {
        const int line = ReadDecimal(v);
        // A stored 7 or -1 becomes 2, the same as a line not tested yet.
        c.netLine = line >= 0 && line <= 2 ? line : 2;
        fresh = false;
    }
    if (const char* v = ValueOf(root, "bosskey"))
    {
        // Only the low 16 bits are kept: 66171 reads as 635.
        c.bossKey = static_cast<std::uint16_t>(ReadDecimal(v));
        fresh = false;
    }
    if (const char* v = ValueOf(root, "clostpane"))
    {
        c.closePane = ReadDecimal(v);
        fresh = false;
    }
    if (const char* v = ValueOf(root, "exittips"))
    {
        c.exitTips = ReadDecimal(v) != 0;
        fresh = false;
    }
    if (const char* v = ValueOf(root, "guesttips"))
        c.guestTips = ReadDecimal(v) != 0;
    if (const char* v = ValueOf(root, "bLogonUser"))
        c.logonUser = ReadDecimal(v) != 0;
    if (const char* v = ValueOf(root, "bShowFlashPlayer"))
        c.showFlashPlayer = ReadDecimal(v) != 0;
    // This has to follow the reads of guesttips and bShowFlashPlayer, so that a stored 1 in either
    // is overruled. It also applies when the file has no bLogonUser and the struct already had
    // logonUser set.
    if (c.logonUser)
    {
        // A member has logged in here before: no guest tips, and the first-page flag is spent.
        c.guestTips = false;
        c.showFlashPlayer = false;
    }
    if (const char* v = ValueOf(root, "tnid"))
        c.tnid = ReadDecimal(v);
    if (const char* v = ValueOf(root, "client"))
    {
        // The number and the text come from the same value but may differ: "12ab" gives clientId
        // 12 and clientText "12ab".
        c.clientId = ReadDecimal(v);
        c.clientText = std::string(platform::GbkCut(v, kMaxClientText));
    }
    // Three cases: a value decides by itself, an element without a value means false, and no
    // element at all falls back to fresh.
    if (const char* v = ValueOf(root, "bFirstOpen"))
        c.firstOpen = ReadDecimal(v) != 0;
    else
        c.firstOpen = root->FirstChildElement("bFirstOpen") ? false : fresh;

    if (const TiXmlElement* skin = root->FirstChildElement("skin"))
    {
        if (const char* v = skin->Attribute("TextureID"))
            c.skinTexture = ReadDecimal(v);
        // Out-of-range numbers are pulled to the nearest limit, so a hue of -200 becomes -180. The
        // texture number above has no range check.
        if (const char* v = skin->Attribute("Hug"))
            c.skinHue = std::clamp(ReadDecimal(v), -180, 180);
        if (const char* v = skin->Attribute("Saturation"))
            c.skinSaturation = std::clamp(ReadDecimal(v), 0, 200);
        if (const char* v = skin->Attribute("Lightness"))
            c.skinLightness = std::clamp(ReadDecimal(v), -100, 100);
    }
    return true;
}

void ReadLobbyConfig(LobbyConfig& c, const CClientConfig& cfg, const std::string& folder)
{
    // Both flags are set before the file is tried, so they are up to date even when
    // lobbyconfig.xml cannot be read.
    c.debug = cfg.GetInt("system", "debug", 0) == 1;
    c.webLogon = cfg.GetInt("logon", "IIS", 1) == 1;
    std::string text;
    if (!platform::ReadFileCapped(platform::JoinPath(folder, kFileName), text, kMaxXmlFileSize))
        return; // missing or unreadable: the values stay
    ReadLobbyConfigText(c, text);
}

std::string LobbyConfigText(LobbyConfig& c, std::string_view existing)
{
    // Changes the caller's settings as well as the text, which is why the parameter is not const.
    if (c.logonUser)
        c.guestTips = false;

    TiXmlDocument doc;
    // Merging into the parsed document preserves elements that are not set here, such as client,
    // which is read above but not written by this function.
    if (!existing.empty() && ParseXml(existing, doc, kFileName) && doc.RootElement())
    {
        TiXmlElement* root = doc.RootElement();
        SetValue(root, "netline", c.netLine);
        SetValue(root, "bosskey", c.bossKey);
        SetValue(root, "clostpane", c.closePane);
        SetValue(root, "exittips", c.exitTips);
        SetValue(root, "tnid", c.tnid);
        SetValue(root, "guesttips", c.guestTips);
        SetValue(root, "bLogonUser", c.logonUser);
        SetValue(root, "bShowFlashPlayer", c.showFlashPlayer);
        SetValue(root, "bFirstOpen", c.firstOpen);
        TiXmlElement* skin = root->FirstChildElement("skin");
        if (!skin)
            skin = root->InsertEndChild(TiXmlElement("skin"))->ToElement();
        SetSkin(skin, c);
        EnsureTipsElement(root);
        return Print(doc);
    }

    // A separate document, since a failed parse may have left something in doc. Text that is not
    // XML is thus replaced as a whole, and its content is lost.
    TiXmlDocument fresh;
    fresh.InsertEndChild(TiXmlDeclaration("1.0", "gb2312", ""));
    TiXmlElement* root = fresh.InsertEndChild(TiXmlElement("config"))->ToElement();
    // bFirstOpen is left out of a new document. As netline gets a value here, the next read finds
    // the element absent and fresh cleared, and sets firstOpen to false.
    SetValue(root, "netline", c.netLine);
    SetValue(root, "bosskey", c.bossKey);
    SetValue(root, "clostpane", c.closePane);
    SetValue(root, "exittips", c.exitTips);
    SetValue(root, "guesttips", c.guestTips);
    SetValue(root, "bLogonUser", c.logonUser);
    SetValue(root, "bShowFlashPlayer", c.showFlashPlayer);
    SetValue(root, "tnid", c.tnid);
    SetSkin(root->InsertEndChild(TiXmlElement("skin"))->ToElement(), c);
    EnsureTipsElement(root);
    return Print(fresh);
}

bool WriteLobbyConfig(LobbyConfig& c, const std::string& folder)
{
    const std::string path = platform::JoinPath(folder, kFileName);
    std::string existing;
    // Whatever a failed read left in the string must not be merged; empty text leads to a new
    // document.
    if (!platform::ReadFileCapped(path, existing, kMaxXmlFileSize))
        existing.clear();
    if (!platform::WriteFileAtomic(path, LobbyConfigText(c, existing), 0600))
    {
        LAND_LOG(platform::LogLevel::Error, "lobby", "cannot write %s", path.c_str());
        return false;
    }
    return true;
}

void ReadClientSettings(LobbyConfig& c, const CClientConfig& cfg)
{
    // Unlike the XML reader, this replaces its fields on each call: a key without a value yields
    // the default given here and not the earlier setting.
    c.startName = std::string(platform::GbkCut(cfg.GetString("init", "startname", ""), kMaxInitText));
    c.className = std::string(platform::GbkCut(cfg.GetString("init", "ClassName", ""), kMaxInitText));
    c.boldUrl = cfg.GetInt("init", "boldurl", 0);
    c.checkText = cfg.GetString("web", "CheckText", kDefaultCheckText);
}

bool WriteLastLogonTime(const std::string& folder, const std::tm& when)
{
    char text[80];
    // tm counts years from 1900 and months from 0: tm_year 124, tm_mon 0 and tm_mday 5 print as
    // "2024-01-05". Six numbers of at most 11 characters and five separators still fit the buffer.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return platform::ProfileWriteString(platform::JoinPath(folder, "lobbylog"), "system", "lasttime", text, 0600);
}

} // namespace lobby
