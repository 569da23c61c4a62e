// Cursor on one element of a parsed layout file, with typed attribute readers and one child cursor.
#pragma once

#include <cstddef>
#include <memory>

class TiXmlElement;

// Reads one element of a document held by XmlDocument. Each cursor owns one child cursor that
// FirstChild and NextChild re-point; re-pointing deletes everything below the child cursor, so a
// caller finishes with a child (and its own children) before moving on. Texts returned by GetString
// belong to the parsed tree and die with the document.
class XmlElement
{
public:
    XmlElement() = default;
    ~XmlElement();
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    // Points the cursor at element (null: false, cursor unchanged). Drops the old child cursor.
    bool Attach(TiXmlElement* element);
    // Drops the element and the child cursor chain (used when the document is cleared).
    void Detach();
    [[nodiscard]] bool IsAttached() const { return m_element != nullptr; }

    // The integer attribute "Type", or -1 when missing or not beginning with an integer.
    [[nodiscard]] int GetType() const;
    // Decimal integer attribute; false and out untouched when missing or not a number.
    [[nodiscard]] bool GetInt(const char* name, int* out) const;
    // Floating-point attribute stored as float; same rules as GetInt.
    [[nodiscard]] bool GetFloat(const char* name, float* out) const;
    // Hexadecimal colour without prefix (RRGGBB or AARRGGBB); -1 (all bits set) when missing.
    // Six digits leave FF in the top byte. Reads at most the first 63 characters.
    [[nodiscard]] int GetHex(const char* name) const;
    // The attribute text (bytes as in the file), or null when missing.
    [[nodiscard]] const char* GetString(const char* name) const;

    // Moves the child cursor to the first child element; null when there is none.
    XmlElement* FirstChild();
    // Moves the child cursor to the next sibling element; null at the end or before FirstChild.
    XmlElement* NextChild();

    // The TinyXML element read by this cursor (null when empty).
    [[nodiscard]] TiXmlElement* GetNode() const { return m_element; }

private:
    XmlElement* PointChildAt(TiXmlElement* child);

    TiXmlElement* m_element = nullptr;         // the element this cursor reads
    TiXmlElement* m_currentChild = nullptr;    // child the child cursor was last moved to
    std::unique_ptr<XmlElement> m_childCursor; // the one child cursor, owned
};

// The colour folding shared by layout colours (start -1) and script colours (start 0): each
// character taken as a signed byte is folded to a digit (letters past F count as 15, characters
// below '0' give negative digits whose sign bits spread upward) and shifted in.
[[nodiscard]] int FoldHexDigits(const char* text, int start, std::size_t maxChars);
