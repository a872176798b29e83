#pragma once

#include <memory>

#include "autostart.h"
#include "credential_store.h"
#include "environment.h"
#include "file_system.h"
#include "known_folders.h"
#include "process_control.h"
#include "url_opener.h"

namespace quorvane {

// The backends of the platform this program was built for (linux/ or windows/).
std::unique_ptr<FileSystem> make_file_system();
std::unique_ptr<Environment> make_environment();
std::unique_ptr<KnownFolders> make_known_folders();
std::unique_ptr<CredentialStore> make_credential_store();
std::unique_ptr<Autostart> make_autostart();
std::unique_ptr<UrlOpener> make_url_opener();
std::unique_ptr<ProcessControl> make_process_control();

// Makes standard input and output carry bytes unchanged, as a line protocol
// needs (Windows would otherwise write every line feed as CR LF).
void use_binary_standard_streams();

// How the game runs here: natively on Windows, under Wine or Proton on Linux.
GameRuntime game_runtime();

}  // namespace quorvane
