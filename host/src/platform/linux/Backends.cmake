pkg_check_modules(QUORVANE_LINUX_DEPS REQUIRED IMPORTED_TARGET libsecret-1 gio-2.0 glib-2.0 libcurl)
target_link_libraries(quorvane_platform PUBLIC PkgConfig::QUORVANE_LINUX_DEPS)
