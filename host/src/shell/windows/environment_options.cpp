/*
 * Keeps the web view's start options as plain strings and a flag inside a reference-counted COM
 * object. Each text getter hands out a new CoTaskMemAlloc copy, which the caller frees, so a later
 * put leaves texts already handed out unchanged. The object must come from new, since the last
 * Release deletes it.
 */
#include "environment_options.h"

#include <utility>

#include "com_callback.h"

namespace quorvane {

EnvironmentOptions::EnvironmentOptions(std::wstring browser_arguments, std::wstring target_version)
    : browser_arguments_(std::move(browser_arguments)),
      target_version_(std::move(target_version)) {}

HRESULT EnvironmentOptions::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
    *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    // This reference belongs to the pointer just handed out; its holder must Release it.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG EnvironmentOptions::AddRef() { return ++references_; }

ULONG EnvironmentOptions::Release() {
  // Keeps the decrement's own result: once the count has dropped, another thread's Release may
  // delete the object, so no member may be read afterwards.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return co_task_copy(browser_arguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  // A std::wstring cannot be assigned from a null pointer, so null is stored as empty text.
  browser_arguments_ = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return co_task_copy(language_, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  language_ = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return co_task_copy(target_version_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  target_version_ = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (allow == nullptr) return E_POINTER;
  *allow = single_sign_on_;
  return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  single_sign_on_ = allow;
  return S_OK;
}

}  // namespace quorvane
