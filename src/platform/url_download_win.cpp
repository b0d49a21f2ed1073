#include "platform/url_download.h"

#include "platform/error.h"

#include <atomic>
#include <chrono>
#include <cwchar>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <windows.h>
#include <urlmon.h>

namespace ruvelta {

namespace {

using UrlDownloadToFileFunction = HRESULT(WINAPI*)(LPUNKNOWN, LPCWSTR, LPCWSTR, DWORD, LPBINDSTATUSCALLBACK);
using DeleteUrlCacheEntryFunction = BOOL(WINAPI*)(LPCWSTR);

constexpr ULONG kMaxRequests = 11;  // the first and ten redirects
constexpr auto kWaitSlice = std::chrono::milliseconds(30);

using Clock = std::chrono::steady_clock;

const wchar_t* wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// urlmon.dll is loaded at the first download and kept; a failed load or look-up is not retried.
UrlDownloadToFileFunction urlDownloadToFile()
{
    static const UrlDownloadToFileFunction function = []() -> UrlDownloadToFileFunction {
        const HMODULE library = LoadLibraryW(L"urlmon.dll");
        if (!library)
            return nullptr;
        return reinterpret_cast<UrlDownloadToFileFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "URLDownloadToFileW")));
    }();
    if (!function)
        throw Error(u"Unable to load urlmon.dll");
    return function;
}

// The value of a header in a block of raw header lines, or empty.
std::wstring headerValue(std::wstring_view headers, std::wstring_view name)
{
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find(L"\r\n", start);
        if (end == std::wstring_view::npos)
            end = headers.size();
        const std::wstring_view line = headers.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == L':'
            && CompareStringOrdinal(line.data(), static_cast<int>(name.size()), name.data(),
                                    static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
            std::wstring_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == L' ')
                value.remove_prefix(1);
            return std::wstring(value);
        }
        start = end + 2;
    }
    return {};
}

// Asks for a fresh copy from the server, never one from a cache, bounds the redirects and the size, and keeps what
// it learns of the reply: its HTTP status (some URLDownloadToFileW versions report an error page as a successful
// download), the length the server announced (a reply cut short can pass as complete too), where the copy was
// cached, and when the request went out. Once abandoned it stops the download at its next call.
class FreshDownloadCallback final : public IBindStatusCallback, public IHttpNegotiate {
public:
    explicit FreshDownloadCallback(std::size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

    void abandon() { abandoned_ = true; }
    // When the (last) request was sent; nullopt while still connecting.
    std::optional<Clock::time_point> requestSent() const
    {
        const Clock::rep sent = requestSent_;
        return sent == 0 ? std::nullopt : std::optional(Clock::time_point(Clock::duration(sent)));
    }
    DWORD status() const { return status_; }
    // The body's length as announced, when the bytes on disk must match it.
    std::optional<unsigned long long> announcedLength() const { return announcedLength_; }
    const std::wstring& cacheFile() const { return cacheFile_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback))
            *object = static_cast<IBindStatusCallback*>(this);
        else if (IsEqualIID(riid, IID_IHttpNegotiate))
            *object = static_cast<IHttpNegotiate*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Lives as long as the download it belongs to, which outlasts every reference urlmon takes: counted, never freed.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references_)); }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG, ULONG statusCode, LPCWSTR statusText) override
    {
        if (abandoned_ || progress > maxBodyBytes_)
            return E_ABORT;
        if (statusCode == BINDSTATUS_SENDINGREQUEST) {
            if (++requests_ > kMaxRequests)
                return E_ABORT;
            requestSent_ = Clock::now().time_since_epoch().count();
        }
        if (statusCode == BINDSTATUS_CACHEFILENAMEAVAILABLE && statusText)
            cacheFile_ = statusText;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override
    {
        *flags = BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_PRAGMA_NO_CACHE | BINDF_RESYNCHRONIZE;
        if (info && info->cbSize >= sizeof(BINDINFO)) {
            const ULONG size = info->cbSize;
            ZeroMemory(info, size);
            info->cbSize = size;
            info->dwBindVerb = BINDVERB_GET;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override
    {
        return abandoned_ ? E_ABORT : S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) override
    {
        *additionalHeaders = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD responseCode, LPCWSTR headers, LPCWSTR,
                                         LPWSTR* additionalHeaders) override
    {
        status_ = responseCode;
        announcedLength_ = lengthToCheck(headers ? headers : L"");
        if (additionalHeaders)
            *additionalHeaders = nullptr;
        return S_OK;
    }

private:
    // A body sent in chunks or compressed arrives with another length than the header names, if any.
    static std::optional<unsigned long long> lengthToCheck(std::wstring_view headers)
    {
        const std::wstring length = headerValue(headers, L"Content-Length");
        if (length.empty() || !headerValue(headers, L"Transfer-Encoding").empty()
            || !headerValue(headers, L"Content-Encoding").empty())
            return std::nullopt;
        wchar_t* end = nullptr;
        const unsigned long long value = std::wcstoull(length.c_str(), &end, 10);
        if (end == length.c_str() || *end != L'\0')
            return std::nullopt;
        return value;
    }

    const std::size_t maxBodyBytes_;
    std::atomic<bool> abandoned_ = false;
    std::atomic<Clock::rep> requestSent_ = 0;
    LONG references_ = 1;
    ULONG requests_ = 0;
    DWORD status_ = 0;
    std::optional<unsigned long long> announcedLength_;
    std::wstring cacheFile_;
};

// URLDownloadToFileW wants COM on the calling thread; one that is already set up is used as it is.
class ComScope {
public:
    ComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope()
    {
        if (initialized_)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialized_;
};

std::u16string folderOf(const std::u16string& path)
{
    const std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string(u".") : path.substr(0, cut);
}

std::optional<unsigned long long> fileSize(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return std::nullopt;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Some urlmon versions keep a copy in the browser cache whatever the callback asks; the URL (with the key in its
// query) and the reply should not stay there.
void forgetCachedCopy(const std::u16string& url, const std::wstring& cacheFile)
{
    static const DeleteUrlCacheEntryFunction deleteEntry = []() -> DeleteUrlCacheEntryFunction {
        const HMODULE library = LoadLibraryW(L"wininet.dll");
        return library ? reinterpret_cast<DeleteUrlCacheEntryFunction>(
                             reinterpret_cast<void*>(GetProcAddress(library, "DeleteUrlCacheEntryW")))
                       : nullptr;
    }();
    if (deleteEntry)
        deleteEntry(wide(url));
    if (!cacheFile.empty())
        DeleteFileW(cacheFile.c_str());
}

// One download into a temporary file, on a thread of its own: URLDownloadToFileW returns only when it is over and
// offers no time limit, so the caller waits for it in slices, keeps the window responsive, and gives up once a
// limit has passed. An abandoned download is stopped at urlmon's next call and removes its file itself.
class DownloadRun {
public:
    DownloadRun(std::u16string url, std::wstring temporary, const HttpLimits& limits)
        : url_(std::move(url)), temporary_(std::move(temporary)), callback_(limits.maxBodyBytes)
    {
    }

    static std::future<void> start(UrlDownloadToFileFunction download, const std::shared_ptr<DownloadRun>& run)
    {
        std::packaged_task<void()> task([download, run] { run->execute(download); });
        std::future<void> done = task.get_future();
        std::thread(std::move(task)).detach();
        return done;
    }

    // True when the download ended in time (well or not); false when the caller gave up on it.
    bool awaitEnd(std::future<void>& done, const HttpLimits& limits, const WaitCallback& whileWaiting)
    {
        const Clock::time_point connectDeadline = Clock::now() + limits.connect;
        while (done.wait_for(kWaitSlice) != std::future_status::ready) {
            const std::optional<Clock::time_point> sent = callback_.requestSent();
            if (Clock::now() >= (sent ? *sent + limits.reply : connectDeadline) && giveUp())
                return false;
            if (whileWaiting)
                whileWaiting();
        }
        return true;
    }

    bool complete() const
    {
        if (FAILED(result_) || callback_.status() < 200 || callback_.status() > 299)
            return false;
        return !callback_.announcedLength() || fileSize(temporary_.c_str()) == callback_.announcedLength();
    }

private:
    enum class State { Running, Ended, Abandoned };

    void execute(UrlDownloadToFileFunction download)
    {
        {
            ComScope com;
            result_ = download(nullptr, wide(url_), temporary_.c_str(), 0, &callback_);
        }
        forgetCachedCopy(url_, callback_.cacheFile());
        if (state_.exchange(State::Ended) == State::Abandoned)
            DeleteFileW(temporary_.c_str());
    }

    // False when the download ended just now after all.
    bool giveUp()
    {
        callback_.abandon();
        return state_.exchange(State::Abandoned) == State::Running;
    }

    const std::u16string url_;
    const std::wstring temporary_;
    FreshDownloadCallback callback_;
    HRESULT result_ = E_FAIL;
    std::atomic<State> state_ = State::Running;
};

// The download lands in a temporary file beside the target, which is replaced only by a complete success.
bool downloadReplacing(UrlDownloadToFileFunction download, const std::u16string& url, const std::u16string& target,
                       const HttpLimits& limits, const WaitCallback& whileWaiting)
{
    wchar_t temporary[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(wide(folderOf(target)), L"rdl", 0, temporary))
        return false;
    const auto run = std::make_shared<DownloadRun>(url, temporary, limits);
    std::future<void> done = DownloadRun::start(download, run);
    if (!run->awaitEnd(done, limits, whileWaiting))
        return false;  // the download removes its file when it ends
    if (run->complete() && MoveFileExW(temporary, wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary);
    return false;
}

}  // namespace

void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl,
                       const HttpLimits& limits, const WaitCallback& whileWaiting)
{
    const UrlDownloadToFileFunction download = urlDownloadToFile();
    if (!downloadReplacing(download, url, target, limits, whileWaiting))
        throw Error(u"Error downloading URL: " + shownUrl);
}

}  // namespace ruvelta
