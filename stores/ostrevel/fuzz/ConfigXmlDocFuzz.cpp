// Fuzzes the configuration-store XML document: parse, walk, read texts, attributes and paths.
#include "stores/ostrevel/ConfigXmlDoc.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ostrevel::CConfigXmlDoc doc;
    (void)doc.Parse(text.c_str());
    (void)doc.GetParseError();
    // Walk the whole tree depth first, reading what each element offers.
    int depth = 0;
    for (int steps = 0; steps < 10000; ++steps)
    {
        if (doc.FindNextElement(nullptr))
        {
            (void)doc.GetCurrentName();
            (void)doc.GetCurrentText();
            (void)doc.GetAttribName(0);
            (void)doc.GetAttrib("a");
            (void)doc.GetElementPath();
            (void)doc.GetElementContent();
            if (doc.EnterElement())
                ++depth;
            continue;
        }
        if (depth == 0 || !doc.LeaveElement())
            break;
        --depth;
    }
    doc.ResetPos();
    while (doc.FindNode(0x7F))
        (void)doc.GetNodeText();
    // One edit re-parses the changed text.
    doc.ResetPos();
    if (doc.FindNextElement(nullptr))
    {
        (void)doc.SetAttrib("x", "1<&\"");
        (void)doc.AddElement("k", "v&", ostrevel::CConfigXmlDoc::AddInside);
        (void)doc.SetElementText("t]]>", ostrevel::CConfigXmlDoc::AddCData);
        (void)doc.RemoveElement();
    }
    return 0;
}
