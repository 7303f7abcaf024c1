#include "platform/wmi.hpp"

// windows.h first: the headers after it need its types.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/bounded_call.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using windows::Bstr;
using windows::ComPtr;
using windows::ComScope;
using windows::Variant;

std::unexpected<WmiError> failed(std::string what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::unexpected(WmiError{WmiFailure::query_failed, what + " failed (" + code + ")"});
}

// A value as text: numbers in the invariant form, null as the empty text.
std::string value_text(IWbemClassObject* instance, const std::wstring& property) {
    Variant value;
    if (FAILED(instance->Get(property.c_str(), 0, value.get(), nullptr, nullptr))) return {};
    if (value.get()->vt == VT_NULL || value.get()->vt == VT_EMPTY) return {};
    if (value.get()->vt != VT_BSTR) {
        Variant text;
        if (FAILED(::VariantChangeTypeEx(text.get(), value.get(), LOCALE_INVARIANT, 0, VT_BSTR))) {
            return {};
        }
        return windows::from_wide(text.get()->bstrVal ? text.get()->bstrVal : L"");
    }
    return windows::from_wide(value.get()->bstrVal ? value.get()->bstrVal : L"");
}

using Answer = std::expected<std::vector<WmiRow>, WmiError>;

// The process's default COM security only identifies the caller; WMI's
// providers need to impersonate it. Each proxy takes the blanket of its own:
// the services proxy, and the enumerator that its query gives.
HRESULT allow_impersonation(IUnknown* proxy) {
    return ::CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE);
}

// The query itself, on the calling thread, which it gives COM for the time of
// the query; the instances are waited for until `deadline`.
Answer query_instances(const std::string& wmi_class, const std::vector<std::string>& properties,
                       Clock::time_point deadline) {
    ComScope com;
    if (!com.usable()) return failed("CoInitializeEx", com.result());

    ComPtr<IWbemLocator> locator;
    HRESULT result = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IWbemLocator, reinterpret_cast<void**>(locator.out()));
    if (FAILED(result)) return failed("CoCreateInstance(WbemLocator)", result);
    ComPtr<IWbemServices> services;
    const Bstr name_space(L"ROOT\\CIMV2");
    // The caller waits at most kWmiTimeLimit in any case; with this flag the
    // connection itself gives up after two minutes rather than never, so a
    // query left behind ends too.
    result =
        locator->ConnectServer(name_space.get(), nullptr, nullptr, nullptr,
                               WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, services.out());
    if (FAILED(result)) return failed("ConnectServer", result);
    result = allow_impersonation(services.get());
    if (FAILED(result)) return failed("CoSetProxyBlanket", result);

    std::wstring query = L"SELECT ";
    std::vector<std::wstring> names;
    for (const std::string& property : properties) {
        names.push_back(windows::to_wide(property));
        query += (names.size() > 1 ? L", " : L"") + names.back();
    }
    query += L" FROM " + windows::to_wide(wmi_class);
    const Bstr language(L"WQL");
    const Bstr text(query);
    ComPtr<IEnumWbemClassObject> instances;
    result = services->ExecQuery(language.get(), text.get(),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 instances.out());
    if (FAILED(result)) return failed("ExecQuery", result);
    result = allow_impersonation(instances.get());
    if (FAILED(result)) return failed("CoSetProxyBlanket(IEnumWbemClassObject)", result);

    std::vector<WmiRow> rows;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return failed("IEnumWbemClassObject::Next", WBEM_S_TIMEDOUT);
        ComPtr<IWbemClassObject> instance;
        ULONG returned = 0;
        result = instances->Next(static_cast<long>(left.count()), 1, instance.out(), &returned);
        if (FAILED(result)) return failed("IEnumWbemClassObject::Next", result);
        if (returned == 0) {
            if (result == WBEM_S_TIMEDOUT) continue;  // the deadline decides
            break;
        }
        WmiRow row;
        for (const std::wstring& name : names) row.push_back(value_text(instance.get(), name));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

std::expected<std::vector<WmiRow>, WmiError> wmi_instances(
    std::string_view wmi_class, std::span<const std::string_view> properties) {
    // Calls that outlive their limit are counted across the process, so a hung
    // WMI service holds one thread of Vantrel's, not one per query.
    static BoundedCalls<Answer> calls;
    const auto deadline = Clock::now() + kWmiTimeLimit;
    // Copies: a query that passes its limit goes on after this call returns.
    std::vector<std::string> names(properties.begin(), properties.end());
    auto answer = calls.call(
        kWmiTimeLimit, [wmi_class = std::string(wmi_class), names = std::move(names), deadline] {
            return query_instances(wmi_class, names, deadline);
        });
    if (answer) return std::move(*answer);
    switch (answer.error()) {
        case BoundedFailure::timed_out:
            return std::unexpected(WmiError{
                WmiFailure::query_failed, "WMI did not answer within " +
                                              std::to_string(kWmiTimeLimit.count() / 1000) + " s"});
        case BoundedFailure::still_overdue:
            return std::unexpected(
                WmiError{WmiFailure::query_failed, "WMI has not yet answered an earlier query"});
        case BoundedFailure::no_thread:
            break;
    }
    return std::unexpected(WmiError{WmiFailure::query_failed, "no thread for the WMI query"});
}

}  // namespace vantrel::platform
