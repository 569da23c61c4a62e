// Layout document: a parsed TinyXML tree with a cursor on its first element.
#pragma once

#include "gui/XmlElement.h"

#include <tinyxml.h>

// Owns the parsed tree of one layout file and its root cursor. Everything handed out (cursors,
// attribute texts) dies when the document is cleared or destroyed.
class XmlDocument : public TiXmlDocument
{
public:
    XmlDocument() = default;
    ~XmlDocument() override;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses the file; false when it cannot be opened or parsed or holds no element.
    [[nodiscard]] bool Load(const char* path);
    // Parses a text held in memory; same rules as Load.
    [[nodiscard]] bool LoadText(const char* text);
    // The root cursor: never null, empty when Load failed.
    [[nodiscard]] XmlElement* GetRoot() { return &m_root; }
    // Deletes the parsed tree; cursors must not be used afterwards.
    void Clear();

private:
    bool AttachRoot();

    XmlElement m_root; // cursor on the first element after a successful Load
};
