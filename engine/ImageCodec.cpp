// Image decoding over the image library and image writing in the formats the engine saves.
#include "engine/ImageCodec.h"

#include "engine/Skorv.h"
#include "platform/ByteWriter.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace engine
{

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
    const char* type = IMG_isPNG(rw)   ? "PNG"
                       : IMG_isJPG(rw) ? "JPG"
                       : IMG_isBMP(rw) ? "BMP"
                       : IMG_isGIF(rw) ? "GIF"
                       : IMG_isPNM(rw) ? "PNM"
                                       : "TGA"; // TGA has no signature; its loader checks the header
    SDL_Surface* surface = IMG_LoadTyped_RW(rw, 1, type);
    if (surface == nullptr)
    {
        error = IMG_GetError();
        return false;
    }
    bool ok = false;
    if (surface->w < 1 || surface->h < 1 || surface->w > kMaxImageSide || surface->h > kMaxImageSide)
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
