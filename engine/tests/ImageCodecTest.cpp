// Picture decoding: every format the engine takes decodes, and a header that claims an empty or
// too large picture is refused from the header alone, before the image library allocates.
#include "engine/ImageCodec.h"
#include "engine/Skorv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using Bytes = std::string;

Bytes Hex(const char* hex)
{
    Bytes out;
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

Bytes U16LE(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

Bytes U16BE(unsigned v)
{
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

Bytes U32BE(std::uint32_t v)
{
    return U16BE(v >> 16) + U16BE(v & 0xFFFF);
}

// The PNG signature and a header chunk (the CRC is not read by the header check).
Bytes PngHeader(std::uint32_t w, std::uint32_t h)
{
    return Bytes("\x89PNG\r\n\x1A\n", 8) + U32BE(13) + "IHDR" + U32BE(w) + U32BE(h) + Hex("0806000000") +
           U32BE(0);
}

// A JPEG marker segment: FF, code, length (counting itself), body.
Bytes JpegSegment(unsigned code, const Bytes& body)
{
    return Bytes{'\xFF', static_cast<char>(code)} + U16BE(static_cast<unsigned>(body.size()) + 2) + body;
}

// Start of image, an APP0 segment, a frame header of w x h with `components`, a scan header.
Bytes JpegHeader(unsigned w, unsigned h, int components)
{
    Bytes frame = Bytes{8} + U16BE(h) + U16BE(w) + static_cast<char>(components);
    for (int c = 0; c < components; ++c)
        frame += Bytes{static_cast<char>(c + 1), '\x11', '\0'};
    return Hex("FFD8") + JpegSegment(0xE0, Bytes("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) + JpegSegment(0xC0, frame) +
           JpegSegment(0xDA, Hex("03010002110311003F00")) + Hex("FFD9");
}

// A 2 x 1 GIF: white then black, one frame behind a graphic control extension. The screen and
// the frame size can be set apart.
Bytes Gif(unsigned screenW, unsigned screenH, unsigned frameW = 2, unsigned frameH = 1)
{
    return "GIF89a" + U16LE(screenW) + U16LE(screenH) + Hex("800000" "000000" "FFFFFF") + Hex("21F9040000000000") +
           "," + U16LE(0) + U16LE(0) + U16LE(frameW) + U16LE(frameH) + Hex("00") + Hex("02020C0A00") + ";";
}

// A BMP file header and a 40-byte info header of w x h at 32 bits, then `pixels`.
Bytes Bmp(std::int32_t w, std::int32_t h, const Bytes& pixels = {})
{
    auto u32 = [](std::uint32_t v) { return U16LE(v & 0xFFFF) + U16LE(v >> 16); };
    return "BM" + u32(54 + static_cast<std::uint32_t>(pixels.size())) + u32(0) + u32(54) + u32(40) +
           u32(static_cast<std::uint32_t>(w)) + u32(static_cast<std::uint32_t>(h)) + U16LE(1) + U16LE(32) +
           u32(0) + u32(static_cast<std::uint32_t>(pixels.size())) + u32(2835) + u32(2835) + u32(0) + u32(0) +
           pixels;
}

struct Decoded
{
    bool ok = false;
    int w = 0;
    int h = 0;
    std::vector<DWORD> texels;
    std::string error;
};

Decoded Decode(const Bytes& bytes)
{
    Decoded d;
    d.ok = engine::DecodeImage(bytes.data(), bytes.size(), d.texels, d.w, d.h, d.error);
    return d;
}

TEST(ImageCodecTest, EveryFormatDecodes)
{
    testkit::TempFolder folder{"codec"};
    // Black, red on the first row; green, blue on the second.
    const std::vector<DWORD> texels = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    struct Written
    {
        const char* name;
        int format;
    };
    for (const Written& row : {Written{"a.bmp", EIMG_BMP}, Written{"a.tga", EIMG_TGA}, Written{"a.ppm", EIMG_PPM},
                               Written{"a.png", EIMG_PNG}, Written{"a.jpg", EIMG_JPG}})
    {
        SCOPED_TRACE(row.name);
        const std::string path = folder / row.name;
        std::string error;
        ASSERT_TRUE(engine::WriteImage(path, texels.data(), 2, 2, row.format, false, error)) << error;
        std::ifstream in(path, std::ios::binary);
        const Decoded d = Decode(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.w, 2);
        EXPECT_EQ(d.h, 2);
        if (row.format != EIMG_JPG) // lossy: only the size is compared
        {
            EXPECT_EQ(d.texels, texels);
        }
    }

    // Formats the engine reads but does not write, in the header shapes the check must follow.
    struct Handmade
    {
        const char* name;
        Bytes bytes;
        int w;
        int h;
        std::vector<DWORD> texels;
    };
    const Handmade rows[] = {
        {"GIF", Gif(2, 1), 2, 1, {0xFFFFFFFF, 0xFF000000}},
        // A 2 x 1 frame at (1, 1) of a 4 x 4 screen; colour 1 (green) is transparent.
        {"GIF frame off its screen's corner, with a transparent colour",
         Hex("47494638396104000400810000FF000000FF000000FFFFFFFF21F90401000001002C01000100020001000002024458003B"),
         2, 1, {0xFFFF0000, 0x0000FF00}},
        // Rows 0, 2, 1, 3 in the file: red, green, blue, white.
        {"interlaced GIF", Hex("47494638396102000400810000FF000000FF000000FFFFFFFF2C0000000002000400400206049850E2C602003B"),
         2, 4, {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"PNM with a comment before its size", "P6 # made by hand\n2 1\n255\n" + Hex("FF0000" "0000FF"), 2, 1,
         {0xFFFF0000, 0xFF0000FF}},
        {"top-down BMP (negative height)", Bmp(1, -2, Hex("0000FFFF" "00FF00FF")), 1, 2,
         {0xFFFF0000, 0xFF00FF00}},
    };
    for (const Handmade& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Decoded d = Decode(row.bytes);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.w, row.w);
        EXPECT_EQ(d.h, row.h);
        EXPECT_EQ(d.texels, row.texels);
    }
}

TEST(ImageCodecTest, SideAndPixelLimits)
{
    const struct
    {
        const char* name;
        std::uint32_t w;
        std::uint32_t h;
        bool ok;
    } rows[] = {
        {"at both limits", 16384, 1024, true},
        {"one pixel row over the budget", 16384, 1025, false},
        {"square over the budget", 4097, 4096, false},
        {"side over the limit", 16385, 1, false},
        {"empty", 0, 10, false},
        {"side beyond 31 bits", 0x80000000u, 1, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes bytes = PngHeader(row.w, row.h);
        int w = 0;
        int h = 0;
        std::string error;
        EXPECT_EQ(engine::CheckImageHeader(engine::ImageType::Png, bytes.data(), bytes.size(), w, h, error), row.ok)
            << error;
        if (row.ok)
        {
            EXPECT_EQ(w, static_cast<int>(row.w));
            EXPECT_EQ(h, static_cast<int>(row.h));
        }
        else
        {
            EXPECT_NE(error.find(std::to_string(row.w) + " x " + std::to_string(row.h)), std::string::npos) << error;
        }
    }
}

TEST(ImageCodecTest, HostileHeadersAreRefusedBeforeDecoding)
{
    // Each of these made the image library allocate and zero gigabytes before it failed, or
    // claims a size the header check must read the way the decoder does.
    Bytes png = PngHeader(16000, 60000);
    png += U32BE(0) + "IDAT" + U32BE(0) + U32BE(0) + "IEND" + U32BE(0);
    const struct
    {
        const char* name;
        Bytes bytes;
        const char* reason; // a part of the error
    } rows[] = {
        {"TGA reproducer", Hex("0000020f000000000000000000ff023a2008"), "65280 x 14850"},
        {"BMP reproducer",
         Hex("424d36000000000000003600000028000000803e000060ea0000010020000000000000000000130b0000130b0000"
             "0000000000000000"),
         "16000 x 60000"},
        {"PNG header of 16000 x 60000", png, "16000 x 60000"},
        {"BMP with a 12-byte core header", "BM" + Bytes(12, '\0') + Hex("0C000000") + U16LE(65535) + U16LE(300),
         "65535 x 300"},
        {"BMP height of -2^31", Bmp(2, INT32_MIN), "2 x 2147483648"},
        {"JPEG frame header", JpegHeader(65535, 65535, 3), "65535 x 65535"},
        {"GIF screen", Gif(65535, 65535), "65535 x 65535"},
        {"GIF frame on a small screen", Gif(2, 1, 20000, 20000), "frame of 20000 x 20000"},
        // The image library skipped the empty first frame and decoded the 65535 x 65535 frame
        // whose descriptor stands inside that frame's data.
        {"GIF frame hidden in an empty frame's data",
         "GIF89a" + U16LE(2) + U16LE(1) + Hex("800000" "000000" "FFFFFF") + "," + U16LE(0) + U16LE(0) + U16LE(0) +
             U16LE(1) + Hex("0002FF") + "," + U16LE(0) + U16LE(0) + U16LE(65535) + U16LE(65535) + Hex("00") +
             Hex("020244010000") + ";",
         "frame of 0 x 1"},
        {"GIF whose first frame's data is cut short",
         "GIF89a" + U16LE(2) + U16LE(1) + Hex("800000" "000000" "FFFFFF") + "," + U16LE(0) + U16LE(0) + U16LE(2) +
             U16LE(1) + Hex("0002FF44"),
         "pixel data is cut short"},
        {"GIF without a frame", "GIF89a" + U16LE(2) + U16LE(1) + Hex("800000" "000000" "FFFFFF") + ";", "no frame"},
        {"PNM with a long size", "P6\n# c\n20000 999999999999999999999\n255\n", "20000 x 163840"},
        // Malformed headers.
        {"PNG without its header chunk", Bytes("\x89PNG\r\n\x1A\n", 8) + U32BE(0) + "IEND" + U32BE(0) + Bytes(8, '\0'),
         "header chunk"},
        {"JPEG scan before its frame", Hex("FFD8") + JpegSegment(0xDA, Hex("0101003F00")) + Hex("FFD9"),
         "no frame header"},
        {"JPEG with eight components", JpegHeader(8, 8, 8), "colour components"},
        {"PNM without a size", Bytes("P6\nwide tall\n255\n"), "no picture size"},
        {"five bytes", Bytes("\1\2\3\4\5"), "no picture"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Decoded d = Decode(row.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.texels.empty());
        EXPECT_NE(d.error.find(row.reason), std::string::npos) << d.error;
    }
}

} // namespace
