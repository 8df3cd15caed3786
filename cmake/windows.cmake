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

# Tests that need what only Linux has, each with its reason: the one list of what the Windows
# pass leaves out.
set(MORAVEL_TESTS_NOT_ON_THIS_PLATFORM)
foreach(excluded
    # speech-dispatcher, the Linux screen readers' speech server.
    accessibility/speechd_test.cpp
    # Xvfb and xdotool driven from inside the test, through the POSIX child-process harness;
    # the Windows pass plays the game with real keys itself (scripts/windows_play_test.py).
    input/source_x11_test.cpp
    play/program_x11_test.cpp
    # A private PulseAudio server whose sink is unloaded under the engine.
    audio/engine_device_test.cpp
    # Copies of the test started at once through the POSIX child-process harness.
    audio/engine_starts_test.cpp
    # The make_hrtf tool, which reads SOFA files with libmysofa and is built on Linux only.
    audio/hrtf_builder_test.cpp
    # The Debian package.
    packaging/deb_install_test.cpp
    # Tiled's project commands and the guide's examples, run through a POSIX shell with the
    # Linux tools (ffmpeg, python3, the programs of the Linux build).
    sim/tiled_commands_test.cpp
    docs/levels_guide_test.cpp
    # Fatal POSIX signals in forked children; crash_signals_windows_test covers Windows' own.
    util/crash_signals_test.cpp
    # The simulator run through /bin/sh; the Windows pass plays the campaign's walkthroughs with
    # moravel-sim.exe and compares the traces with Linux's (scripts/windows_traces.sh).
    content/campaign_test.cpp)
  list(APPEND MORAVEL_TESTS_NOT_ON_THIS_PLATFORM ${CMAKE_SOURCE_DIR}/tests/${excluded})
endforeach()
# Single cases that cannot hold on Windows or under Wine, by their names (each test executable is
# run without them).
set(MORAVEL_WINDOWS_SKIPPED_CASES
  # Windows' C runtime holds no empty variable: setting one to the empty text removes it.
  Host.EnvironmentTellsUnsetFromEmpty
  # The chain of calls of a C++ failure is recorded with glibc's backtrace, on Linux only; on
  # Windows the report names the failure's type and message.
  Run.AFailureWithAConsoleIsPrintedLoggedAndSaidWithoutThePath
  # Stand-ins for macOS's /usr/bin/defaults are POSIX shell scripts.
  DefaultsCommand.AnswersAsTheCommandPrints
  DefaultsCommand.ReceivesItsArgumentsWithoutAShell
  DefaultsCommand.HangingCommandIsCutOffAtTheLimit
  # The start-up of the whole program as the Linux library plays it: OpenAL Soft 1.19 names its
  # loopback device "Loopback", which the routing-device check warns about (a 2 s wait that the
  # scripted times count on); 1.24 names it "OpenAL Soft".
  ProgramTest.NamedLevelPlaysFromStartUpToShutdown
  ProgramTest.ConnectedControllerIsNamedAndDescribedBeforePlay
  # The help of the Linux system-wide install, whose paths Windows joins with backslashes.
  GameCommandLine.HelpTellsHowToStartAndWhereTheFilesAre
  # Python, rsvg-convert and the picture's census script through a POSIX shell.
  TiledTypes.FileIsWellFormedXml
  Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/walk
  Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/trip
  # Wine 8 creates no symbolic links.
  SimTest.TheLastLevelOfAChainIsPlayedAgainWhenFollowing
  PathsTest.TemporaryFolderReachedThroughALinkStillCounts)
list(JOIN MORAVEL_WINDOWS_SKIPPED_CASES ":" skipped)
set(MORAVEL_WINDOWS_TEST_FILTER "--gtest_filter=-${skipped}")

# The harnesses of the tests above.
set(MORAVEL_TEST_SUPPORT_NOT_ON_THIS_PLATFORM
  ${CMAKE_SOURCE_DIR}/tests/support/x11_harness.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/sound_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/speech_daemon.cpp)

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
          ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
  COMMENT "Gathering the licences of the Windows folder")
add_custom_target(windows_licenses ALL DEPENDS ${CMAKE_BINARY_DIR}/licenses/README.txt)
install(DIRECTORY ${CMAKE_BINARY_DIR}/licenses DESTINATION .)
