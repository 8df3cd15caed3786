# What a Windows build (MinGW-w64, see cmake/mingw-w64.cmake) does differently. Included from the
# top CMakeLists.txt on WIN32 after the packages are found and before any target exists.

# Console programs with a main of their own: SDL must not swap in its WinMain wrapper.
add_compile_definitions(SDL_MAIN_HANDLED)
# Windows 7 and later: AddDllDirectory and the search flags of LoadLibraryEx.
add_compile_definitions(_WIN32_WINNT=0x0601)
# M_PI and the other constants of math.h, which MinGW hides in strict standard mode.
add_compile_definitions(_USE_MATH_DEFINES)
# The programs and tests carry their C++ runtime, libgcc and winpthread inside: the folder ships
# no MinGW DLLs.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
set(MORAVEL_BENCH OFF)
# gettext's libintl, which glibc carries on Linux: the DLL from scripts/windows_deps.sh, shipped
# beside the programs with the other libraries.
find_package(Intl REQUIRED)

# The HRTF data set and the campaign are made by tools that need Linux packages (libmysofa, sox,
# espeak-ng): the Linux build in the same tree makes them, and this build takes the data set from
# there.
set(MORAVEL_NATIVE_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "The Linux build of this tree, which made the HRTF data set")
set(MORAVEL_NATIVE_HRTF ${MORAVEL_NATIVE_BUILD}/hrtf/moravel_ircam_1050.mhr)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/hrtf/moravel_ircam_1050.mhr
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/hrtf
  COMMAND ${CMAKE_COMMAND} -E copy ${MORAVEL_NATIVE_HRTF} ${CMAKE_BINARY_DIR}/hrtf/
  DEPENDS ${MORAVEL_NATIVE_HRTF}
  COMMENT "Taking the HRTF data set from the Linux build")
add_custom_target(hrtf_data ALL DEPENDS ${CMAKE_BINARY_DIR}/hrtf/moravel_ircam_1050.mhr)

# The development build's programs and tests load OpenAL Soft from beside themselves.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/soft_oal.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${MORAVEL_WINDOWS_DEPS}/bin/soft_oal.dll ${CMAKE_BINARY_DIR}/
  DEPENDS ${MORAVEL_WINDOWS_DEPS}/bin/soft_oal.dll)
add_custom_target(openal_library ALL DEPENDS ${CMAKE_BINARY_DIR}/soft_oal.dll)

# Tests run under Wine. The wrapper holds the folder of the libraries' DLLs and the environment
# the Linux tests get; ctest runs with a warm Wine (scripts/test_windows.sh).
if(CMAKE_CROSSCOMPILING)
  # Wine's drive Z: is the Unix root.
  string(REPLACE "/" "\\" MORAVEL_WINDOWS_DLL_DIR "Z:${MORAVEL_WINDOWS_DEPS}/bin")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine_run.sh.in ${CMAKE_BINARY_DIR}/wine_run.sh @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine_run.sh)
endif()

# What the Windows pass leaves out (cmake/windows_skips.cmake, with the reasons): whole test
# files, their harnesses, and single cases by name.
include(${CMAKE_SOURCE_DIR}/cmake/windows_skips.cmake)
set(MORAVEL_TESTS_NOT_ON_THIS_PLATFORM ${MORAVEL_WINDOWS_EXCLUDED_TESTS})
list(TRANSFORM MORAVEL_TESTS_NOT_ON_THIS_PLATFORM PREPEND ${CMAKE_SOURCE_DIR}/tests/)
set(MORAVEL_TEST_SUPPORT_NOT_ON_THIS_PLATFORM ${MORAVEL_WINDOWS_EXCLUDED_SUPPORT})
list(TRANSFORM MORAVEL_TEST_SUPPORT_NOT_ON_THIS_PLATFORM PREPEND ${CMAKE_SOURCE_DIR}/tests/)
list(JOIN MORAVEL_WINDOWS_SKIPPED_CASES ":" skipped)
set(MORAVEL_WINDOWS_TEST_FILTER "--gtest_filter=-${skipped}")

# The folder a player gets (scripts/build_windows.sh): the libraries' DLLs beside the programs
# (OpenAL Soft's router, OpenAL32.dll, stays out: the game loads soft_oal.dll by its path), the
# players' README and the folder where NVDA's controller client goes.
file(GLOB MORAVEL_WINDOWS_DLLS ${MORAVEL_WINDOWS_DEPS}/bin/*.dll)
list(FILTER MORAVEL_WINDOWS_DLLS EXCLUDE REGEX "/OpenAL32\\.dll$")
install(FILES ${MORAVEL_WINDOWS_DLLS} DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/windows/nvda DESTINATION .)
# Where a copy of Zhengdu's API library may go, as its README tells.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/windows/zdsr DESTINATION .)

# The licences of all that: each library's from the source tarball it was built from (kept beside
# the libraries in scripts/windows_deps.sh's cache), its Debian package and checksum, and ours
# (scripts/windows_licenses.sh; tests/scripts/windows_licenses_test.sh checks the folder).
get_filename_component(MORAVEL_WINDOWS_SOURCES ${MORAVEL_WINDOWS_DEPS}/../sources ABSOLUTE)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/licenses/README.txt
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows_licenses.sh ${MORAVEL_WINDOWS_SOURCES}
          ${CMAKE_BINARY_DIR}/licenses ${MORAVEL_WINDOWS_DLLS}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/windows_licenses.sh
          ${CMAKE_SOURCE_DIR}/scripts/windows_sources.sh
          ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_SOURCE_DIR}/gamedata/CREDITS
  COMMENT "Gathering the licences of the Windows folder")
add_custom_target(windows_licenses ALL DEPENDS ${CMAKE_BINARY_DIR}/licenses/README.txt)
install(DIRECTORY ${CMAKE_BINARY_DIR}/licenses DESTINATION .)
