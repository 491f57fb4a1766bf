#pragma once
// SHA-256 of a firmware file, so that an update's record names exactly the
// bytes it sent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    CSha256();
    // Adds n bytes; any split of the input gives the same digest.
    void Add(const void* data, size_t n);
    // The digest of everything added, in lower-case hex; ends the hash.
    std::string HexDigest();

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_block{};
    size_t m_nInBlock = 0;
    uint64_t m_nTotalBytes = 0;
};
