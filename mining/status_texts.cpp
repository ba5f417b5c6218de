/*
 * Builds the mining status text: the percentage of seed lines done, between the GBK prefix and
 * suffix.
 */
#include "mining/status_texts.h"

namespace morvane {

Text MiningStatusText(std::size_t counter, std::size_t total) {
    // For example, 3 of 12 lines gives 25.0.
    const double percent = static_cast<double>(counter) / static_cast<double>(total) * 100.0;
    Text text(kStatusMiningPrefix);
    text += FormatPercent(percent);
    text += kStatusMiningSuffix;
    return text;
}

} // namespace morvane
