#pragma once

#include "mining/text.h"

#include <cstddef>
#include <string_view>

namespace morvane {

// Every status text the window shows, in one place (GBK): the job's progress and end, and the commands' own.
inline constexpr std::string_view kStatusMiningPrefix = "\xd5\xfd\xd4\xda\xcd\xda(";           // 正在挖(
inline constexpr std::string_view kStatusMiningSuffix = "%)...";                               // %)...
inline constexpr std::string_view kStatusFinished = "\xcd\xa3\xd6\xb9\xcd\xda\xa3\xa1";        // 停止挖！
inline constexpr std::string_view kStatusStopped = "\xc7\xbf\xd6\xc6\xcd\xa3\xd6\xb9\xa3\xa1"; // 强制停止！
// 请指定一个文件地址，用于存放关键词列表！
inline constexpr std::string_view kStatusChooseFile =
    "\xc7\xeb\xd6\xb8\xb6\xa8\xd2\xbb\xb8\xf6\xce\xc4\xbc\xfe\xb5\xd8\xd6\xb7\xa3\xac\xd3\xc3\xd3\xda\xb4\xe6\xb7\xc5"
    "\xb9\xd8\xbc\xfc\xb4\xca\xc1\xd0\xb1\xed\xa3\xa1";
inline constexpr std::string_view kStatusCopied = "\xb8\xb4\xd6\xc6\xb3\xc9\xb9\xa6\xa3\xa1"; // 复制成功！

// "正在挖(" + percent + "%)..." for counter of total seed lines done.
Text MiningStatusText(std::size_t counter, std::size_t total);

} // namespace morvane
