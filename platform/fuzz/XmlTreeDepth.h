// The depth of the element tree TinyXML built and the most attributes of one of its elements, for
// the fuzz targets that hold the scan before parsing to what the parser really made. Recursive:
// only for trees the scan already bounded.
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

inline int XmlMostAttributes(const TiXmlNode* node)
{
    int most = 0;
    if (const TiXmlElement* element = node->ToElement())
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            ++most;
    for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const int n = XmlMostAttributes(child);
        if (n > most)
            most = n;
    }
    return most;
}

} // namespace platform::fuzz
