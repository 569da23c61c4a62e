// Parses any bytes as an XML text through the bounded reader: whatever the nesting scan lets
// through must build a tree no deeper than the bound (the scan never counts less than TinyXML
// nests), and nothing may crash or exhaust the stack.
#include "platform/XmlRead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

int TreeDepth(const TiXmlNode* node)
{
    int deepest = 0;
    for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const int d = 1 + TreeDepth(child);
        if (d > deepest)
            deepest = d;
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (TiXmlEncoding encoding : {TIXML_ENCODING_LEGACY, TIXML_ENCODING_UNKNOWN})
    {
        TiXmlDocument doc;
        std::string error;
        if (platform::ParseXmlText(doc, text.c_str(), encoding, error))
        {
            if (TreeDepth(&doc) > platform::kMaxXmlDepth)
                std::abort();
        }
        else if (doc.FirstChild() != nullptr)
            std::abort(); // a refused text leaves the document empty
    }
    return 0;
}
