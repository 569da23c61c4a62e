// GIF movies over giflib and PNG pictures over libpng, decoded into ARGB frames.
#include "avatar/MovieClip.h"

#include <gif_lib.h>
#include <png.h>

#include <cstring>
#include <memory>

namespace avatar
{

namespace
{

// Turns GIF and PNG files into ARGB frames held in memory. The GIF path walks the file record by
// record: extensions set delay, disposal, transparency and loop count, and an image record paints
// onto one canvas that lives across the frames and is copied out after the painting. The PNG path
// reads a single picture through libpng's simplified interface. Both check sizes before they
// allocate pixels and fill the caller's picture data only after full success.
constexpr double kShortDelayCs = 10.0; // stands in for delays below 2 centiseconds

struct GifCloser
{
    // Runs on every way out of DecodeGifMovie once the file is open; a deleter cannot report a
    // close error, so it is dropped.
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

bool Fail(std::string& error, const std::string& path, const std::string& what)
{
    error = path + ": " + what;
    return false;
}

// Reads the pixels of the image whose descriptor was just read, de-interlacing if needed.
bool ReadGifIndexes(GifFileType* gif, std::vector<GifPixelType>& indexes)
{
    const int w = gif->Image.Width;
    const int h = gif->Image.Height;
    indexes.assign(static_cast<std::size_t>(w) * h, 0);
    // Interlaced rows arrive in four passes. With 10 rows the file holds rows 0 and 8, then 4,
    // then 2 and 6, then 1, 3, 5, 7 and 9; each line is written straight to its final row.
    if (gif->Image.Interlace)
    {
        static constexpr int kOffsets[] = {0, 4, 2, 1};
        static constexpr int kJumps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kOffsets[pass]; y < h; y += kJumps[pass])
                if (DGifGetLine(gif, indexes.data() + static_cast<std::size_t>(y) * w, w) != GIF_OK)
                    return false;
        return true;
    }
    for (int y = 0; y < h; ++y)
        if (DGifGetLine(gif, indexes.data() + static_cast<std::size_t>(y) * w, w) != GIF_OK)
            return false;
    return true;
}

// Reads the rest of an extension's sub-blocks; `netscape` collects the loop count if found.
bool SkipExtension(GifFileType* gif, GifByteType* block, bool netscape, int& loopCount)
{
    while (block != nullptr)
    {
        // Reads on until giflib hands back null, the end of the extension; stopping earlier would
        // leave the next record read in the middle of the sub-blocks.
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
        // Byte 0 of a block is its length, so the data starts at byte 1: an id of 1, then the
        // count with its low byte first. The bytes 3, 1, 5, 0 give 5, which becomes 6 plays.
        if (netscape && block != nullptr && block[0] >= 3 && block[1] == 1)
            loopCount = block[2] | (block[3] << 8);
    }
    return true;
}

} // namespace

bool DecodeGifMovie(const std::string& path, MovieClip& out, std::string& error)
{
    int openError = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &openError));
    if (!gif)
    {
        const char* reason = GifErrorString(openError); // null for codes giflib does not name
        return Fail(error, path, std::string("not a GIF file (") + (reason ? reason : "unknown error") + ")");
    }
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    if (width < 1 || height < 1 || width > kMaxMovieSide || height > kMaxMovieSide)
        return Fail(error, path,
                    "GIF canvas of " + std::to_string(width) + " x " + std::to_string(height) +
                        " is empty or too large");

    MovieClip clip;
    clip.width = width;
    clip.height = height;
    std::vector<DWORD> canvas(static_cast<std::size_t>(width) * height, 0);
    std::vector<GifPixelType> indexes;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    int loopCount = -1; // -1: no loop extension
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return Fail(error, path, "GIF data is cut short or damaged");
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
                return Fail(error, path, "GIF extension is damaged");
            bool netscape = false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &gcb);
            else if (code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11)
                netscape = std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
            if (!SkipExtension(gif.get(), block, netscape, loopCount))
                return Fail(error, path, "GIF extension is damaged");
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return Fail(error, path, "GIF image descriptor is damaged");
        const GifImageDesc desc = gif->Image;
        if (desc.Width < 1 || desc.Height < 1 || desc.Width > kMaxMovieSide || desc.Height > kMaxMovieSide)
            return Fail(error, path, "GIF frame is empty or too large");
        // Counts the frame about to be added, before its pixels are read. A 2048 x 2048 canvas has
        // 4,194,304 texels, so two frames reach the limit exactly and a third is refused.
        if (static_cast<int>(clip.frames.size()) >= kMaxMovieFrames ||
            static_cast<long long>(clip.frames.size() + 1) * width * height > kMaxMovieTexels)
            return Fail(error, path, "GIF has too many frames");
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr)
            return Fail(error, path, "GIF frame has no colour table");
        if (!ReadGifIndexes(gif.get(), indexes))
            return Fail(error, path, "GIF pixel data is cut short or damaged");

        const std::vector<DWORD> before =
            gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<DWORD>();
        // The frame may reach past the canvas, so painting is cut to the overlap while the index
        // lookup keeps the frame's own width as row length. Left 5 and width 10 on a canvas 12
        // wide paint x 5 to 11 from columns 0 to 6.
        const int x0 = std::max(desc.Left, 0);
        const int y0 = std::max(desc.Top, 0);
        const int x1 = std::min(desc.Left + desc.Width, width);
        const int y1 = std::min(desc.Top + desc.Height, height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const int index =
                    indexes[static_cast<std::size_t>(y - desc.Top) * desc.Width + (x - desc.Left)];
                // A skipped pixel keeps what earlier frames left on the canvas.
                if (index == gcb.TransparentColor || index >= map->ColorCount)
                    continue;
                const GifColorType c = map->Colors[index];
                canvas[static_cast<std::size_t>(y) * width + x] =
                    0xFF000000u | (DWORD(c.Red) << 16) | (DWORD(c.Green) << 8) | DWORD(c.Blue);
            }
        clip.frames.push_back(canvas);
        clip.durations.push_back((gcb.DelayTime < 2 ? kShortDelayCs : gcb.DelayTime) / 100.0);
        // Disposal acts after the frame was stored, so it shapes only what the next frame is
        // painted on. Background here means transparent 0, not the colour the GIF names as its
        // background.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
        {
            for (int y = y0; y < y1; ++y)
                std::fill_n(canvas.begin() + static_cast<long>(y) * width + x0, x1 - x0, 0u);
        }
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
        {
            canvas = before;
        }
        // A control block counts for one image; without the reset, a frame lacking its own would
        // inherit the previous delay and transparency.
        gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (clip.frames.empty())
        return Fail(error, path, "GIF has no frames");
    clip.plays = loopCount < 0 ? 1 : (loopCount == 0 ? 0 : loopCount + 1);
    out = std::move(clip);
    return true;
}

bool DecodePngPicture(const std::string& path, std::vector<DWORD>& texels, int& width, int& height,
                      std::string& error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Fail(error, path, std::string("not a PNG file (") + image.message + ")");
    if (image.width < 1 || image.height < 1 || image.width > kMaxMovieSide || image.height > kMaxMovieSide)
    {
        // A successful begin holds libpng state that the finish call normally releases; leaving in
        // between has to free it by hand.
        png_image_free(&image);
        return Fail(error, path, "PNG picture is empty or too large");
    }
    // Must be set before PNG_IMAGE_SIZE, which computes the buffer from it. libpng converts
    // palette and grey pictures to these four bytes a pixel as well.
    image.format = PNG_FORMAT_BGRA;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
    {
        png_image_free(&image);
        return Fail(error, path, std::string("PNG data is damaged (") + image.message + ")");
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    texels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < texels.size(); ++i)
    {
        const png_byte* p = &bytes[i * 4];
        // The bytes come as blue, green, red, alpha: 0x10, 0x20, 0x30, 0xFF give 0xFF302010.
        texels[i] = (DWORD(p[3]) << 24) | (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | DWORD(p[0]);
    }
    return true;
}

} // namespace avatar
