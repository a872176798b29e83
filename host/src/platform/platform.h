#pragma once

#include <memory>

#include "autostart.h"
#include "credential_store.h"
#include "file_system.h"
#include "known_folders.h"
#include "process_control.h"
#include "url_opener.h"

namespace quorvane {

// The backends of the platform this program was built for (linux/ or windows/).
std::unique_ptr<FileSystem> make_file_system();
std::unique_ptr<KnownFolders> make_known_folders();
std::unique_ptr<CredentialStore> make_credential_store();
std::unique_ptr<Autostart> make_autostart();
std::unique_ptr<UrlOpener> make_url_opener();
std::unique_ptr<ProcessControl> make_process_control();

}  // namespace quorvane
