/*
 * Packs the connection settings into one binary value and then writes the same choice as separate
 * values under the parent key. set() does the work in a fixed order of numbers and length-prefixed
 * texts, and the destructor calls it again with a direct connection and empty texts.
 */
#include "support/internet_options_win.h"

#include <windows.h>

#include <stdexcept>

namespace ruvelta::test {

namespace {

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Lowest byte first, whatever the machine's own order: 0x46 becomes 46 00 00 00.
void appendDword(std::string& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length goes first and no terminator follows, so an empty text is just four zero bytes.
void appendText(std::string& bytes, const std::string& text)
{
    appendDword(bytes, static_cast<std::uint32_t>(text.size()));
    bytes += text;
}

// Creates the key if it is missing. The caller owns the handle and has to close it.
HKEY openForWriting(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the Internet settings");
    return key;
}

void setString(HKEY key, const wchar_t* name, const std::string& value)
{
    // Widens byte by byte, which is right for ASCII text only.
    const std::wstring wide(value.begin(), value.end());
    // The size is in bytes and includes the terminator: "ab" takes 6.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

InternetOptions::~InternetOptions()
{
    // An exception leaving a destructor would end the whole test program.
    try {
        set(kDirect, "", "", "");
    } catch (const std::exception&) {
    }
}

void InternetOptions::set(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                          const std::string& script)
{
    std::string settings;
    appendDword(settings, 0x46);
    // Raised before use, so the first call writes 101 and every later one a new number.
    appendDword(settings, ++counter_);
    appendDword(settings, flags);
    appendText(settings, proxy);
    appendText(settings, bypass);
    appendText(settings, script);
    settings.append(32, '\0');
    HKEY key = openForWriting(kConnections);
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, reinterpret_cast<const BYTE*>(settings.data()),
                   static_cast<DWORD>(settings.size()));
    RegCloseKey(key);

    key = openForWriting(kInternetSettings);
    // Only the fixed-proxy bit counts: flags 3 give 1, flags 5 give 0.
    const DWORD enabled = (flags & kFixedProxy) ? 1 : 0;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
    setString(key, L"ProxyServer", proxy);
    setString(key, L"ProxyOverride", bypass);
    setString(key, L"AutoConfigURL", script);
    RegCloseKey(key);
}

}  // namespace ruvelta::test
