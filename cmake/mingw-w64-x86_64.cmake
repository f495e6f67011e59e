# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Qt for the target comes from the cache scripts/windows-qt fills; its prefix
# is ZARN_QT_MINGW (CMake or environment variable), by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/zarn/qt-6.4.2-mingw64. Debian's own Qt in
# /usr supplies the host tools (moc, uic, rcc), hence QT_HOST_PATH=/usr.
#
# The C and C++ runtimes stay DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1): Qt's DLLs and the program then share one runtime, so
# exceptions and allocations may cross them. scripts/windows-qt copies the
# three into the Qt prefix's bin/, beside Qt's own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_zarn_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zarn_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zarn_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_zarn_triple}-windres)

if(NOT ZARN_QT_MINGW)
  if(DEFINED ENV{ZARN_QT_MINGW} AND NOT "$ENV{ZARN_QT_MINGW}" STREQUAL "")
    set(ZARN_QT_MINGW "$ENV{ZARN_QT_MINGW}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(ZARN_QT_MINGW "$ENV{XDG_CACHE_HOME}/zarn/qt-6.4.2-mingw64")
  else()
    set(ZARN_QT_MINGW "$ENV{HOME}/.cache/zarn/qt-6.4.2-mingw64")
  endif()
endif()
set(ZARN_QT_MINGW "${ZARN_QT_MINGW}" CACHE PATH "Qt built for MinGW-w64 (scripts/windows-qt)")
# try_compile projects read this file again; hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARN_QT_MINGW)

# Target libraries and packages only from the MinGW sysroot and the Qt
# prefix; programs (host tools) only from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_zarn_triple} "${ZARN_QT_MINGW}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "Host Qt supplying moc, uic and rcc")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake packages of the host Qt")
