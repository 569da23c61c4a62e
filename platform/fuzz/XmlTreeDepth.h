// The depth of the element tree TinyXML built, for the fuzz targets that hold the nesting scan to
// what the parser really made. Recursive: only for trees the scan already bounded.
#pragma once

#include <tinyxml.h>

namespace platform::fuzz
{

inline int XmlTreeDepth(const TiXmlNode* node)
{
    int deepest = 0;
    for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const int d = 1 + XmlTreeDepth(child);
        if (d > deepest)
            deepest = d;
    }
    return deepest;
}

} // namespace platform::fuzz
