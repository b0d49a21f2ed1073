// The proxy as the user's other Windows programs find it: the user's Internet settings first (automatic detection,
// an automatic configuration script, a fixed proxy with its bypass list), else the machine-wide WinHTTP setting.
// WinHTTP reads the settings and runs the discovery; the requests themselves go through the program's own transport.

#include "net/proxy.h"

#include "net/detached_work.h"
#include "platform/system_owned_win.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>

namespace ruvelta {

namespace {

using Clock = std::chrono::steady_clock;

// The settings are read again after this; a discovery's answer (or its failure) is kept as long.
constexpr auto kSettingsKeptFor = std::chrono::seconds(10);
constexpr auto kDiscoveryKeptFor = std::chrono::minutes(1);
// Automatic detection asks the network (DHCP, DNS) and fetches a script, and so does a configured script's fetch: a
// silent network must not hold a job. Each of the two ways has this long.
constexpr auto kDiscoveryLimit = std::chrono::seconds(10);

// The texts WinHTTP hands out, and its handles.
using WinHttpText = SystemOwned<LPWSTR, GlobalFree>;
using InternetHandle = SystemOwned<HINTERNET, WinHttpCloseHandle>;

std::string narrow(const WinHttpText& text)
{
    return text.valid() ? toUtf8(asUtf16(text.get())) : std::string();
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
    const WinHttpText script(config.lpszAutoConfigUrl), proxy(config.lpszProxy), bypass(config.lpszProxyBypass);
    return {config.fAutoDetect != FALSE, narrow(script), narrow(proxy), narrow(bypass)};
}

// netsh winhttp set proxy: for the machine, when the user has no setting of their own.
UserSettings readMachineSettings()
{
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetDefaultProxyConfiguration(&info))
        return {};
    const WinHttpText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    UserSettings settings;
    settings.proxy = narrow(proxy);
    settings.bypass = narrow(bypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        settings.proxy.clear();
    return settings;
}

struct Discovered {
    bool answered = false;  // the script ran; false: no script could be found or run
    std::string proxy;      // empty: direct
    std::string bypass;
};

// The two ways of finding a script, asked in this order as Internet Options does.
enum class Discovery { Detection, Script };

// Runs the script (detected or given) for url, as WinHTTP does for its own requests, within WinHTTP's own time
// limits, so that a thread left to end by itself does end.
Discovered discover(const std::wstring& url, Discovery way, const std::wstring& scriptUrl)
{
    const InternetHandle session(
        WinHttpOpen(L"Ruvelta", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.valid())
        return {};
    const int limit = static_cast<int>(std::chrono::milliseconds(kDiscoveryLimit).count());
    WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (way == Discovery::Detection) {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    Discovered found;
    if (WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info)) {
        const WinHttpText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
        found.answered = true;
        found.proxy = narrow(proxy);
        found.bypass = narrow(bypass);
        if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
            found.proxy.clear();
    }
    return found;
}

}  // namespace

struct SystemProxy::State {
    UserSettings settings;
    bool machineSettings = false;  // the settings are the machine's WinHTTP setting, the user has none
    Clock::time_point settingsRead{};
    bool settingsKnown = false;

    struct Answer {
        Discovered found;
        ProxyChoice::Source source = ProxyChoice::Source::Direct;  // what found the script that answered
        Clock::time_point when;
    };
    std::map<std::string, Answer> answers;  // by scheme, host and port
    // WinHTTP's discovery cannot be interrupted: each way runs on a thread of its own, left to end by itself once
    // the limit has passed, and no second one starts while it still runs.
    SingleDetachedWork<Discovered> detection;
    SingleDetachedWork<Discovered> script;

    void refreshSettings()
    {
        if (settingsKnown && Clock::now() - settingsRead < kSettingsKeptFor)
            return;
        UserSettings fresh = readUserSettings();
        machineSettings = !fresh.any();
        if (machineSettings)
            fresh = readMachineSettings();
        if (fresh.scriptUrl != settings.scriptUrl || fresh.autoDetect != settings.autoDetect)
            answers.clear();
        settings = std::move(fresh);
        settingsRead = Clock::now();
        settingsKnown = true;
    }

    // Detection first, then the script the settings name; the answer says which of them answered. Meanwhile the
    // window stays alive.
    Answer discoverFor(const HttpUrl& url, const WaitCallback& whileWaiting)
    {
        const std::string key = absoluteForm(HttpUrl{url.secure, url.host, url.port, true, "/"});
        const auto known = answers.find(key);
        if (known != answers.end() && Clock::now() - known->second.when < kDiscoveryKeptFor)
            return known->second;

        Answer answer;
        const auto ask = [&](SingleDetachedWork<Discovered>& runner, Discovery way, ProxyChoice::Source source) {
            answer.found = runner
                               .await([url = toWide(key), way,
                                       script = toWide(settings.scriptUrl)] { return discover(url, way, script); },
                                      Clock::now() + kDiscoveryLimit, whileWaiting)
                               .value_or(Discovered{});
            answer.source = source;
            return answer.found.answered;
        };
        if (!(settings.autoDetect && ask(detection, Discovery::Detection, ProxyChoice::Source::Detected))
            && !settings.scriptUrl.empty())
            ask(script, Discovery::Script, ProxyChoice::Source::Script);
        answer.when = Clock::now();
        answers[key] = answer;
        return answer;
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
        const State::Answer answer = state_->discoverFor(url, whileWaiting);
        if (answer.found.answered) {
            std::optional<ProxyServer> server = proxyForScheme(answer.found.proxy, url.secure);
            if (!server || bypassesProxy(url.host, answer.found.bypass))
                return {};  // the script says DIRECT
            return {std::move(server), answer.source};
        }
        // No script could be found or run: Internet Options falls back on its fixed proxy, if any.
    }
    std::optional<ProxyServer> server = proxyForScheme(settings.proxy, url.secure);
    if (!server || bypassesProxy(url.host, settings.bypass))
        return {};
    return {std::move(server), state_->machineSettings ? ProxyChoice::Source::Machine : ProxyChoice::Source::Fixed};
}

}  // namespace ruvelta
