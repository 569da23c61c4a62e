// CConfigXmlDoc: the configuration store's tolerant XML document over one text and an element table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrevel
{

// Keeps a whole document as one code-page-936 text and parses it into a flat table of element
// records that point into the text by offset. A malformed text is parsed as far as it goes; the
// first problem found is kept as the error text. Navigation works on a current position: a
// parent element, a current element and a remembered child (0: none).
//
// Editing operations change the text and parse it again; the position follows the elements it
// was on. Not thread-safe: one thread at a time.
class CConfigXmlDoc
{
public:
    // Node kinds of the tokenizer.
    enum NodeKind : int
    {
        NodeEndTag = 0,
        NodeElement = 1,
        NodeText = 2,
        NodeWhitespace = 4,
        NodeCData = 8,
        NodePI = 16,
        NodeComment = 32,
        NodeDocType = 64,
        NodeError = -1,
        NodeEnd = -2,
    };

    // Document flags.
    enum : unsigned
    {
        FlagIgnoreCase = 0x08, // names compare without regard to ASCII letter case
    };

    // How AddElement writes the new element.
    enum : unsigned
    {
        AddInside = 0x01,     // as the last child of the current element instead of after it
        AddEmpty = 0x02,      // as an empty element "<name/>" (no text)
        AddEmptySpace = 0x04, // as an empty element "<name />"
        AddStartOnly = 0x08,  // only the start tag "<name>"
        AddCData = 0x10,      // the text as a CDATA section
    };

    CConfigXmlDoc();
    CConfigXmlDoc(const CConfigXmlDoc& other) = default;
    CConfigXmlDoc& operator=(const CConfigXmlDoc& other) = default;

    // ---- Reading -------------------------------------------------------------------------------
    // Replaces the document with a copy of `text` (null: empty), parses it and moves to the top
    // level. True when the document is well-formed (and nested at most kMaxDepth levels).
    bool Parse(const char* text);
    // Exactly one top-level element and no problem found.
    [[nodiscard]] bool IsWellFormed() const;
    [[nodiscard]] const std::string& GetParseError() const { return m_error; }
    [[nodiscard]] const std::string& GetDoc() const { return m_text; }
    [[nodiscard]] unsigned GetDocFlags() const { return m_flags; }
    void SetDocFlags(unsigned flags) { m_flags = flags; }

    // Reads a whole file as the document; false (error text: the system's reason) when it cannot
    // be read, else the parse result. The error text then ends with "<n> bytes".
    bool Load(const char* path);
    // Writes the document to a file; false (error text: the system's reason) when it fails.
    bool Save(const char* path);

    // ---- Navigation ----------------------------------------------------------------------------
    // Moves to the next element (after the current one, or the parent's first child) whose name
    // matches `name` (any element when null or empty).
    bool FindNextElement(const char* name = nullptr);
    // Moves to the next child element of the current element, which becomes the parent.
    bool FindChildElement(const char* name = nullptr);
    // The current element becomes the parent; its remembered child becomes current.
    bool EnterElement();
    // The parent becomes the current element.
    bool LeaveElement();
    // Back to the top level, with no current element.
    void ResetPos();
    // Moves to the next node (after the current element or node) of one of `kinds` (a mask of
    // NodeKind bits; NodeElement counts as 1); returns its kind, or 0 when there is none.
    int FindNode(int kinds);

    // The current element's tag name; empty when there is none.
    [[nodiscard]] std::string GetCurrentName() const;
    // The current element's text with references decoded (empty for an element with children).
    [[nodiscard]] std::string GetCurrentText() const;
    // The current child element's name and text.
    [[nodiscard]] std::string GetChildName() const;
    [[nodiscard]] std::string GetChildText() const;
    // The kind, offset and text of the current node after FindNode.
    [[nodiscard]] int GetNodeKind() const { return m_nodeKind; }
    [[nodiscard]] std::string GetNodeText() const;

    // ---- Attributes ----------------------------------------------------------------------------
    // The name of the n-th attribute (from 0) of the current element; empty when there is none.
    [[nodiscard]] std::string GetAttribName(int n) const;
    // An attribute's value of the current element, decoded; empty when missing.
    [[nodiscard]] std::string GetAttrib(const char* name) const;
    [[nodiscard]] bool HasAttrib(const char* name) const;
    // Sets (adds or replaces) an attribute of the current element; the value is escaped.
    bool SetAttrib(const char* name, const char* value);
    bool SetAttrib(const char* name, int value);

    // ---- Editing -------------------------------------------------------------------------------
    // Adds an element after the current one (or inside it with AddInside) and makes it current.
    bool AddElement(const char* name, const char* text = nullptr, unsigned flags = 0);
    bool AddElement(const char* name, int value, unsigned flags = 0);
    // Adds a node of `kind` (NodePI, NodeComment, NodeCData or NodeDocType as given markup) after
    // the current element, or at the end of the parent's content when there is none.
    bool AddNode(int kind, const char* text);
    // Removes the current element with its content; the previous sibling becomes current.
    bool RemoveElement();
    // Removes the remembered child element (see FindChildElement); its previous sibling is
    // remembered instead.
    bool RemoveChildElement();
    // Removes the current node found by FindNode.
    bool RemoveNode();
    // Replaces the current element's content with `text`, escaped (or as CDATA with AddCData).
    bool SetElementText(const char* text, unsigned flags = 0);
    // The current element's markup (start tag to end tag) and its content.
    [[nodiscard]] std::string GetElementMarkup() const;
    [[nodiscard]] std::string GetElementContent() const;
    // Replaces the current element's content with markup, which is parsed with the document.
    bool SetElementContent(const char* markup);
    // Adds a whole document's markup as an element after (or inside) the current one.
    bool AddSubDoc(const char* markup, unsigned flags = 0) { return AddSubDoc(markup, flags, nullptr); }
    // "/config/section[2]/key": each level's name with its count among same-named siblings.
    [[nodiscard]] std::string GetElementPath() const;

    // ---- Saved positions -----------------------------------------------------------------------
    bool SavePos(const char* name);
    bool RestorePos(const char* name);

    // ---- Text helpers --------------------------------------------------------------------------
    // Escapes '<', '&', '>' (and, for attributes, the apostrophe and double quote).
    [[nodiscard]] static std::string EscapeText(const std::string& text, bool attribute = false);
    // Decodes entity and character references as GetCurrentText does.
    [[nodiscard]] static std::string UnescapeText(const char* text, std::size_t length);

    static constexpr std::size_t kMaxSavedPositions = 64;
    // The deepest element nesting Parse builds (the top level is depth 1), as in every other
    // XML reader of the program; a deeper element ends the parse there with an error.
    static constexpr std::size_t kMaxDepth = 64;

private:
    struct ElementRecord
    {
        std::uint32_t start = 0;          // offset of the '<' of the start tag
        std::uint32_t length = 0;         // start tag to end of end tag
        std::uint32_t startTagLength = 0; // bytes of the start tag
        std::uint32_t endTagLength = 0;   // bytes of the end tag; 0 for empty or not ended
        std::uint16_t level = 0;          // nesting level when parsed (0: top)
        std::uint16_t flags = 0;          // RecordFlag bits
        int parent = 0;                   // index of the parent (0: the document)
        int firstChild = 0;               // first child element, 0 when none
        int next = 0;                     // next sibling, 0 when last
        int prev = 0;                     // previous sibling; the first child's points to the last
    };
    enum RecordFlag : std::uint16_t
    {
        RecordFirst = 0x01,        // first child of its parent
        RecordNotEnded = 0x02,     // closed without its end tag
        RecordContentError = 0x04, // a problem inside its content
        RecordIllFormed = 0x08,    // the document (record 0) is ill-formed
    };
    struct Token
    {
        int kind = NodeEnd;        // NodeKind
        std::size_t start = 0;     // offset of the node
        std::size_t length = 0;    // bytes of the node
        std::size_t nameStart = 0; // tags and PIs: offset of the name
        std::size_t nameLength = 0;
        bool empty = false; // start tag closed with "/>"
        std::string error;  // error nodes: the message
    };
    struct Position
    {
        std::size_t parent = 0, current = 0, child = 0; // start offsets + 1 (0: none)
    };

    [[nodiscard]] Token Tokenize(std::size_t pos, bool inDocType = false) const;
    // False when an element nested deeper than kMaxDepth ended the parse.
    bool BuildTree();
    // BuildTree, then the error text of a document without exactly one top-level element.
    void BuildTreeAndCheckRoot();
    void CloseNotEnded(const std::vector<int>& chain, const std::string& message);
    void KeepError(const std::string& message);
    void AppendChild(int parent, int index);
    [[nodiscard]] int LastChild(int parent) const;
    [[nodiscard]] bool NameMatches(std::size_t nameStart, std::size_t nameLength, const char* name) const;
    [[nodiscard]] std::string NameAt(std::size_t offset) const;
    [[nodiscard]] std::string ElementText(int index) const;
    [[nodiscard]] bool HasChildren(int index) const { return m_records[index].firstChild != 0; }

    // Attribute scanning within the start tag of `index`.
    struct Attribute
    {
        std::size_t nameStart, nameLength, valueStart, valueLength;
        bool quoted;
    };
    [[nodiscard]] std::vector<Attribute> Attributes(int index) const;

    // Replaces text and re-parses, keeping the position on the elements at the given offsets.
    void Replace(std::size_t at, std::size_t erase, const std::string& insert, std::size_t parentOffset,
                 std::size_t currentOffset, std::size_t childOffset);
    [[nodiscard]] int FindByStart(std::size_t offset) const;
    bool AddSubDoc(const char* markup, unsigned flags, const std::string* ready);
    [[nodiscard]] Position SavePosition() const;
    void ApplyPosition(const Position& position);

    std::string m_text;                      // the document text
    std::string m_error;                     // the first problem found, or empty
    unsigned m_flags = 0;                    // FlagIgnoreCase
    std::vector<ElementRecord> m_records;    // index 0 is the document
    int m_parent = 0;                        // parent element of the position
    int m_current = 0;                       // current element
    int m_child = 0;                         // remembered child element
    int m_nodeKind = 0;                      // kind of the current node (0: on an element)
    std::size_t m_nodeOffset = 0;            // offset of the current node
    std::size_t m_nodeLength = 0;            // length of the current node
    std::map<std::string, Position> m_saved; // named saved positions
};

} // namespace ostrevel
