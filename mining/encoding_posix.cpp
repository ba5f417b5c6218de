#include "mining/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace morvane {
namespace {

// Closes an iconv descriptor when the conversion leaves scope, whatever way it leaves.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (Valid()) {
            iconv_close(m_cd);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports failure as (iconv_t)-1.
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); } // NOLINT(performance-no-int-to-ptr)
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

std::string ConvertEncodingReplacing(std::string_view bytes, const char* fromEncoding, const char* toEncoding,
                                     std::string_view replacement) {
    if (bytes.empty()) {
        return {};
    }
    IconvHandle cd(toEncoding, fromEncoding);
    if (!cd.Valid()) {
        return {};
    }
    const bool fromUtf8 = std::string_view(fromEncoding) == "UTF-8";
    std::string out;
    out.reserve(bytes.size() * 2);
    char buffer[4096];
    auto* in = const_cast<char*>(bytes.data()); // iconv never writes through its input pointer
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: a character that is invalid, cut off, or missing from the target.
        const std::size_t skip = fromUtf8 ? Utf8FaultLength(std::string_view(in, inLeft)) : 1;
        in += skip;
        inLeft -= skip;
        out += replacement;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr); // back to the initial state
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    return out;
}

std::string ConvertEncoding(std::string_view bytes, const char* fromEncoding, const char* toEncoding) {
    if (bytes.empty()) {
        return {};
    }
    IconvHandle cd(toEncoding, fromEncoding);
    if (!cd.Valid()) {
        return {};
    }
    // Enough for every pair of GBK, GB18030 and UTF-8 (a GBK pair becomes at most three UTF-8 bytes), so that a
    // large text is converted without regrowing and the buffer stays within half again its size.
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    // iconv's interface takes a non-const input pointer but never writes through it.
    auto* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t produced = 0;
    for (;;) {
        char* outPtr = out.data() + produced;
        std::size_t outLeft = out.size() - produced;
        const std::size_t rc =
            iconv(cd.Get(), inLeft > 0 ? &in : nullptr, inLeft > 0 ? &inLeft : nullptr, &outPtr, &outLeft);
        produced = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) {
                // Input consumed: one more call with no input flushes any pending shift state.
                outPtr = out.data() + produced;
                outLeft = out.size() - produced;
                if (iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
                    if (errno != E2BIG) {
                        return {};
                    }
                    out.resize(out.size() * 2);
                    continue;
                }
                produced = out.size() - outLeft;
                break;
            }
            continue;
        }
        if (errno != E2BIG) {
            return {}; // EILSEQ (invalid or unrepresentable) or EINVAL (cut off at the end)
        }
        out.resize(out.size() * 2);
    }
    out.resize(produced);
    return out;
}

} // namespace morvane
