#include "service/reply_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <windows.h>

namespace morvane {
namespace {

// Sets or unsets an environment variable through the wide API for the life of the object.
class WideVariable {
public:
    WideVariable(const wchar_t* name, const wchar_t* value) : m_name(name) {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            old.resize(GetEnvironmentVariableW(name, old.data(), size));
            m_old = old;
        }
        SetEnvironmentVariableW(name, value);
    }
    ~WideVariable() { SetEnvironmentVariableW(m_name, m_old ? m_old->c_str() : nullptr); }
    WideVariable(const WideVariable&) = delete;
    WideVariable& operator=(const WideVariable&) = delete;

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

TEST(DefaultReplyCachePathWin32Test, isUnderLocalAppDataInUtf8) {
    // 缓存 and a character outside the basic plane (U+20000), whose UTF-16 is a surrogate pair.
    const WideVariable local(L"LOCALAPPDATA", L"C:\\Users\\\u7f13\u5b58 \U00020000\\AppData\\Local");
    EXPECT_EQ(DefaultReplyCachePath(),
              "C:\\Users\\\xe7\xbc\x93\xe5\xad\x98 \xf0\xa0\x80\x80\\AppData\\Local\\Morvane\\recommendations.sqlite");
}

TEST(DefaultReplyCachePathWin32Test, isEmptyWithoutLocalAppData) {
    const WideVariable local(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(DefaultReplyCachePath(), "");
}

} // namespace
} // namespace morvane
