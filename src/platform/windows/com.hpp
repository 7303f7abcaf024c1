#pragma once

// Small owners for what COM calls hand out: the thread's COM, an interface
// pointer, a BSTR and a VARIANT, each released when it goes.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include <string>

namespace vantrel::platform::windows {

// COM on the calling thread for one task; a thread that already has it keeps
// it as it was.
class ComScope {
  public:
    explicit ComScope(DWORD model = COINIT_MULTITHREADED)
        : result_(::CoInitializeEx(nullptr, model)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    // A thread whose COM has another model already serves as well.
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return result_; }

  private:
    HRESULT result_;
};

template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (value_ != nullptr) value_->Release();
    }
    T* operator->() const { return value_; }
    T* get() const { return value_; }
    T** out() { return &value_; }
    // For calls that hand out an interface of the identifier they are given.
    void** out_void() { return reinterpret_cast<void**>(&value_); }

  private:
    T* value_ = nullptr;
};

class Bstr {
  public:
    explicit Bstr(const std::wstring& text) : value_(::SysAllocString(text.c_str())) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { ::SysFreeString(value_); }
    BSTR get() const { return value_; }

  private:
    BSTR value_;
};

class Variant {
  public:
    Variant() { ::VariantInit(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { ::VariantClear(&value_); }
    VARIANT* get() { return &value_; }

  private:
    VARIANT value_;
};

}  // namespace vantrel::platform::windows
