// Widths the text layouts of the chat and the bubbles ask for, so they run without a font.
#pragma once

namespace TXR
{

class IGlyphMetrics
{
public:
    virtual ~IGlyphMetrics() = default;
    // Horizontal advance of one UTF-16 code unit in pixels.
    [[nodiscard]] virtual float Advance(char16_t c) const = 0;
};

// The glyph font's nominal advance: half the point size below U+2000, the full size above.
class NominalMetrics final : public IGlyphMetrics
{
public:
    explicit NominalMetrics(int pointSize) : m_size(pointSize) {}
    [[nodiscard]] float Advance(char16_t c) const override
    {
        return c < 0x2000 ? m_size / 2.0f : float(m_size);
    }

private:
    int m_size;
};

} // namespace TXR
