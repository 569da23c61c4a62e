// Image decoding over the image library and image writing in the formats the engine saves.
#include "engine/ImageCodec.h"

#include "engine/Skorv.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace engine
{

// The image library allocates (and zeroes) a whole picture from its header before it reads a
// single pixel, so a few hostile header bytes could claim gigabytes. The size each decoder will
// allocate by is read here first, from the same header fields, and checked against the limits.
namespace
{

bool ReadU16BE(platform::ByteReader& r, std::uint32_t& v)
{
    std::uint8_t b[2];
    if (!r.ReadBytes(b, sizeof b))
        return false;
    v = (std::uint32_t{b[0]} << 8) | b[1];
    return true;
}

bool ReadU32BE(platform::ByteReader& r, std::uint32_t& v)
{
    std::uint8_t b[4];
    if (!r.ReadBytes(b, sizeof b))
        return false;
    v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    return true;
}

bool Refuse(std::string& error, const char* format, const char* what)
{
    error = std::string(format) + " " + what;
    return false;
}

bool TooLarge(long long w, long long h)
{
    return w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels;
}

bool SizeError(std::string& error, const char* format, const char* part, long long w, long long h)
{
    error = std::string(format) + " " + part + " of " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels is empty or larger than the engine takes (" + std::to_string(kMaxImageSide) +
            " a side, " + std::to_string(kMaxImagePixels) + " pixels)";
    return false;
}

bool CheckSize(const char* format, long long w, long long h, int& width, int& height, std::string& error)
{
    if (w < 1 || h < 1 || TooLarge(w, h))
        return SizeError(error, format, "picture", w, h);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Signature (8 bytes); the first chunk must be the header: length (4, BE), "IHDR", width and
// height (4 each, BE).
bool PngSize(platform::ByteReader r, int& width, int& height, std::string& error)
{
    std::uint32_t length = 0;
    char type[4] = {};
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!r.Skip(8) || !ReadU32BE(r, length) || !r.ReadBytes(type, 4) || !ReadU32BE(r, w) || !ReadU32BE(r, h))
        return Refuse(error, "PNG", "header is cut short");
    if (std::memcmp(type, "IHDR", 4) != 0)
        return Refuse(error, "PNG", "does not start with its header chunk");
    return CheckSize("PNG", w, h, width, height, error);
}

// Start of image (FF D8), then marker segments up to the frame header: FF, code, and for all
// but the stand-alone markers a length (2, BE, counting itself). The frame header (SOF0..SOF15
// but DHT, JPG and DAC) holds precision (1), height and width (2 each, BE), components (1).
// Like the decoder, the scan skips stray bytes before a marker and FF fill bytes.
bool JpegSize(platform::ByteReader r, int& width, int& height, std::string& error)
{
    if (!r.Skip(2))
        return Refuse(error, "JPEG", "header is cut short");
    for (;;)
    {
        std::uint8_t code = 0;
        do
        {
            if (!r.ReadU8(code))
                return Refuse(error, "JPEG", "ends before its frame header");
        } while (code != 0xFF);
        do
        {
            if (!r.ReadU8(code))
                return Refuse(error, "JPEG", "ends before its frame header");
        } while (code == 0xFF);
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue; // a stuffed byte or a marker without a segment
        if (code == 0xD8 || code == 0xD9 || code == 0xDA)
            return Refuse(error, "JPEG", "has no frame header before its image data");
        std::uint32_t length = 0;
        if (!ReadU16BE(r, length))
            return Refuse(error, "JPEG", "ends before its frame header");
        if (length < 2)
            return Refuse(error, "JPEG", "has a marker segment shorter than its length field");
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame)
        {
            if (!r.Skip(length - 2))
                return Refuse(error, "JPEG", "ends before its frame header");
            continue;
        }
        std::uint8_t precision = 0;
        std::uint32_t h = 0;
        std::uint32_t w = 0;
        std::uint8_t components = 0;
        if (!r.ReadU8(precision) || !ReadU16BE(r, h) || !ReadU16BE(r, w) || !r.ReadU8(components))
            return Refuse(error, "JPEG", "frame header is cut short");
        // The decoder keeps a buffer per component; pictures have at most four (CMYK).
        if (components < 1 || components > 4)
            return Refuse(error, "JPEG", "has an unsupported number of colour components");
        return CheckSize("JPEG", w, h, width, height, error);
    }
}

// "GIF87a" or "GIF89a", the logical screen: width and height (2 each, LE). The frames are
// checked by DecodeGif as giflib reaches them, before any frame is read.
bool GifSize(platform::ByteReader r, int& width, int& height, std::string& error)
{
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    if (!r.Skip(6) || !r.ReadU16LE(w) || !r.ReadU16LE(h))
        return Refuse(error, "GIF", "header is cut short");
    return CheckSize("GIF", w, h, width, height, error);
}

// "BM", file size (4), reserved (4), pixel offset (4), then the info header: its size (4) and,
// for the 12-byte core header, width and height (2 each, LE, unsigned), else width and height
// (4 each, LE, signed; a negative height means rows run top-down).
bool BmpSize(platform::ByteReader r, int& width, int& height, std::string& error)
{
    std::uint32_t infoSize = 0;
    if (!r.Skip(14) || !r.ReadU32LE(infoSize))
        return Refuse(error, "BMP", "header is cut short");
    long long w = 0;
    long long h = 0;
    if (infoSize == 12)
    {
        std::uint16_t w16 = 0;
        std::uint16_t h16 = 0;
        if (!r.ReadU16LE(w16) || !r.ReadU16LE(h16))
            return Refuse(error, "BMP", "header is cut short");
        w = w16;
        h = h16;
    }
    else
    {
        std::int32_t w32 = 0;
        std::int32_t h32 = 0;
        if (!r.ReadI32LE(w32) || !r.ReadI32LE(h32))
            return Refuse(error, "BMP", "header is cut short");
        w = w32;
        h = h32 < 0 ? -static_cast<long long>(h32) : h32;
    }
    return CheckSize("BMP", w, h, width, height, error);
}

// "P1".."P6", then width and height as decimal numbers, separated by whitespace and by "#"
// comments that run to the end of the line.
bool PnmSize(platform::ByteReader r, int& width, int& height, std::string& error)
{
    if (!r.Skip(2))
        return Refuse(error, "PNM", "header is cut short");
    long long numbers[2] = {};
    for (long long& number : numbers)
    {
        std::uint8_t c = 0;
        for (;;)
        {
            if (!r.ReadU8(c))
                return Refuse(error, "PNM", "header is cut short");
            if (c == '#')
            {
                do
                {
                    if (!r.ReadU8(c))
                        return Refuse(error, "PNM", "header is cut short");
                } while (c != '\n' && c != '\r');
            }
            if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
                break;
        }
        if (c < '0' || c > '9')
            return Refuse(error, "PNM", "header has no picture size");
        // Digits past the side limit only make the number larger; it stays capped above it.
        while (c >= '0' && c <= '9')
        {
            number = std::min(number * 10 + (c - '0'), 10LL * kMaxImageSide);
            if (!r.ReadU8(c))
                break;
        }
    }
    return CheckSize("PNM", numbers[0], numbers[1], width, height, error);
}

// id length (1), colour map type (1), image type (1), colour map first entry and length (2
// each), entry size (1), x and y origin (2 each), width and height (2 each, LE), bits per
// pixel (1), descriptor (1).
bool TgaSize(platform::ByteReader r, int& width, int& height, std::string& error)
{
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    if (!r.Skip(12) || !r.ReadU16LE(w) || !r.ReadU16LE(h) || !r.Skip(2))
        return Refuse(error, "data", "is no picture (or a TGA header cut short)");
    return CheckSize("TGA", w, h, width, height, error);
}

struct GifSource
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int want)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(want > 0 ? static_cast<std::size_t>(want) : 0,
                                                source->size - source->at);
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

struct GifCloser
{
    void operator()(GifFileType* gif) const
    {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

bool GifFailed(std::string& error, const char* what, int code)
{
    const char* reason = GifErrorString(code); // null for codes giflib does not name
    error = std::string("GIF ") + what + (reason ? std::string(" (") + reason + ")" : std::string());
    return false;
}

// The first frame of a GIF, at the frame's own size, through giflib: it reads the file strictly
// block by block, so the frame decoded is the one whose descriptor was checked here, and its
// size is checked before a pixel of it is allocated. Transparent pixels keep their colour with
// alpha 0; indexes past the colour table are opaque white.
bool DecodeGif(const void* data, std::size_t size, std::vector<DWORD>& texels, int& width, int& height,
               std::string& error)
{
    GifSource source{static_cast<const std::uint8_t*>(data), size, 0};
    int code = 0;
    const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadGifBytes, &code));
    if (!gif)
        return GifFailed(error, "header is cut short or damaged", code);
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return GifFailed(error, "blocks are cut short or damaged", gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
        {
            error = "GIF holds no frame";
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE)
        {
            int label = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &label, &block) != GIF_OK)
                return GifFailed(error, "extension is damaged", gif->Error);
            if (label == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
            {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                    return GifFailed(error, "extension is damaged", gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return GifFailed(error, "frame descriptor is cut short or damaged", gif->Error);
        const GifImageDesc& frame = gif->Image;
        if (frame.Width < 1 || frame.Height < 1 || TooLarge(frame.Width, frame.Height))
            return SizeError(error, "GIF", "frame", frame.Width, frame.Height);
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (map == nullptr)
        {
            error = "GIF frame has no colour table";
            return false;
        }
        const int w = frame.Width;
        const int h = frame.Height;
        std::vector<GifPixelType> indexes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        const auto readRow = [&](int y)
        { return DGifGetLine(gif.get(), indexes.data() + static_cast<std::size_t>(y) * w, w) == GIF_OK; };
        bool read = true;
        if (frame.Interlace)
        {
            static constexpr int kFirstRow[] = {0, 4, 2, 1};
            static constexpr int kRowStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && read; ++pass)
                for (int y = kFirstRow[pass]; y < h && read; y += kRowStep[pass])
                    read = readRow(y);
        }
        else
        {
            for (int y = 0; y < h && read; ++y)
                read = readRow(y);
        }
        if (!read)
            return GifFailed(error, "pixel data is cut short or damaged", gif->Error);
        texels.resize(indexes.size());
        for (std::size_t i = 0; i < indexes.size(); ++i)
        {
            const int index = indexes[i];
            if (index >= map->ColorCount)
            {
                texels[i] = 0xFFFFFFFFu;
                continue;
            }
            const GifColorType c = map->Colors[index];
            const DWORD rgb = (DWORD(c.Red) << 16) | (DWORD(c.Green) << 8) | DWORD(c.Blue);
            texels[i] = index == transparent ? rgb : 0xFF000000u | rgb;
        }
        width = w;
        height = h;
        return true;
    }
}

} // namespace

bool CheckImageHeader(ImageType type, const void* data, std::size_t size, int& width, int& height,
                      std::string& error)
{
    const platform::ByteReader r(data, data != nullptr ? size : 0);
    switch (type)
    {
    case ImageType::Png:
        return PngSize(r, width, height, error);
    case ImageType::Jpeg:
        return JpegSize(r, width, height, error);
    case ImageType::Gif:
        return GifSize(r, width, height, error);
    case ImageType::Bmp:
        return BmpSize(r, width, height, error);
    case ImageType::Pnm:
        return PnmSize(r, width, height, error);
    case ImageType::Tga:
        return TgaSize(r, width, height, error);
    }
    error = "unknown picture type";
    return false;
}

bool DecodeImage(const void* data, std::size_t size, std::vector<DWORD>& texels, int& width, int& height,
                 std::string& error)
{
    if (data == nullptr || size == 0 || size > 0x7FFFFFFF)
    {
        error = "no image data";
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (rw == nullptr)
    {
        error = SDL_GetError();
        return false;
    }
    // Only the picture formats textures come in are decoded: the image library would also
    // parse vector and layered formats (SVG, XCF, ...) that no resource or download uses.
    // The same signature checks pick the decoder inside the image library, so the header read
    // here is the one the decoder allocates by.
    const ImageType type = IMG_isPNG(rw)   ? ImageType::Png
                           : IMG_isJPG(rw) ? ImageType::Jpeg
                           : IMG_isBMP(rw) ? ImageType::Bmp
                           : IMG_isGIF(rw) ? ImageType::Gif
                           : IMG_isPNM(rw) ? ImageType::Pnm
                                           : ImageType::Tga; // its loader checks the rest of the header
    int claimedWidth = 0; // the decoded size can differ: a GIF frame smaller than its screen
    int claimedHeight = 0;
    if (!CheckImageHeader(type, data, size, claimedWidth, claimedHeight, error))
    {
        SDL_RWclose(rw);
        return false;
    }
    if (type == ImageType::Gif)
    {
        SDL_RWclose(rw);
        return DecodeGif(data, size, texels, width, height, error);
    }
    static constexpr const char* kTypeNames[] = {"PNG", "JPG", "GIF", "BMP", "PNM", "TGA"};
    SDL_Surface* surface = IMG_LoadTyped_RW(rw, 1, kTypeNames[static_cast<int>(type)]);
    if (surface == nullptr)
    {
        error = IMG_GetError();
        return false;
    }
    bool ok = false;
    if (surface->w < 1 || surface->h < 1 || TooLarge(surface->w, surface->h))
    {
        error = "image size out of range";
    }
    else if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0))
    {
        width = argb->w;
        height = argb->h;
        texels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        SDL_LockSurface(argb);
        for (int y = 0; y < height; ++y)
            std::memcpy(&texels[static_cast<std::size_t>(y) * width],
                        static_cast<const unsigned char*>(argb->pixels) +
                            static_cast<std::size_t>(y) * argb->pitch,
                        static_cast<std::size_t>(width) * 4);
        SDL_UnlockSurface(argb);
        SDL_FreeSurface(argb);
        ok = true;
    }
    else
    {
        error = SDL_GetError();
    }
    SDL_FreeSurface(surface);
    return ok;
}

namespace
{

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, bool exclusive,
                std::string& error)
{
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
    if (fd < 0)
    {
        error = std::string("can't create ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
                continue;
            error = std::string("can't write ") + path;
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

void EncodeBmp(std::vector<std::uint8_t>& out, const DWORD* texels, int w, int h)
{
    platform::ByteWriter wr(out);
    const DWORD imageSize = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 4;
    wr.WriteU8('B');
    wr.WriteU8('M');
    wr.WriteU32LE(14 + 40 + imageSize);
    wr.WriteU32LE(0);
    wr.WriteU32LE(14 + 40);
    wr.WriteU32LE(40);
    wr.WriteU32LE(static_cast<DWORD>(w));
    wr.WriteU32LE(static_cast<DWORD>(h)); // bottom-up rows
    wr.WriteU16LE(1);
    wr.WriteU16LE(32);
    wr.WriteU32LE(0); // uncompressed
    wr.WriteU32LE(imageSize);
    wr.WriteU32LE(2835);
    wr.WriteU32LE(2835);
    wr.WriteU32LE(0);
    wr.WriteU32LE(0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            wr.WriteU32LE(texels[static_cast<std::size_t>(y) * w + x]);
}

void EncodeTga(std::vector<std::uint8_t>& out, const DWORD* texels, int w, int h)
{
    platform::ByteWriter wr(out);
    const std::uint8_t head[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t b : head)
        wr.WriteU8(b);
    wr.WriteU16LE(static_cast<std::uint16_t>(w));
    wr.WriteU16LE(static_cast<std::uint16_t>(h));
    wr.WriteU8(32);
    wr.WriteU8(0x28); // top-left origin, 8 alpha bits
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
        wr.WriteU32LE(texels[i]);
}

void EncodePpm(std::vector<std::uint8_t>& out, const DWORD* texels, int w, int h)
{
    char head[64];
    const int n = std::snprintf(head, sizeof(head), "P6\n%d %d\n255\n", w, h);
    out.insert(out.end(), head, head + n);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
    {
        out.push_back(static_cast<std::uint8_t>(texels[i] >> 16));
        out.push_back(static_cast<std::uint8_t>(texels[i] >> 8));
        out.push_back(static_cast<std::uint8_t>(texels[i]));
    }
}

void EncodeDds(std::vector<std::uint8_t>& out, const DWORD* texels, int w, int h)
{
    platform::ByteWriter wr(out);
    wr.WriteU32LE(0x20534444); // "DDS "
    wr.WriteU32LE(124);
    wr.WriteU32LE(0x0000100F); // caps, height, width, pitch, pixel format
    wr.WriteU32LE(static_cast<DWORD>(h));
    wr.WriteU32LE(static_cast<DWORD>(w));
    wr.WriteU32LE(static_cast<DWORD>(w) * 4);
    wr.WriteU32LE(0);
    wr.WriteU32LE(0);
    for (int i = 0; i < 11; ++i)
        wr.WriteU32LE(0);
    wr.WriteU32LE(32);   // pixel format size
    wr.WriteU32LE(0x41); // RGB with alpha
    wr.WriteU32LE(0);
    wr.WriteU32LE(32);
    wr.WriteU32LE(0x00FF0000);
    wr.WriteU32LE(0x0000FF00);
    wr.WriteU32LE(0x000000FF);
    wr.WriteU32LE(0xFF000000);
    wr.WriteU32LE(0x1000); // texture
    for (int i = 0; i < 4; ++i)
        wr.WriteU32LE(0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
        wr.WriteU32LE(texels[i]);
}

} // namespace

bool WriteImage(const std::string& path, const DWORD* texels, int width, int height, int format,
                bool exclusive, std::string& error)
{
    if (texels == nullptr || width < 1 || height < 1)
    {
        error = "no image";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    switch (format)
    {
    case EIMG_BMP:
    case EIMG_DIB:
        EncodeBmp(bytes, texels, width, height);
        break;
    case EIMG_TGA:
        EncodeTga(bytes, texels, width, height);
        break;
    case EIMG_PPM:
        EncodePpm(bytes, texels, width, height);
        break;
    case EIMG_DDS:
        EncodeDds(bytes, texels, width, height);
        break;
    case EIMG_PNG:
    case EIMG_JPG:
    {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<DWORD*>(texels), width, height,
                                                                  32, width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface == nullptr)
        {
            error = SDL_GetError();
            return false;
        }
        // Encode into memory first, so that exclusive creation stays with WriteBytes.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * height * 5 + 65536);
        SDL_RWops* mem = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
        const int rc =
            format == EIMG_PNG ? IMG_SavePNG_RW(surface, mem, 0) : IMG_SaveJPG_RW(surface, mem, 0, 90);
        const Sint64 written = SDL_RWtell(mem);
        SDL_RWclose(mem);
        SDL_FreeSurface(surface);
        if (rc != 0 || written <= 0)
        {
            error = IMG_GetError();
            return false;
        }
        bytes.assign(buffer.begin(), buffer.begin() + written);
        break;
    }
    default:
        error = "unknown image format";
        return false;
    }
    return WriteBytes(path, bytes, exclusive, error);
}

} // namespace engine
