#include "platform/url_download.h"

#include "platform/error.h"

#include <string>

#include <windows.h>
#include <urlmon.h>

namespace ruvelta {

namespace {

using UrlDownloadToFileFunction = HRESULT(WINAPI*)(LPUNKNOWN, LPCWSTR, LPCWSTR, DWORD, LPBINDSTATUSCALLBACK);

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

// Asks for a fresh copy from the server, never one from a cache, and keeps the reply's HTTP status: some
// URLDownloadToFileW versions report an error page as a successful download.
class FreshDownloadCallback final : public IBindStatusCallback, public IHttpNegotiate {
public:
    DWORD status() const { return status_; }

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
    // Lives on the downloading call's stack, which outlasts every reference urlmon takes: counted, never freed.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references_)); }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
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
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) override
    {
        *additionalHeaders = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD responseCode, LPCWSTR, LPCWSTR, LPWSTR* additionalHeaders) override
    {
        status_ = responseCode;
        if (additionalHeaders)
            *additionalHeaders = nullptr;
        return S_OK;
    }

private:
    LONG references_ = 1;
    DWORD status_ = 0;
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

// The download lands in a temporary file beside the target, which is replaced only by a complete success.
bool downloadReplacing(UrlDownloadToFileFunction download, const std::u16string& url, const std::u16string& target)
{
    wchar_t temporary[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(wide(folderOf(target)), L"rdl", 0, temporary))
        return false;
    FreshDownloadCallback callback;
    const HRESULT result = download(nullptr, wide(url), temporary, 0, &callback);
    const bool fetched = SUCCEEDED(result) && callback.status() >= 200 && callback.status() <= 299;
    if (fetched && MoveFileExW(temporary, wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary);
    return false;
}

}  // namespace

void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl)
{
    const UrlDownloadToFileFunction download = urlDownloadToFile();
    ComScope com;
    if (!downloadReplacing(download, url, target))
        throw Error(u"Error downloading URL: " + shownUrl);
}

}  // namespace ruvelta
