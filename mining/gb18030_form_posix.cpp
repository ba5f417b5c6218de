#include "mining/gb18030_form.h"
#include "mining/gb18030_tables.h"

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {
namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;

// GB18030 bytes of every code point U+0080..U+FFFF outside the surrogates, asked of the system's iconv once.
class Gb18030Table {
public:
    Gb18030Table() {
        iconv_t cd = iconv_open("GB18030", "UTF-32LE");
        // (iconv_t)-1 is iconv_open's failure value; without a converter no \u escape above 0x7F has a form.
        if (cd == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
            return;
        }
        for (char32_t code = 0x80; code < kFirstSupplementary; ++code) {
            if (code >= kHighSurrogateFirst && code <= kSurrogateLast) {
                continue;
            }
            std::array<char, 4> in{static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF), 0, 0};
            Entry& entry = m_entries[code];
            char* inPtr = in.data();
            std::size_t inLeft = in.size();
            char* outPtr = entry.bytes.data();
            std::size_t outLeft = entry.bytes.size();
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset after a code this iconv cannot map
                continue;
            }
            entry.length = static_cast<std::uint8_t>(entry.bytes.size() - outLeft);
        }
        iconv_close(cd);
    }

    // The GB18030 bytes of code (0x80..0x10FFFF, not a surrogate); empty when it has none.
    std::string_view Bytes(char32_t code, std::array<char, 4>& scratch) const {
        if (code < kFirstSupplementary) {
            const Entry& entry = m_entries[code];
            return {entry.bytes.data(), entry.length};
        }
        return Gb18030FourByteForm(code, scratch);
    }

private:
    struct Entry {
        std::array<char, 4> bytes{};
        std::uint8_t length = 0;
    };
    std::vector<Entry> m_entries = std::vector<Entry>(kFirstSupplementary);
};

} // namespace

std::string_view Gb18030Form(char32_t code, std::array<char, 4>& scratch) {
    static const Gb18030Table table;
    return table.Bytes(code, scratch);
}

} // namespace morvane
