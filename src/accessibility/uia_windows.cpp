// Narrator and the other readers that listen to UI Automation: a line is a notification event
// raised on the game's window through a minimal provider. UiaRaiseNotificationEvent exists from
// Windows 10 on (not in Wine 8), so it is looked up at run time and its absence is no notifier.
#include <windows.h>
//
#include <oleauto.h>
#include <uiautomationcore.h>

#include "accessibility/screen_readers.h"

namespace moravel {

namespace {

using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple* provider, int kind,
                                           int processing, BSTR text, BSTR activity);
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND window, IRawElementProviderSimple** provider);

// {D6DD68D1-86FD-4332-8666-9ABEDEA2D24C}, IRawElementProviderSimple.
constexpr GUID RAW_ELEMENT_PROVIDER_SIMPLE = {
    0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}};

// The game's window as UI Automation sees it: nothing of its own beyond what the system's host
// provider for the window says. Readers take a notification from the element it is raised on.
class WindowProvider final : public IRawElementProviderSimple {
  public:
    WindowProvider(HWND window, HostProviderFromHwnd host) : window_(window), host_(host) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, RAW_ELEMENT_PROVIDER_SIMPLE)) {
            *object = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
        if (options == nullptr) return E_POINTER;
        *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                                ProviderOptions_UseComThreading);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** pattern) override {
        if (pattern == nullptr) return E_POINTER;
        *pattern = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        VariantInit(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_HostRawElementProvider(IRawElementProviderSimple** provider) override {
        if (provider == nullptr) return E_POINTER;
        *provider = nullptr;
        return host_ != nullptr ? host_(window_, provider) : S_OK;
    }

  private:
    ~WindowProvider() = default;

    LONG references_ = 1;
    HWND window_;
    HostProviderFromHwnd host_;
};

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK take_shown_window_of(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The game's own top-level window that is shown, else the console's.
HWND game_window() {
    WindowSearch search{GetCurrentProcessId(), nullptr};
    EnumWindows(take_shown_window_of, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr ? search.found : GetConsoleWindow();
}

class SystemNotifier final : public UiaNotifier {
  public:
    SystemNotifier(HMODULE library, RaiseNotification raise, HostProviderFromHwnd host)
        : library_(library), raise_(raise), host_(host) {}
    ~SystemNotifier() override { FreeLibrary(library_); }
    SystemNotifier(const SystemNotifier&) = delete;
    SystemNotifier& operator=(const SystemNotifier&) = delete;

    bool notify(const std::u16string& text, int processing) override {
        const HWND window = game_window();
        if (window == nullptr) return false;
        auto* provider = new WindowProvider(window, host_);
        BSTR words = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                       static_cast<UINT>(text.size()));
        // The activity names the game's lines, so a reader may treat them as one stream.
        BSTR activity = SysAllocString(L"Moravel");
        const HRESULT status = raise_(provider, UIA_KIND_OTHER, processing, words, activity);
        SysFreeString(activity);
        SysFreeString(words);
        provider->Release();
        return SUCCEEDED(status);
    }

  private:
    HMODULE library_;
    RaiseNotification raise_;
    HostProviderFromHwnd host_;
};

}  // namespace

std::unique_ptr<UiaNotifier> system_uia_notifier() {
    HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
    if (library == nullptr) return nullptr;
    auto raise = reinterpret_cast<RaiseNotification>(
        reinterpret_cast<void*>(GetProcAddress(library, "UiaRaiseNotificationEvent")));
    auto host = reinterpret_cast<HostProviderFromHwnd>(
        reinterpret_cast<void*>(GetProcAddress(library, "UiaHostProviderFromHwnd")));
    if (raise == nullptr) {
        FreeLibrary(library);
        return nullptr;
    }
    return std::make_unique<SystemNotifier>(library, raise, host);
}

bool system_screen_reader_flag() {
    BOOL running = FALSE;
    return SystemParametersInfoW(SPI_GETSCREENREADER, 0, &running, 0) && running;
}

}  // namespace moravel
