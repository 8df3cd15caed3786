# Cross-building for 64-bit Windows with MinGW-w64 from Debian, posix thread model (std::thread
# and std::mutex need it). The libraries come from scripts/windows_deps.sh: pass its prefix as
# MORAVEL_WINDOWS_DEPS (or in the environment variable of that name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MORAVEL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORAVEL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORAVEL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MORAVEL_MINGW_HOST}-windres)

if(NOT MORAVEL_WINDOWS_DEPS AND DEFINED ENV{MORAVEL_WINDOWS_DEPS})
  set(MORAVEL_WINDOWS_DEPS $ENV{MORAVEL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${MORAVEL_MINGW_HOST} ${MORAVEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see the Windows libraries' files and never the build machine's.
if(MORAVEL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${MORAVEL_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
