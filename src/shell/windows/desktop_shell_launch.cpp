// Starting a program as the desktop's user from an elevated process: the
// desktop shell (Explorer) runs unelevated, and its folder view's automation
// object starts programs for it (IShellDispatch2::ShellExecute), so the program
// gets Explorer's token, not ours.
// clang-format off
#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>
// clang-format on

#include <cstdio>
#include <string>

#include "platform/windows/com.hpp"
#include "platform/windows/wide.hpp"
#include "shell/windows/browser_window.hpp"

namespace vantrel::shell::windows {
namespace {

using platform::windows::Bstr;
using platform::windows::ComPtr;
using platform::windows::ComScope;
using platform::windows::Variant;

// Formats the failing step and its HRESULT as eight hex digits, for example 0x80004005 for E_FAIL,
// into the error text that every step below returns.
std::unexpected<std::string> failed(const char* step, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::unexpected(std::string(step) + " failed (" + code + ")");
}

// Fills the VARIANT with a BSTR copy of the text converted to UTF-16, writing its fields directly;
// here it is only used on Variants just constructed.
void set_text(Variant& variant, const std::string& text) {
    variant.get()->vt = VT_BSTR;
    variant.get()->bstrVal = SysAllocString(platform::windows::to_wide(text).c_str());
}

}  // namespace

std::expected<void, std::string> start_through_desktop_shell(const std::string& program,
                                                             const std::string& arguments) {
    // COM is started apartment-threaded for the whole call; com is declared before every interface
    // pointer, so they are destroyed while it still lives.
    ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (!com.usable()) return failed("starting COM", com.result());

    ComPtr<IShellWindows> windows;
    // CLSCTX_LOCAL_SERVER asks for the window list in a separate process, which is where the calls
    // below on the desktop's objects are served.
    HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                  IID_IShellWindows, windows.out_void());
    if (FAILED(hr) || !windows.get()) return failed("the shell's window list", hr);

    // The desktop's own shell window.
    Variant location;
    location.get()->vt = VT_I4;
    location.get()->lVal = 0;  // CSIDL_DESKTOP
    Variant root;
    long window_handle = 0;
    ComPtr<IDispatch> desktop;
    hr = windows->FindWindowSW(location.get(), root.get(), SWC_DESKTOP, &window_handle,
                               SWFO_NEEDDISPATCH, desktop.out());
    // S_FALSE is a success code, so "no desktop window" is reported as E_FAIL to make the message
    // show a failure.
    if (hr != S_OK || !desktop.get()) {
        return failed("finding the desktop's shell window", hr == S_FALSE ? E_FAIL : hr);
    }
    ComPtr<IServiceProvider> services;
    hr = desktop->QueryInterface(IID_IServiceProvider, services.out_void());
    if (FAILED(hr)) return failed("the desktop's services", hr);
    ComPtr<IShellBrowser> browser;
    // SID_STopLevelBrowser leads from the desktop's window to its shell browser, whose active view
    // is the desktop's folder view.
    hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.out_void());
    if (FAILED(hr)) return failed("the desktop's shell browser", hr);
    ComPtr<IShellView> view;
    hr = browser->QueryActiveShellView(view.out());
    if (FAILED(hr) || !view.get()) return failed("the desktop's view", hr);
    ComPtr<IDispatch> background;
    // SVGIO_BACKGROUND asks for the object of the view's background, not of a selected item; its
    // dispatch interface is the folder view's automation object.
    hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.out_void());
    if (FAILED(hr)) return failed("the view's automation object", hr);
    ComPtr<IShellFolderViewDual> folder_view;
    hr = background->QueryInterface(IID_IShellFolderViewDual, folder_view.out_void());
    if (FAILED(hr)) return failed("the folder view", hr);
    ComPtr<IDispatch> application;
    // The folder view's Application is the shell's object, whose IShellDispatch2 interface offers
    // ShellExecute.
    hr = folder_view->get_Application(application.out());
    if (FAILED(hr) || !application.get()) return failed("the shell's application", hr);
    ComPtr<IShellDispatch2> shell;
    hr = application->QueryInterface(IID_IShellDispatch2, shell.out_void());
    if (FAILED(hr)) return failed("the shell's dispatch object", hr);

    Bstr file(platform::windows::to_wide(program));
    Variant args, folder, verb, show;  // no folder: the shell's own
    set_text(args, arguments);
    set_text(verb, "open");
    show.get()->vt = VT_I4;
    show.get()->lVal = SW_SHOWNORMAL;
    // The request runs in the desktop shell, so the program starts with its token; only an HRESULT
    // comes back, with no handle to the started process.
    hr = shell->ShellExecute(file.get(), *args.get(), *folder.get(), *verb.get(), *show.get());
    if (FAILED(hr)) return failed("the shell's ShellExecute", hr);
    return {};
}

}  // namespace vantrel::shell::windows
