// Every code point of the basic plane and every GBK byte sequence, converted by ConvertEncoding and by the GB18030
// forms, against what the build machine's iconv said when the tables were generated (the reference file). On Linux
// this checks the generated tables; on Windows (under wine) it checks code page 936 and the tables together.
#include "mining/encoding.h"
#include "mining/gb18030_form.h"
#include "mining/gb18030_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Turns each pair of hex digits into one byte, so "d6d0" gives the two bytes 0xD6 0xD0. A lone "-"
// stands for a form the reference leaves empty and gives the empty string. A trailing odd digit is
// dropped, because the loop needs both digits of a pair.
std::string FromHex(const std::string& hex) {
    if (hex == "-") {
        return {};
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Chooses the UTF-8 length by range: one byte below 0x80, two below 0x800, three below 0x10000,
// four above. For U+4E2D the three-byte branch gives E0|4 = E4, 0x80|0x38 = B8 and 0x80|0x2D = AD.
std::string Utf8Of(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6U));
        out += static_cast<char>(0x80 | (code & 0x3FU));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12U));
        out += static_cast<char>(0x80 | ((code >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code & 0x3FU));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18U));
        out += static_cast<char>(0x80 | ((code >> 12U) & 0x3FU));
        out += static_cast<char>(0x80 | ((code >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code & 0x3FU));
    }
    return out;
}

// One "U" line of the reference: a code point with its GBK and GB18030 bytes, each empty where the
// reference writes "-".
struct CodeForms {
    char32_t code;
    std::string gbk;
    std::string gb18030;
};

// One "B" line of the reference: a byte sequence and the UTF-8 of the code points iconv read from
// it.
struct SequenceReading {
    std::string bytes;
    std::string utf8; // empty where iconv refuses the sequence
};

struct Reference {
    std::vector<CodeForms> codes;
    std::vector<SequenceReading> sequences;
};

// Parses the reference file once into a function-local static that every test shares. A "U" line
// is "U code gbk gb18030". A "B" line is "B bytes codes", where codes joins hex code points with
// "+" and is "-" for a refusal. Other kinds are skipped. An unreadable file leaves both lists
// empty, which the count test catches.
const Reference& LoadReference() {
    static const Reference reference = [] {
        Reference r;
        std::ifstream file(MORVANE_CODEPAGE_REFERENCE);
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string kind;
            std::string a;
            std::string b;
            std::string c;
            fields >> kind >> a >> b;
            if (kind == "U") {
                fields >> c;
                r.codes.push_back({static_cast<char32_t>(std::stoul(a, nullptr, 16)), FromHex(b), FromHex(c)});
            } else if (kind == "B") {
                std::string utf8;
                if (b != "-") {
                    std::istringstream codes(b);
                    std::string code;
                    while (std::getline(codes, code, '+')) {
                        utf8 += Utf8Of(static_cast<char32_t>(std::stoul(code, nullptr, 16)));
                    }
                }
                r.sequences.push_back({FromHex(a), utf8});
            }
        }
        return r;
    }();
    return reference;
}

// Lowercase hex that writes the empty string as "-", the reference's own notation, so a report
// reads like the reference line.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4U];
        out += kDigits[static_cast<unsigned char>(c) & 0xFU];
    }
    return out.empty() ? "-" : out;
}

// Gathers the disagreements so that one failure names a few of them and how many there are.
class Disagreements {
public:
    // Counts every mismatch but keeps the text of the first eight only, so a failure over the
    // whole plane stays readable.
    void Check(const std::string& what, const std::string& got, const std::string& expected) {
        if (got == expected) {
            return;
        }
        if (m_count++ < 8) {
            m_first += what + ": got " + Hex(got) + ", iconv " + Hex(expected) + "\n";
        }
    }
    std::string Report() const { return std::to_string(m_count) + " disagreements, first:\n" + m_first; }
    int Count() const { return m_count; }

private:
    int m_count = 0;
    std::string m_first;
};

std::string CodeName(char32_t code) {
    std::ostringstream name;
    name << "U+" << std::hex << std::uppercase << static_cast<unsigned>(code);
    return name.str();
}

// 0x10000 − 0x80 − 0x800 = 63360 code points, and 0x80 + 0x7E × 0x100 = 128 + 32256 = 32384 byte
// sequences. A short or missing reference fails here before the other tests pass on empty lists.
TEST(CodePageTest, referenceCoversThePlaneAndEverySequence) {
    const Reference& reference = LoadReference();
    EXPECT_EQ(reference.codes.size(), 0x10000U - 0x80U - 0x800U);
    EXPECT_EQ(reference.sequences.size(), 0x80U + 0x7EU * 0x100U);
}

// Scratch holds four bytes, the longest GB18030 form, and is reused for every code point. Each
// form is copied into a string before the next call.
TEST(CodePageTest, everyCodePointToGbkAndGb18030AsIconv) {
    Disagreements gbk;
    Disagreements gb18030;
    std::array<char, 4> scratch{};
    for (const CodeForms& forms : LoadReference().codes) {
        const std::string utf8 = Utf8Of(forms.code);
        gbk.Check(CodeName(forms.code), ConvertEncoding(utf8, "UTF-8", "GBK"), forms.gbk);
        gb18030.Check(CodeName(forms.code), std::string(Gb18030Form(forms.code, scratch)), forms.gb18030);
    }
    EXPECT_EQ(gbk.Count(), 0) << gbk.Report();
    EXPECT_EQ(gb18030.Count(), 0) << gb18030.Report();
}

// Where iconv refused a sequence the expected text is empty, so ConvertEncoding must return "" for
// it.
TEST(CodePageTest, everyGbkSequenceToUtf8AsIconv) {
    Disagreements readings;
    for (const SequenceReading& sequence : LoadReference().sequences) {
        readings.Check(Hex(sequence.bytes), ConvertEncoding(sequence.bytes, "GBK", "UTF-8"), sequence.utf8);
    }
    EXPECT_EQ(readings.Count(), 0) << readings.Report();
}

// Only the code points whose GB18030 form is four bytes are read back here. One- and two-byte
// forms are covered by the GBK tests above.
TEST(CodePageTest, fourByteFormsReadBackToTheirCodePoints) {
    Disagreements readings;
    for (const CodeForms& forms : LoadReference().codes) {
        if (forms.gb18030.size() == 4) {
            readings.Check(forms.gb18030, ConvertEncoding(forms.gb18030, "GB18030", "UTF-8"), Utf8Of(forms.code));
        }
    }
    // The planes above the basic one follow the arithmetic from 90 30 81 30 on.
    readings.Check("U+10000", ConvertEncoding("\x90\x30\x81\x30", "GB18030", "UTF-8"), Utf8Of(0x10000));
    // The last code point, U+10FFFF, sits at E3 32 9A 35 by the same arithmetic.
    readings.Check("U+10FFFF", ConvertEncoding("\xe3\x32\x9a\x35", "GB18030", "UTF-8"), Utf8Of(0x10FFFF));
    EXPECT_EQ(readings.Count(), 0) << readings.Report();
}

// A refusal shows as an empty result in both directions.
TEST(CodePageTest, privateUseAreaIsRefusedBothWays) {
    // Code page 936 maps U+E000..U+F8FF to user-defined byte pairs; iconv's GBK refuses them, and so do we.
    EXPECT_EQ(ConvertEncoding("\xee\x80\x80", "UTF-8", "GBK"), "");
    EXPECT_EQ(ConvertEncoding("\xef\xa3\xbf", "UTF-8", "GBK"), "");
    EXPECT_EQ(ConvertEncoding("\xaa\xa1", "GBK", "UTF-8"), "");
    // One refused pair empties the whole result, even with "ab" converted before it.
    EXPECT_EQ(ConvertEncoding("ab\xfe\xfe", "GBK", "UTF-8"), "");
}

} // namespace
} // namespace morvane
