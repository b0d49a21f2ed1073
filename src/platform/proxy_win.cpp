// The proxy as the user's other Windows programs find it: the user's Internet settings first (automatic detection,
// an automatic configuration script, a fixed proxy with its bypass list), else the machine-wide WinHTTP setting.
// WinHTTP reads the settings and runs the discovery; the requests themselves go through the program's own transport.

#include "platform/proxy.h"

#include "platform/detached_work.h"
#include "platform/text_codec.h"
#include "platform/windows_text.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>

namespace ruvelta {

namespace {

using Clock = std::chrono::steady_clock;

// The settings are read again after this; a discovery's answer (or its failure) is kept as long.
constexpr auto kSettingsKeptFor = std::chrono::seconds(10);
constexpr auto kDiscoveryKeptFor = std::chrono::minutes(1);
// Automatic detection asks the network (DHCP, DNS) and fetches a script: a silent network must not hold a job.
constexpr auto kDiscoveryLimit = std::chrono::seconds(10);

std::string narrow(const wchar_t* text)
{
    return text ? toUtf8(reinterpret_cast<const char16_t*>(text)) : std::string();
}

// Takes a string WinHTTP allocated and frees it.
std::string takeGlobal(LPWSTR text)
{
    std::string taken = narrow(text);
    if (text)
        GlobalFree(text);
    return taken;
}

struct UserSettings {
    bool autoDetect = false;
    std::string scriptUrl;
    std::string proxy;
    std::string bypass;
    bool any() const { return autoDetect || !scriptUrl.empty() || !proxy.empty(); }
};

UserSettings readUserSettings()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    return {config.fAutoDetect != FALSE, takeGlobal(config.lpszAutoConfigUrl), takeGlobal(config.lpszProxy),
            takeGlobal(config.lpszProxyBypass)};
}

// netsh winhttp set proxy: for the machine, when the user has no setting of their own.
UserSettings readMachineSettings()
{
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetDefaultProxyConfiguration(&info))
        return {};
    UserSettings settings;
    settings.proxy = takeGlobal(info.lpszProxy);
    settings.bypass = takeGlobal(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        settings.proxy.clear();
    return settings;
}

struct Discovered {
    bool answered = false;  // the script ran; false: no script could be found or run
    std::string proxy;      // empty: direct
    std::string bypass;
};

// Runs the script (detected or given) for url, as WinHTTP does for its own requests.
Discovered discover(const std::wstring& url, bool autoDetect, const std::wstring& scriptUrl)
{
    const HINTERNET session =
        WinHttpOpen(L"Ruvelta", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return {};
    // As Internet Options does: a detected script first, then the one the settings name.
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!scriptUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    Discovered found;
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
        found.answered = true;
        found.proxy = takeGlobal(info.lpszProxy);
        found.bypass = takeGlobal(info.lpszProxyBypass);
        if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
            found.proxy.clear();
    }
    WinHttpCloseHandle(session);
    return found;
}

}  // namespace

struct SystemProxy::State {
    UserSettings settings;
    ProxyChoice::Source source = ProxyChoice::Source::Direct;
    Clock::time_point settingsRead{};
    bool settingsKnown = false;

    struct Answer {
        Discovered found;
        Clock::time_point when;
    };
    std::map<std::string, Answer> answers;  // by scheme, host and port

    void refreshSettings()
    {
        if (settingsKnown && Clock::now() - settingsRead < kSettingsKeptFor)
            return;
        UserSettings fresh = readUserSettings();
        ProxyChoice::Source freshSource = fresh.autoDetect ? ProxyChoice::Source::Detected
            : !fresh.scriptUrl.empty()                     ? ProxyChoice::Source::Script
                                                           : ProxyChoice::Source::Fixed;
        if (!fresh.any()) {
            fresh = readMachineSettings();
            freshSource = ProxyChoice::Source::Machine;
        }
        if (fresh.scriptUrl != settings.scriptUrl || fresh.autoDetect != settings.autoDetect)
            answers.clear();
        settings = std::move(fresh);
        source = freshSource;
        settingsRead = Clock::now();
        settingsKnown = true;
    }

    Discovered discoverFor(const HttpUrl& url, const WaitCallback& whileWaiting)
    {
        const std::string key = absoluteForm(HttpUrl{url.secure, url.host, url.port, true, "/"});
        const auto known = answers.find(key);
        if (known != answers.end() && Clock::now() - known->second.when < kDiscoveryKeptFor)
            return known->second.found;

        // WinHTTP's discovery cannot be interrupted: it runs on a thread of its own, left to end by itself once the
        // limit has passed; meanwhile the window stays alive.
        const Discovered found =
            awaitDetached([url = toWide(key), autoDetect = settings.autoDetect,
                           script = toWide(settings.scriptUrl)] { return discover(url, autoDetect, script); },
                          Clock::now() + kDiscoveryLimit, whileWaiting)
                .value_or(Discovered{});
        answers[key] = {found, Clock::now()};
        return found;
    }
};

SystemProxy::SystemProxy() : state_(std::make_unique<State>())
{}
SystemProxy::~SystemProxy() = default;

ProxyChoice SystemProxy::forUrl(const HttpUrl& url, const WaitCallback& whileWaiting)
{
    state_->refreshSettings();
    const UserSettings& settings = state_->settings;
    if (settings.autoDetect || !settings.scriptUrl.empty()) {
        const Discovered found = state_->discoverFor(url, whileWaiting);
        if (found.answered) {
            std::optional<ProxyServer> server = proxyForScheme(found.proxy, url.secure);
            if (!server || bypassesProxy(url.host, found.bypass))
                return {};  // the script says DIRECT
            return {std::move(server), state_->source};
        }
        // No script could be found or run: Internet Options falls back on its fixed proxy, if any.
    }
    std::optional<ProxyServer> server = proxyForScheme(settings.proxy, url.secure);
    if (!server || bypassesProxy(url.host, settings.bypass))
        return {};
    const bool fixedByUser = state_->source != ProxyChoice::Source::Machine;
    return {std::move(server), fixedByUser ? ProxyChoice::Source::Fixed : ProxyChoice::Source::Machine};
}

}  // namespace ruvelta
