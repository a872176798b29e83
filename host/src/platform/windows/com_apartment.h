#pragma once

#include <objbase.h>

namespace quorvane {

// A single-threaded COM apartment for the calling thread while this lives, for
// calls that may need one (ShellExecuteW hands some targets to COM handlers) on
// threads that never made one, such as the command worker. A thread in an
// apartment already keeps it as it is.
class ComApartment {
 public:
  ComApartment()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();  // S_FALSE too: every success is counted
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace quorvane
