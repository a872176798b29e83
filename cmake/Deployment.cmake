# Reads the crew's deployment settings (one file for the host and the page) and
# turns them into a generated header for the host. A crew's release build may
# name its own file (scripts/release --deployment).
set(QUORVANE_DEPLOYMENT_FILE "${PROJECT_SOURCE_DIR}/deploy/deployment.json"
    CACHE FILEPATH "The crew's deployment settings")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUORVANE_DEPLOYMENT_FILE}")
file(READ "${QUORVANE_DEPLOYMENT_FILE}" _deployment)
foreach(_key crewServer homepage tokenPrefix updaterEndpoint updaterPublicKey)
  string(JSON _value GET "${_deployment}" "${_key}")
  set(QUORVANE_DEPLOY_${_key} "${_value}")
endforeach()
set(QUORVANE_PRODUCT_NAME "Quorvane")
set(QUORVANE_COMPANY "ostrel")
set(QUORVANE_APPLICATION_ID "com.ostrel.quorvane")
configure_file("${PROJECT_SOURCE_DIR}/cmake/app_info.h.in"
               "${PROJECT_BINARY_DIR}/generated/app_info.h" @ONLY)
# The program's identity, <app_info.h>, for every layer alike: it lies below them
# all, in the build's generated include folder.
add_library(quorvane_app_info INTERFACE)
target_include_directories(quorvane_app_info INTERFACE "${PROJECT_BINARY_DIR}/generated")
