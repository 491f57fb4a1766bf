// SHA-256 against the published test vectors and hashlib's digests of the
// lengths where the padding spills into another block.
#include "image/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string DigestOf(const std::string& text)
{
    CSha256 sha;
    sha.Add(text.data(), text.size());
    return sha.HexDigest();
}

struct CVector {
    std::string text;
    const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<CVector> {};

TEST_P(Sha256Vectors, DigestIsTheKnownOne)
{
    EXPECT_EQ(DigestOf(GetParam().text), GetParam().digest) << GetParam().text.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, Sha256Vectors,
    ::testing::Values(CVector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      CVector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      CVector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      // The length's 8 bytes fit after 55 bytes and the 0x80, not after 56.
                      CVector{std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
                      CVector{std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
                      CVector{std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
                      CVector{std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
                      CVector{std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
                      CVector{std::string(1000000, 'a'),
                              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

// A file is hashed in the pieces its reads return: every split of the same
// bytes gives the same digest.
TEST(Sha256, AnySplitOfTheInputGivesTheSameDigest)
{
    std::vector<uint8_t> bytes;
    for (int copy = 0; copy < 3; ++copy)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<uint8_t>(b));
    const std::string whole = "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363";
    for (const size_t nPiece : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{500}}) {
        CSha256 sha;
        for (size_t i = 0; i < bytes.size(); i += nPiece)
            sha.Add(bytes.data() + i, std::min(nPiece, bytes.size() - i));
        EXPECT_EQ(sha.HexDigest(), whole) << "pieces of " << nPiece;
    }
}

}  // namespace
