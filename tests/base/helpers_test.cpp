/*
 * Checks hashing and zero-byte search against fixed results. Kyhashlittle has to give known values
 * and the same value wherever its input lies in memory. Kymd5_Hex is run through a small wrapper
 * on short texts, and directly on one input too long for a 32-bit bit count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/KyHelpersHash.h"

namespace {

std::u16string md5(const std::string &s) {
    // 32 hex digits and the closing zero, which also ends the returned string.
    char16_t out[33];
    KyStuff::Kymd5_Hex(s.data(), s.size(), out);
    return out;
}

} // namespace

TEST(Lookup3, PublishedValues) {
    EXPECT_EQ(KyStuff::Kyhashlittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(KyStuff::Kyhashlittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
    const char *text = "Four score and seven years ago";
    EXPECT_EQ(KyStuff::Kyhashlittle(text, 30, 0), 0x17770551u);
    EXPECT_EQ(KyStuff::Kyhashlittle(text, 30, 1), 0xcd628161u);
}

TEST(Lookup3, SameValueForEveryAlignmentAndLength) {
    const char *text = "Four score and seven years ago";
    // Aligned, so that offsets 1 to 3 below are truly unaligned addresses.
    alignas(8) unsigned char buf[64];
    for (size_t len = 0; len <= 30; ++len) {
        std::memcpy(buf, text, len);
        const uint32_t ref = KyStuff::Kyhashlittle(buf, len, 7);
        for (size_t off = 1; off < 4; ++off) {
            std::memcpy(buf + off, text, len);
            EXPECT_EQ(KyStuff::Kyhashlittle(buf + off, len, 7), ref) << len << " at +" << off;
        }
    }
}

TEST(Md5, Rfc1321Suite) {
    EXPECT_EQ(md5(""), u"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("a"), u"0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5("abc"), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5("message digest"), u"f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5("abcdefghijklmnopqrstuvwxyz"), u"c3fcd3d76192e4007dfb496cca67e13b");
    EXPECT_EQ(md5("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              u"d174ab98d277d9f5a5611c2c9f419d9f");
    EXPECT_EQ(md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              u"57edf4a22be3c955ac49da2e2107b67a");
    // Padding edges: 55, 56 and 64 bytes.
    EXPECT_EQ(md5(std::string(55, 'a')), u"ef1772b6dff9a122358552954ad0df65");
    // MD5 adds one marker byte and eight length bytes: 55 + 9 fills a 64-byte block exactly, while
    // 56 needs a second block.
    EXPECT_EQ(md5(std::string(56, 'a')), u"3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5(std::string(64, 'a')), u"014842d480b571495a4a0363793f7367");
}

TEST(Md5, LengthBeyond32BitBitCount) {
    // 600 MiB of zero bytes: its bit count needs more than 32 bits.
    std::vector<unsigned char> big(600u << 20, 0);
    char16_t out[33];
    // 629145600 bytes are 5033164800 bits, which would wrap to 738197504 in 32 bits.
    KyStuff::Kymd5_Hex(big.data(), big.size(), out);
    EXPECT_EQ(std::u16string(out), u"e4d6540f99f187bab7d5e0f47e5969a9");
}

TEST(Helpers, ContainsNull) {
    // Null gives false whatever the length.
    EXPECT_FALSE(KyStuff::containsNull(nullptr, 4));
    EXPECT_FALSE(KyStuff::containsNull("abc", 3));
    EXPECT_TRUE(KyStuff::containsNull("a\0c", 3));
}
