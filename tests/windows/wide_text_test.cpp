// The window's texts between the core's GBK and the wide API: the one-pass way through code page 936 gives, for
// every character and byte sequence, what the way through UTF-8 gives (every single byte, every byte pair after a
// lead byte, GB18030 four-byte forms, and every UTF-16 code unit).
#include "common/wide_string.h"
#include "mining/encoding.h"
#include "ui/win32/wide_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace morvane {
namespace {

std::wstring WideThroughUtf8(const std::string& text) {
    return WideFromUtf8(ShownUtf8(text));
}

std::string TextThroughUtf8(const std::wstring& wide) {
    return TextFromUtf8(Utf8FromWide(wide));
}

TEST(WideTextTest, everyByteAndBytePairDecodesAsThroughUtf8) {
    for (int first = 0; first < 0x100; ++first) {
        for (int second = 0; second < 0x100; ++second) {
            std::string text = "a";
            text += static_cast<char>(first);
            text += static_cast<char>(second);
            text += "b";
            ASSERT_EQ(WideFromText(text), WideThroughUtf8(text)) << std::hex << first << ' ' << second;
        }
        const std::string alone(1, static_cast<char>(first));
        ASSERT_EQ(WideFromText(alone), WideThroughUtf8(alone)) << std::hex << first;
    }
}

TEST(WideTextTest, fourByteFormsAndMixedTextsDecodeAsThroughUtf8) {
    const std::array<std::string, 6> cases{
        "\x95\x32\x82\x36",                        // U+20000 as GB18030
        "\xca\xd6\x95\x32\x82\x36\xbb\xfa\r\n",    // 手, U+20000, 机
        "\x81\x30",                                // a four-byte form cut short
        "\x81\x30\x81",                            // and shorter
        "\x80\xaa\xa1\xca\xd6",                    // the euro sign, a private-use pair, 手
        std::string(300000, 'x') + "\xca\xd6\xff", // a long text with a byte that decodes to nothing
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(WideFromText(text), WideThroughUtf8(text));
    }
}

TEST(WideTextTest, everyCodeUnitEncodesAsThroughUtf8) {
    for (int unit = 1; unit < 0x10000; ++unit) {
        std::wstring wide = L"a";
        wide += static_cast<wchar_t>(unit);
        wide += L"b";
        ASSERT_EQ(TextFromWide(wide), TextThroughUtf8(wide)) << std::hex << unit;
    }
    const std::array<std::wstring, 5> cases{L"\xD840\xDC00", L"手\xD840", L"\xDC00机", L"手机\r\n电脑",
                                            std::wstring(300000, L'手')};
    for (const std::wstring& wide : cases) {
        EXPECT_EQ(TextFromWide(wide), TextThroughUtf8(wide));
    }
}

} // namespace
} // namespace morvane
