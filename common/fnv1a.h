#pragma once

#include <cstdint>
#include <string_view>

namespace morvane {

// The 64-bit FNV-1a hash of bytes: quick, well spread, and the same on every platform and in every run, so that
// what it gives may be kept in a file. Not for anything an attacker may choose to collide.
constexpr std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

} // namespace morvane
