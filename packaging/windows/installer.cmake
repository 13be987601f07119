# The Windows installer (cpack -G NSIS): the program in bin/ with every DLL
# it loads, Qt's plugins in plugins/ and the QML modules its views import in
# qml/, the layout of a Qt installation, with a qt.conf that names it. The
# NSIS script is the project's own (NSIS.template.in here): a per-user
# installation without administrator rights, which CMake's stock script
# does not make.

# Qt's plugins the program loads by name while it runs:
#  - platforms: the window system;
#  - tls: Schannel, Windows' own TLS with Windows' own certificate store
#    (Qt would prefer OpenSSL if its plugin were there; none is shipped);
#  - sqldrivers: the SQLite cache of listings;
#  - imageformats: the tray icon is an .ico;
#  - styles: the tray icon's menu is a widget menu.
set(KELVANE_WINDOWS_QT_PLUGINS
  Qt6::QWindowsIntegrationPlugin
  Qt6::QSchannelBackendPlugin
  Qt6::QSQLiteDriverPlugin
  Qt6::QICOPlugin
  Qt6::QWindowsVistaStylePlugin
)
# Qt takes its prefix from qt.conf beside the program; without one the
# installed program found no platform plugin at all.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qt.conf DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(plugin IN LISTS KELVANE_WINDOWS_QT_PLUGINS)
  get_target_property(type ${plugin} QT_PLUGIN_TYPE)
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION plugins/${type})
endforeach()

# The Qt Quick Controls style src/app/startup.cpp sets: of the styles only
# this one is shipped.
set(KELVANE_WINDOWS_QUICK_STYLE "Basic")

# Where the DLLs come from: the folders of the libraries the program links,
# then the compiler's runtime (libstdc++, libgcc_s, libwinpthread).
set(kelvane_dll_dirs
  "$<TARGET_FILE_DIR:Qt6::Core>"
  "$<TARGET_FILE_DIR:Qt6Keychain::Qt6Keychain>")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler does not know where ${runtime} is")
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(dir "${dir}" REALPATH)
  list(APPEND kelvane_dll_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES kelvane_dll_dirs)
if(NOT CMAKE_OBJDUMP OR NOT CMAKE_STRIP)
  message(FATAL_ERROR "The installer needs MinGW's objdump and strip (CMAKE_OBJDUMP, CMAKE_STRIP)")
endif()

# After the program and the plugins are in place, so their imports are
# followed too.
install(CODE "
  set(KELVANE_DEPLOY_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(KELVANE_DEPLOY_PROGRAM \"${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kelvane>\")
  set(KELVANE_DEPLOY_SCANNER \"$<TARGET_FILE:Qt6::qmlimportscanner>\")
  set(KELVANE_DEPLOY_QML_ROOT \"${PROJECT_SOURCE_DIR}/src\")
  set(KELVANE_DEPLOY_STYLE \"${KELVANE_WINDOWS_QUICK_STYLE}\")
  set(KELVANE_DEPLOY_QML_DIR \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}\")
  set(KELVANE_DEPLOY_LIB_DIRS \"${kelvane_dll_dirs}\")
  set(KELVANE_DEPLOY_OBJDUMP \"${CMAKE_OBJDUMP}\")
  set(KELVANE_DEPLOY_STRIP \"${CMAKE_STRIP}\")
  cmake_policy(PUSH)
  cmake_policy(VERSION ${CMAKE_MINIMUM_REQUIRED_VERSION})
  include(\"${CMAKE_CURRENT_LIST_DIR}/deploy.cmake\")
  cmake_policy(POP)
")

set(CPACK_PACKAGE_FILE_NAME "kelvane-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Kelvane")
set(CPACK_NSIS_DISPLAY_NAME "Kelvane")
set(CPACK_NSIS_PACKAGE_NAME "Kelvane")
# What the project's NSIS script needs to know besides CPack's own values
# (only CPACK_* variables reach it).
set(CPACK_KELVANE_PROGRAM_DIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_KELVANE_PROGRAM_NAME "kelvane.exe")
set(CPACK_KELVANE_RUN_VALUE "Kelvane")
set(CPACK_KELVANE_ICON "${PROJECT_SOURCE_DIR}/assets/icons/tray_icon.ico")
# CPack takes NSIS.template.in from its module path before its own.
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR};${CMAKE_MODULE_PATH}")
