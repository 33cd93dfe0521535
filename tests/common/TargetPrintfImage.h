#pragma once

// Target printf over a target memory image instead of a target: the image, the arguments laid out
// as a 32-bit target passes a va_list, and a scope that makes the image the formatter's source with
// the configuration the semihosting handler sets (both restored when the scope ends). Shared by
// the formatter's tests and its benchmark.

#include "foundation/TargetPrintf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace target_printf_image {

// A target memory image at kBase; reads past its end return what is left, reads
// outside it fail. From `endlessFrom` on every address reads as the fill byte.
struct TargetImage
{
    static constexpr U64 kBase = 0x20000000;
    std::vector<U8> bytes = std::vector<U8>(0x10000, 0);
    bool bigEndian = false;
    U64 endlessFrom = ~U64(0);
    U8 fill = 'A';
    U64 bytesRead = 0;
};

// The image the formatter reads while a scope is open (one at a time), and what it flushed.
inline TargetImage *g_image = nullptr;
inline std::string g_flushed;

inline I32 ReadImage(U64 address, U8 *buffer, U32 count)
{
    TargetImage &image = *g_image;
    image.bytesRead += count;
    if (address >= image.endlessFrom) {
        std::memset(buffer, image.fill, count);
        return static_cast<I32>(count);
    }
    if (address < TargetImage::kBase || address >= TargetImage::kBase + image.bytes.size())
        return -1;
    const U64 offset = address - TargetImage::kBase;
    const U64 left = image.bytes.size() - offset;
    const U32 n = count < left ? count : static_cast<U32>(left);
    std::memcpy(buffer, image.bytes.data() + offset, n);
    return static_cast<I32>(n);
}

inline void CollectFlush(TARGET_PRINTF_SINK *sink)
{
    g_flushed.append(reinterpret_cast<const char *>(sink->Buffer), static_cast<size_t>(sink->Length));
}

constexpr U64 kFormatAddress = TargetImage::kBase + 0x100;
constexpr U64 kArgsAddress = TargetImage::kBase + 0x1000;
constexpr U64 kTextAddress = TargetImage::kBase + 0x2000;
constexpr U64 kEndlessAddress = TargetImage::kBase + 0x10000; // just past the image

// Lays out arguments as a 32-bit target passes a va_list: ints and pointers on 4-byte
// slots, long long and double on 8-byte ones, in the image's byte order.
class ArgWriter
{
public:
    explicit ArgWriter(TargetImage &image) : m_image(image) {}

    ArgWriter &Int(U32 value) { return Put(value, 4, 4); }
    ArgWriter &LongLong(U64 value) { return Put(value, 8, 8); }
    ArgWriter &Double(double value)
    {
        U64 bits = 0;
        std::memcpy(&bits, &value, 8);
        return Put(bits, 8, 8);
    }
    ArgWriter &Pointer(U64 value) { return Put(value, 4, 4); }

private:
    ArgWriter &Put(U64 value, U32 size, U32 alignment)
    {
        m_offset = (m_offset + alignment - 1) / alignment * alignment;
        for (U32 i = 0; i < size; ++i) {
            const U32 shift = 8 * (m_image.bigEndian ? size - 1 - i : i);
            m_image.bytes[kArgsAddress - TargetImage::kBase + m_offset + i] = static_cast<U8>(value >> shift);
        }
        m_offset += size;
        return *this;
    }

    TargetImage &m_image;
    U32 m_offset = 0;
};

// The image as the formatter's source for the life of the scope.
class CTargetPrintfImage
{
public:
    explicit CTargetPrintfImage(bool bigEndian)
        : m_savedConfig(TargetPrintf_Config), m_savedSource(TargetPrintf_Source)
    {
        Image.bigEndian = bigEndian;
        g_image = &Image;
        g_flushed.clear();
        // What the semihosting handler configures.
        TargetPrintf_Config = {TargetPrintf_AlignArg, TargetPrintf_SwapArg, 2, 4, 4, 8, 4, 8, 8};
        TargetPrintf_Source.ReadMem = ReadImage;
        TargetPrintf_Source.MaxStringLength = 100000;
        TargetPrintf_Source.Flags =
            TARGET_PRINTF_PRINTABLE_ONLY | (bigEndian ? TARGET_PRINTF_BIG_ENDIAN : 0u);
    }
    ~CTargetPrintfImage()
    {
        TargetPrintf_Config = m_savedConfig;
        TargetPrintf_Source = m_savedSource;
        g_image = nullptr;
    }
    CTargetPrintfImage(const CTargetPrintfImage &) = delete;
    CTargetPrintfImage &operator=(const CTargetPrintfImage &) = delete;

    ArgWriter Args() { return ArgWriter(Image); }

    void WriteText(U64 address, const std::string &text)
    {
        std::memcpy(Image.bytes.data() + (address - TargetImage::kBase), text.c_str(), text.size() + 1);
    }

    // Formats through a 512-byte sink that flushes into g_flushed, as the semihosting
    // handler does; *result receives the return value.
    std::string Format(const std::string &format, I32 *result = nullptr)
    {
        WriteText(kFormatAddress, format);
        U8 buffer[512] = {};
        TARGET_PRINTF_SINK sink = {buffer, sizeof buffer, 0, 0, CollectFlush};
        g_flushed.clear();
        const I32 r = TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress);
        if (result != nullptr)
            *result = r;
        if (r >= 0) {
            EXPECT_EQ(static_cast<size_t>(r), g_flushed.size()) << format;
        }
        return g_flushed;
    }

    TargetImage Image;

private:
    TARGET_PRINTF_CONFIG m_savedConfig;
    TARGET_PRINTF_SOURCE m_savedSource;
};

} // namespace target_printf_image
