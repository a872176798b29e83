#include "file_dialog_win32.h"

#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>

#include <string>
#include <utility>
#include <vector>

#include "com_callback.h"
#include "platform/platform_error.h"
#include "platform/windows/windows_text.h"
#include "win32_shell.h"

namespace quorvane {

namespace {

using Microsoft::WRL::ComPtr;

void check(HRESULT result, const char* what) {
  if (FAILED(result)) {
    throw PlatformError(std::string(what) + ": " + system_error_text(static_cast<DWORD>(result)));
  }
}

// One filter a line: its name and its patterns ("*.log;*.txt").
struct Filters {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  std::vector<COMDLG_FILTERSPEC> specs;
};

Filters filters_of(const FileDialogRequest& request) {
  Filters filters;
  for (const FileFilter& filter : request.filters) {
    std::wstring patterns;
    for (const std::string& extension : filter.extensions) {
      if (!patterns.empty()) patterns += L';';
      patterns += L"*." + to_wide_or_throw(extension, "the filter");
    }
    filters.names.push_back(to_wide_or_throw(filter.name, "the filter"));
    filters.patterns.push_back(std::move(patterns));
  }
  for (std::size_t i = 0; i < filters.names.size(); ++i) {
    filters.specs.push_back({filters.names[i].c_str(), filters.patterns[i].c_str()});
  }
  return filters;
}

}  // namespace

// One file or one folder; a request for several gets the first. The dialog is
// made here, so that one that cannot be made fails the call; it is shown from
// the message loop, since a modal loop inside a web view's event must not run.
void Win32FileDialog::open_file(const FileDialogRequest& request, Done done) {
  ComPtr<IFileOpenDialog> dialog;
  check(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                         reinterpret_cast<void**>(dialog.GetAddressOf())),
        "Cannot open the file dialog");
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;
  if (request.directory) options |= FOS_PICKFOLDERS;
  check(dialog->SetOptions(options), "Cannot open the file dialog");
  Filters filters = filters_of(request);
  if (!filters.specs.empty() && !request.directory) {
    check(dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data()),
          "Cannot open the file dialog");
  }
  shell_.dispatch([this, dialog, done = std::move(done)] {
    std::optional<std::string> path;
    ComPtr<IShellItem> item;
    CoTaskText chosen;
    if (SUCCEEDED(dialog->Show(shell_.main_window())) && SUCCEEDED(dialog->GetResult(&item)) &&
        SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, chosen.out()))) {
      path = to_utf8(chosen.get());
    }
    done(std::move(path));
  });
}

}  // namespace quorvane
