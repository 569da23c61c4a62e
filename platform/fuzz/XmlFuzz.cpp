// Parses any bytes as an XML text through the bounded reader, in each encoding. The scan must
// never count less than TinyXML builds: where the scan finds a text shallow enough for TinyXML's
// recursion, TinyXML parses it directly and the tree it builds, also from a text it refuses part
// way, may be no deeper and hold no element with more attributes than the scan said. Nothing may
// crash or exhaust the stack.
#include "platform/XmlRead.h"
#include "platform/fuzz/XmlTreeDepth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{

// Deep enough to catch a scan that loses count, shallow enough for TinyXML's recursion.
constexpr int kCheckedDepth = 400;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_LEGACY, TIXML_ENCODING_UTF8})
    {
        const platform::XmlShape scanned =
            platform::XmlScanShape(text.c_str(), encoding, kCheckedDepth, std::numeric_limits<int>::max());
        if (scanned.depth <= kCheckedDepth)
        {
            // As the bounded reader hands it over: padded past the terminator.
            std::string padded(text.c_str());
            padded.append(8, '\0');
            TiXmlDocument doc;
            doc.Parse(padded.c_str(), nullptr, encoding);
            if (platform::fuzz::XmlTreeDepth(&doc) > scanned.depth ||
                platform::fuzz::XmlMostAttributes(&doc) > scanned.attributes)
                std::abort();
        }

        TiXmlDocument doc;
        std::string error;
        if (platform::ParseXmlText(doc, text.c_str(), encoding, error))
        {
            if (platform::fuzz::XmlTreeDepth(&doc) > platform::kMaxXmlDepth ||
                platform::fuzz::XmlMostAttributes(&doc) > platform::kMaxXmlAttributes)
                std::abort();
        }
        else if (doc.FirstChild() != nullptr)
            std::abort(); // a refused text leaves the document empty
    }
    return 0;
}
