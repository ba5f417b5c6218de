/*
 * Converts code points to GB18030 four-byte forms and back, and looks up the two-byte forms in
 * which GB18030 differs from GBK. A four-byte form is treated as a linear index. Code points above
 * the basic plane follow from a fixed base by arithmetic. Basic-plane code points come from the
 * generated runs, searched by code one way and by a copy sorted by index the other. Two-byte
 * readings go through a table of 65536 entries built on the first call.
 */
#include "mining/gb18030_tables.h"

#include <algorithm>
#include <vector>

namespace morvane {
namespace {

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCode = 0x10FFFF;
// The four-byte index of 90 30 81 30, where the planes above the basic one start.
constexpr std::uint32_t kSupplementaryIndex = 189000;

std::uint32_t FourByteIndex(std::string_view bytes) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    // Mixed radix 126 and 10 under the first byte, so each step of the first byte is 12600. For
    // example, 82 30 81 30 gives ((1*10+0)*126+0)*10+0 = 12600.
    return (((b(0) - 0x81) * 10 + (b(1) - 0x30)) * 126 + (b(2) - 0x81)) * 10 + (b(3) - 0x30);
}

std::string_view WriteFourBytes(std::uint32_t index, std::array<char, 4>& scratch) {
    // Inverse of FourByteIndex: 189000 gives 189000/12600 = 15 (0x90), then 150%10 = 0 (0x30),
    // 18900%126 = 0 (0x81), and 0 (0x30).
    scratch[0] = static_cast<char>(0x81 + index / 12600);
    scratch[1] = static_cast<char>(0x30 + index / 1260 % 10);
    scratch[2] = static_cast<char>(0x81 + index / 10 % 126);
    scratch[3] = static_cast<char>(0x30 + index % 10);
    return {scratch.data(), scratch.size()};
}

} // namespace

std::string_view Gb18030FourByteForm(char32_t code, std::array<char, 4>& scratch) {
    // U+10000 maps to index 189000 (90 30 81 30), and each later code point takes the next index.
    if (code >= kFirstSupplementary) {
        return code > kLastCode ? std::string_view()
                                : WriteFourBytes(kSupplementaryIndex + (code - kFirstSupplementary), scratch);
    }
    const Gb18030FourByteRun* end = kGb18030FourByteRuns + kGb18030FourByteRunCount;
    // The run just before the first one starting above code is the only run that can hold it.
    const Gb18030FourByteRun* run = std::upper_bound(
        kGb18030FourByteRuns, end, code, [](char32_t c, const Gb18030FourByteRun& r) { return c < r.first; });
    if (run == kGb18030FourByteRuns) {
        return {};
    }
    --run;
    // A code point between runs has no four-byte form.
    if (code >= static_cast<char32_t>(run->first) + run->count) {
        return {};
    }
    return WriteFourBytes(run->firstIndex + (code - run->first), scratch);
}

char32_t Gb18030CodeOfFourBytes(std::string_view bytes) {
    if (bytes.size() != 4) {
        return 0;
    }
    const auto in = [&](std::size_t i, unsigned low, unsigned high) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        return b >= low && b <= high;
    };
    // Anything outside these byte ranges is not a four-byte form, and gives 0 like an unmapped
    // one.
    if (!in(0, 0x81, 0xFE) || !in(1, 0x30, 0x39) || !in(2, 0x81, 0xFE) || !in(3, 0x30, 0x39)) {
        return 0;
    }
    const std::uint32_t index = FourByteIndex(bytes);
    if (index >= kSupplementaryIndex) {
        const char32_t code = kFirstSupplementary + (index - kSupplementaryIndex);
        // Indexes past U+10FFFF stand for nothing.
        return code > kLastCode ? 0 : code;
    }
    // The runs are sorted by code, and a few private-use code points have indexes out of that order: a copy sorted
    // by index, made once on first use.
    static const std::vector<Gb18030FourByteRun> byIndex = [] {
        std::vector<Gb18030FourByteRun> runs(kGb18030FourByteRuns, kGb18030FourByteRuns + kGb18030FourByteRunCount);
        std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.firstIndex < b.firstIndex; });
        return runs;
    }();
    auto run = std::upper_bound(byIndex.begin(), byIndex.end(), index,
                                [](std::uint32_t i, const Gb18030FourByteRun& r) { return i < r.firstIndex; });
    if (run == byIndex.begin()) {
        return 0;
    }
    --run;
    if (index >= run->firstIndex + run->count) {
        return 0;
    }
    return run->first + (index - run->firstIndex);
}

const Gb18030TwoByteForm* Gb18030TwoByteFormOf(char32_t code) {
    const Gb18030TwoByteForm* end = kGb18030TwoByteForms + kGb18030TwoByteFormCount;
    const Gb18030TwoByteForm* form = std::lower_bound(
        kGb18030TwoByteForms, end, code, [](const Gb18030TwoByteForm& f, char32_t c) { return f.code < c; });
    // Needs the table sorted by code; only an exact match counts.
    return form != end && form->code == code ? form : nullptr;
}

char32_t Gb18030CodeOfTwoBytes(unsigned char lead, unsigned char trail) {
    // Indexed by the two bytes, made once on first use.
    static const std::vector<char32_t> codes = [] {
        std::vector<char32_t> table(std::size_t{1} << 16U);
        for (std::size_t i = 0; i < kGb18030TwoByteFormCount; ++i) {
            const Gb18030TwoByteForm& form = kGb18030TwoByteForms[i];
            // Keyed by lead<<8|trail; pairs not listed stay 0, meaning GBK's reading holds.
            table[(std::size_t{form.lead} << 8U) | form.trail] = form.code;
        }
        return table;
    }();
    return codes[(std::size_t{lead} << 8U) | trail];
}

} // namespace morvane
