// Layout document and element cursor over TinyXML.
#include "gui/XmlDocument.h"

#include "platform/XmlRead.h"

#include <cstdint>
#include <cstring>

// Folds hexadecimal text into integers and walks a parsed TinyXML tree with reusable cursors.
// XmlDocument fills the tree and attaches its root cursor; from there FirstChild and NextChild
// move a child cursor, and the readers query the element it is on. Cursors hold plain pointers
// into the tree, so the document detaches the root cursor before the tree is replaced or deleted.
int FoldHexDigits(const char* text, int start, std::size_t maxChars)
{
    auto result = static_cast<std::uint32_t>(start);
    for (std::size_t i = 0; i < maxChars && text[i] != '\0'; ++i)
    {
        int c = static_cast<signed char>(text[i]);
        // Both cases meet at the same digit: 'a' gives 97 - 39 - 48 = 10 and 'A' gives 65 - 7 - 48
        // = 10.
        if (c >= 'a')
            c -= 39;
        if (c >= 'A')
            c -= 7;
        c -= '0';
        if (c > 15)
            c = 15;
        // From start -1, "102030" shifts in 24 bits and gives FF102030; eight digits push the
        // start value out entirely.
        result = (result << 4) | static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
    }
    return static_cast<int>(result);
}

XmlElement::~XmlElement() = default;

bool XmlElement::Attach(TiXmlElement* element)
{
    if (!element)
        return false;
    m_element = element;
    m_childCursor.reset();
    // The new cursor is unattached and so has no child of its own; the next level is made when it
    // is attached in turn.
    m_childCursor = std::make_unique<XmlElement>();
    m_currentChild = nullptr;
    return true;
}

void XmlElement::Detach()
{
    m_element = nullptr;
    m_currentChild = nullptr;
    m_childCursor.reset();
}

int XmlElement::GetType() const
{
    int type = -1;
    if (!m_element || m_element->QueryIntAttribute("Type", &type) != TIXML_SUCCESS)
        return -1;
    return type;
}

bool XmlElement::GetInt(const char* name, int* out) const
{
    int value = 0;
    if (!m_element || !name || m_element->QueryIntAttribute(name, &value) != TIXML_SUCCESS)
        return false;
    if (out)
        *out = value;
    return true;
}

bool XmlElement::GetFloat(const char* name, float* out) const
{
    double value = 0;
    if (!m_element || !name || m_element->QueryDoubleAttribute(name, &value) != TIXML_SUCCESS)
        return false;
    if (out)
        *out = static_cast<float>(value);
    return true;
}

int XmlElement::GetHex(const char* name) const
{
    const char* text = GetString(name);
    // -1 is also what the text FFFFFFFF yields, so callers cannot tell the two apart.
    if (!text)
        return -1;
    return FoldHexDigits(text, -1, 63);
}

const char* XmlElement::GetString(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    return m_element->Attribute(name);
}

XmlElement* XmlElement::PointChildAt(TiXmlElement* child)
{
    // Stored even when null, so that NextChild keeps returning null after the last sibling until
    // FirstChild is called.
    m_currentChild = child;
    if (!child)
        return nullptr;
    if (!m_childCursor)
        m_childCursor = std::make_unique<XmlElement>();
    m_childCursor->Attach(child);
    return m_childCursor.get();
}

XmlElement* XmlElement::FirstChild()
{
    if (!m_element)
        return nullptr;
    return PointChildAt(m_element->FirstChildElement());
}

XmlElement* XmlElement::NextChild()
{
    if (!m_currentChild)
        return nullptr;
    return PointChildAt(m_currentChild->NextSiblingElement());
}

XmlDocument::~XmlDocument()
{
    // The base destructor deletes the tree after this body, so the cursor lets go first.
    m_root.Detach();
}

bool XmlDocument::AttachRoot()
{
    return m_root.Attach(RootElement());
}

bool XmlDocument::Load(const char* path)
{
    // Done before anything can fail, so a failed load leaves an empty root cursor.
    m_root.Detach();
    std::string error;
    if (!path || !platform::LoadXmlFile(*this, path, TIXML_DEFAULT_ENCODING, error))
        return false;
    return AttachRoot();
}

bool XmlDocument::LoadText(const char* text)
{
    m_root.Detach();
    TiXmlDocument::Clear();
    ClearError();
    std::string error;
    if (!text || !platform::ParseXmlText(*this, text, TIXML_DEFAULT_ENCODING, error))
        return false;
    return AttachRoot();
}

void XmlDocument::Clear()
{
    m_root.Detach();
    TiXmlDocument::Clear();
}
