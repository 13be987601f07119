# Cross build for 64-bit Windows with Debian's MinGW-w64 (GCC with POSIX
# threads: C++20 coroutines and std::thread need them) against the Windows
# kit that scripts/windows/kit.sh unpacks: Qt in qt6-mingw/, OpenSSL, QCoro
# and QtKeychain in deps-mingw/, SQLite in mingw-prefix/.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The kit is taken from KELVANE_WINDOWS_KIT_DIR (a cache variable or the
# environment), by default build-windows/kit of this source tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVANE_MINGW_TRIPLET}-windres)

if(NOT KELVANE_WINDOWS_KIT_DIR)
  if(DEFINED ENV{KELVANE_WINDOWS_KIT_DIR})
    set(KELVANE_WINDOWS_KIT_DIR "$ENV{KELVANE_WINDOWS_KIT_DIR}")
  else()
    get_filename_component(KELVANE_WINDOWS_KIT_DIR "${CMAKE_CURRENT_LIST_DIR}/../build-windows/kit" ABSOLUTE)
  endif()
endif()
set(KELVANE_WINDOWS_KIT_DIR "${KELVANE_WINDOWS_KIT_DIR}" CACHE PATH "The unpacked Windows kit")
# try_compile projects read this file again; they must see the same kit.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVANE_WINDOWS_KIT_DIR)
if(NOT EXISTS "${KELVANE_WINDOWS_KIT_DIR}/qt6-mingw/lib/cmake/Qt6")
  message(FATAL_ERROR "No Windows kit in ${KELVANE_WINDOWS_KIT_DIR}: run scripts/windows/kit.sh")
endif()

# Libraries, headers and CMake packages only from the kit and MinGW's own
# prefix; programs (moc, rcc, qmltyperegistrar, qsb, ...) are the Linux ones.
set(CMAKE_FIND_ROOT_PATH
  ${KELVANE_WINDOWS_KIT_DIR}/qt6-mingw
  ${KELVANE_WINDOWS_KIT_DIR}/deps-mingw
  ${KELVANE_WINDOWS_KIT_DIR}/mingw-prefix
  /usr/${KELVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools come from Debian's Qt 6 for Linux of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Programs built here that the build or CTest runs go through Debian's wine64,
# which is not on PATH there.
find_program(KELVANE_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT KELVANE_WINE64)
  find_program(KELVANE_WINE64 wine64)
endif()
if(KELVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVANE_WINE64})
endif()
