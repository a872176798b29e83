#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace quorvane {

// A WebView2 handler (an interface with one Invoke method) around a function.
// The SDK's own helper for this needs a library MinGW-w64 does not have.
template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class ComCallback;

template <class Interface, class Owner, class... Args>
class ComCallback<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final
    : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  ComCallback(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  const IID& iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

// The handler, held by the returned pointer:
//   web_view->add_X(com_callback<ICoreWebView2XHandler>(IID_..., f).Get(), &token);
template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> com_callback(const IID& iid, Function function) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new ComCallback<Interface>(iid, std::move(function)));
  return handler;
}

// A text the system allocated with CoTaskMemAlloc (WebView2's out strings),
// freed when it goes out of scope.
class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(text_); }
  LPWSTR* out() { return &text_; }
  const wchar_t* get() const { return text_ != nullptr ? text_ : L""; }
  bool empty() const { return text_ == nullptr || *text_ == L'\0'; }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of `text` in CoTaskMemAlloc'd memory, as a COM getter answers.
inline HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

}  // namespace quorvane
