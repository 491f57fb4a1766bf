/*
 * Writes an RGB picture as a PNG file. WritePng emits the signature, an IHDR chunk, one IDAT chunk
 * holding every row in a zlib stream, and an IEND chunk, and then writes the whole buffer at once.
 * Chunk frames each part with its length and a CRC-32, and Stored wraps the rows in stored deflate
 * blocks followed by an Adler-32 checksum.
 */
#pragma once
// A picture written as a PNG file: RGB rows, stored without compression
// (the pictures are small and need nothing beyond the standard library).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// rgb must hold at least nWidth * nHeight * 3 bytes, because WritePng reads every row without
// checking.
struct CRgbPicture {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> rgb;  // rows from the top, three bytes a pixel
};

namespace png_detail {

// A bitwise CRC-32 with the reflected polynomial 0xEDB88320 over data from nFrom to its end. The
// mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so no branch is
// needed.
inline uint32_t Crc32(const std::vector<uint8_t>& data, size_t nFrom)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = nFrom; i < data.size(); ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PutBig32(std::vector<uint8_t>& out, uint32_t n)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(n >> shift));
}

// The length field counts the data only. The CRC covers the type and the data, so it starts at
// nTypeAt, the offset recorded just before the type is appended.
inline void Chunk(std::vector<uint8_t>& file, const char* pszType, const std::vector<uint8_t>& data)
{
    PutBig32(file, static_cast<uint32_t>(data.size()));
    const size_t nTypeAt = file.size();
    file.insert(file.end(), pszType, pszType + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBig32(file, Crc32(file, nTypeAt));
}

// A zlib stream of stored deflate blocks.
inline std::vector<uint8_t> Stored(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t nAt = 0;
    do {
        // A stored block holds at most 65535 bytes; 70000 bytes become blocks of 65535 and 4465.
        const size_t n = std::min<size_t>(65535, raw.size() - nAt);
        // The final bit is set only on the last block. Because the loop runs at least once, empty
        // input still yields one empty final block.
        out.push_back(nAt + n == raw.size() ? 1 : 0);
        // LEN is little-endian and is followed by its one's complement NLEN: n = 300 gives 2C 01
        // D3 FE.
        out.push_back(static_cast<uint8_t>(n & 0xFF));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n & 0xFF));
        out.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(nAt),
                   raw.begin() + static_cast<std::ptrdiff_t>(nAt + n));
        nAt += n;
    } while (nAt < raw.size());
    // Adler-32 of the uncompressed bytes modulo 65521, stored big-endian after the blocks.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

}  // namespace png_detail

inline bool WritePng(const std::string& strPath, const CRgbPicture& picture)
{
    using namespace png_detail;
    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(picture.nWidth));
    PutBig32(header, static_cast<uint32_t>(picture.nHeight));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Chunk(file, "IHDR", header);
    std::vector<uint8_t> raw;
    // Each row is 3 * width bytes behind a filter byte of 0; a width of 10 gives 31 bytes per row.
    const size_t nRow = static_cast<size_t>(picture.nWidth) * 3;
    for (int y = 0; y < picture.nHeight; ++y) {
        raw.push_back(0);  // no filter
        const auto row = picture.rgb.begin() + static_cast<std::ptrdiff_t>(nRow * static_cast<size_t>(y));
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(nRow));
    }
    Chunk(file, "IDAT", Stored(raw));
    Chunk(file, "IEND", {});
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}
