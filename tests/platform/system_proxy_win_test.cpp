// The system's proxy under Wine, set in the prefix's registry the way Internet Options stores it: WinHTTP reads the
// binary DefaultConnectionSettings, WinINet the ProxyEnable / ProxyServer / ProxyOverride strings; both are written.

#include "platform/proxy.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace ruvelta::test {
namespace {

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Bits that are combined: a fixed proxy is written as kDirect | kFixedProxy, which is 3, and a
// script as kDirect | kScript, which is 5.
enum ConnectionFlags : std::uint32_t { kDirect = 1, kFixedProxy = 2, kScript = 4, kDetect = 8 };

// Appends the lowest byte first, whatever the machine's own order: 3128, or 0x0C38, becomes 38 0C
// 00 00.
void appendDword(std::string& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length goes in front and no nul follows, so an empty text is four zero bytes.
void appendText(std::string& bytes, const std::string& text)
{
    appendDword(bytes, static_cast<std::uint32_t>(text.size()));
    bytes += text;
}

// Widens byte by byte, which is right for ASCII, as these tests pass. The stored size counts the
// ending nul.
void setString(HKEY key, const wchar_t* name, const std::string& value)
{
    const std::wstring wide(value.begin(), value.end());
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// The user's Internet settings for one test; direct again after it, for the tests that follow in the prefix.
class InternetOptions : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so this runs after a failed assertion too.
    ~InternetOptions() override { set(kDirect, "", "", ""); }

    // Writes the same choice to both places. In the binary value the order is fixed: two leading
    // numbers, the flags, then proxy, bypass list and script address, and 32 zero bytes at the
    // end.
    void set(std::uint32_t flags, const std::string& proxy, const std::string& bypass, const std::string& script)
    {
        std::string settings;
        appendDword(settings, 0x46);
        // Counts up before writing: a test's own settings carry 101 and the destructor's 102, so
        // two writes in one test differ even with equal settings.
        appendDword(settings, ++counter_);
        appendDword(settings, flags);
        appendText(settings, proxy);
        appendText(settings, bypass);
        appendText(settings, script);
        settings.append(32, '\0');
        HKEY key = nullptr;
        // A failed ASSERT leaves this function only; the test that called it goes on, with its
        // failure recorded.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(settings.data()), static_cast<DWORD>(settings.size()));
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // Stands for the fixed proxy alone: flags 3 give 1, while flags 5, a script, give 0 and
        // rely on AutoConfigURL.
        const DWORD enabled = (flags & kFixedProxy) ? 1 : 0;
        RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
        setString(key, L"ProxyServer", proxy);
        setString(key, L"ProxyOverride", bypass);
        setString(key, L"AutoConfigURL", script);
        RegCloseKey(key);
    }

    // A new SystemProxy for each address, so no answer can come from what an earlier call kept.
    static ProxyChoice choiceFor(const std::u16string& url) { return SystemProxy().forUrl(parseHttpUrl(url)); }

private:
    std::uint32_t counter_ = 100;
};

TEST_F(InternetOptions, FixedProxyWithItsBypassList)
{
    set(kDirect | kFixedProxy, "proxy.oficina:3128", "*.interno;<local>", "");

    EXPECT_EQ(choiceFor(u"http://servidor.empresa.com/put"),
              (ProxyChoice{ProxyServer{"proxy.oficina", 3128}, ProxyChoice::Source::Fixed}));
    // The proxy is stored without a scheme, so it serves https addresses as well as http ones.
    EXPECT_EQ(choiceFor(u"https://servidor.empresa.com/put").server, (ProxyServer{"proxy.oficina", 3128}));
    // Matches *.interno, so no proxy is chosen, though one is set.
    EXPECT_FALSE(choiceFor(u"http://app.interno/put").server);
    EXPECT_FALSE(choiceFor(u"http://servidor/put").server) << "<local>: a name without a dot";
}

TEST_F(InternetOptions, NoProxySetMeansDirect)
{
    set(kDirect, "", "", "");
    EXPECT_EQ(choiceFor(u"http://servidor.empresa.com/put"), ProxyChoice{});
}

TEST_F(InternetOptions, AutomaticConfigurationScriptChoosesPerHost)
{
    // Lives until the test ends, because the script may be fetched as late as the first forUrl().
    // Its default reply answers /proxy.pac.
    LoopbackHttpServer scriptServer;
    scriptServer.setDefaultReply(LoopbackHttpServer::reply(
        200,
        "function FindProxyForURL(url, host) {\n"
        "  if (host == \"por-proxy.test\") return \"PROXY 10.9.8.7:3128\";\n"
        "  return \"DIRECT\";\n"
        "}\n",
        "Content-Type: application/x-ns-proxy-autoconfig\r\n"));
    set(kDirect | kScript, "", "", toUtf8(scriptServer.baseUrl()) + "/proxy.pac");

    // One object answers for both hosts, so the script's answer for the first must not be reused
    // for the second. The script compares the host's name as text, so the names need not resolve.
    SystemProxy system;
    EXPECT_EQ(system.forUrl(parseHttpUrl(u"http://por-proxy.test/put")),
              (ProxyChoice{ProxyServer{"10.9.8.7", 3128}, ProxyChoice::Source::Script}));
    // A script that answers DIRECT gives the same choice as having no proxy set, its source
    // included.
    EXPECT_EQ(system.forUrl(parseHttpUrl(u"http://directo.test/put")), ProxyChoice{});
    EXPECT_FALSE(scriptServer.requests().empty()) << "the script was fetched from its address";
}

}  // namespace
}  // namespace ruvelta::test
