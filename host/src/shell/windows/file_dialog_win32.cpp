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

Filters filters_of(const std::vector<FileFilter>& wanted) {
  Filters filters;
  for (const FileFilter& filter : wanted) {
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

// Shows the dialog from the message loop, since a modal loop inside a web
// view's event must not run, and answers with the chosen file's path.
void show(Win32Shell& shell, ComPtr<IFileDialog> dialog, FileDialog::Done done) {
  shell.dispatch([&shell, dialog, done = std::move(done)] {
    std::optional<std::string> path;
    ComPtr<IShellItem> item;
    CoTaskText chosen;
    if (SUCCEEDED(dialog->Show(shell.main_window())) && SUCCEEDED(dialog->GetResult(&item)) &&
        SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, chosen.out()))) {
      path = to_utf8(chosen.get());
    }
    done(std::move(path));
  });
}

}  // namespace

// One file or one folder; a request for several gets the first. The dialog is
// made here, so that one that cannot be made fails the call.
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
  Filters filters = filters_of(request.filters);
  if (!filters.specs.empty() && !request.directory) {
    check(dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data()),
          "Cannot open the file dialog");
  }
  show(shell_, dialog, std::move(done));
}

// The dialog asks before it replaces an existing file (FOS_OVERWRITEPROMPT)
// and adds the first filter's extension to a name typed without one.
void Win32FileDialog::save_file(const FileSaveRequest& request, Done done) {
  ComPtr<IFileSaveDialog> dialog;
  check(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                         reinterpret_cast<void**>(dialog.GetAddressOf())),
        "Cannot open the save dialog");
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_OVERWRITEPROMPT;
  check(dialog->SetOptions(options), "Cannot open the save dialog");
  Filters filters = filters_of(request.filters);
  if (!filters.specs.empty()) {
    check(dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data()),
          "Cannot open the save dialog");
    const std::string& first = request.filters.front().extensions.empty()
                                   ? std::string()
                                   : request.filters.front().extensions.front();
    if (!first.empty()) dialog->SetDefaultExtension(to_wide_or_throw(first, "the filter").c_str());
  }
  if (!request.default_path.empty()) {
    const std::wstring wanted = to_wide_or_throw(request.default_path, "the file name");
    const std::size_t slash = wanted.find_last_of(L"\\/");
    dialog->SetFileName(slash == std::wstring::npos ? wanted.c_str() : wanted.c_str() + slash + 1);
    if (slash != std::wstring::npos) {
      ComPtr<IShellItem> folder;
      // A folder that is gone leaves the dialog where it would be.
      if (SUCCEEDED(SHCreateItemFromParsingName(wanted.substr(0, slash).c_str(), nullptr,
                                                IID_PPV_ARGS(folder.GetAddressOf())))) {
        dialog->SetFolder(folder.Get());
      }
    }
  }
  show(shell_, dialog, std::move(done));
}

}  // namespace quorvane
