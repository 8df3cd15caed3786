# What the Windows pass leaves out of the suite, each with its reason: whole test files and single
# cases, applied by cmake/windows.cmake. Every build checks the lists (moravel_add_skip_check): an
# entry that names no file or no test case fails the windows_skipped_cases test, so that a test
# renamed or removed cannot leave behind an entry that quietly skips nothing.
include_guard(GLOBAL)

# Tests that need what only Linux has, relative to tests/.
set(MORAVEL_WINDOWS_EXCLUDED_TESTS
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
  # moravel-hrtf, the player's SOFA converter, for the same reason.
  sofa/player_set_test.cpp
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
  content/campaign_test.cpp
  # The same, in each language with spoken lines, with data trees of symbolic links.
  content/languages_test.cpp)
# The harnesses of the tests above.
set(MORAVEL_WINDOWS_EXCLUDED_SUPPORT
  support/x11_harness.cpp
  support/sound_server.cpp
  support/speech_daemon.cpp)

# Single cases that cannot hold on Windows or under Wine, by their names as --gtest_filter takes
# them (each test executable is run without them). A case named here exists on Linux too: the
# plain build checks the list against its own test programs.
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
  ProgramHoldTest.AKeyPressEndsTheWait
  # A player's own set beside ours: OpenAL Soft 1.24 under Wine lists it but does not play it
  # (the device keeps reporting ours). Not understood yet; the same cases pass on Linux.
  EngineHrtfTest.EachChoiceIsAppliedAtOnceAndHeard
  EngineHrtfTest.AChoiceGivenAtConstructionIsTheOneOpened
  EngineHrtfTest.ASetTheDeviceCannotUseIsRefused
  # The help of the Linux system-wide install, whose paths Windows joins with backslashes.
  GameCommandLine.HelpTellsHowToStartAndWhereTheFilesAre
  # Python, rsvg-convert and the picture's census script through a POSIX shell.
  TiledTypes.FileIsWellFormedXml
  Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/walk
  Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/trip
  # Wine 8 creates no symbolic links.
  SimTest.TheLastLevelOfAChainIsPlayedAgainWhenFollowing
  PathsTest.TemporaryFolderReachedThroughALinkStillCounts)

# The windows_skipped_cases test: the skipped cases against what the given test programs list
# (in the Windows build through Wine, its cross-compiling emulator), the left-out files against the
# tree (scripts/check_skipped_cases.cmake). The plain build also tests the check itself.
function(moravel_add_skip_check)
  set(dir ${CMAKE_BINARY_DIR}/windows_skips)
  list(JOIN MORAVEL_WINDOWS_SKIPPED_CASES "\n" cases)
  file(CONFIGURE OUTPUT ${dir}/cases.txt CONTENT "${cases}\n" @ONLY)
  set(paths ${MORAVEL_WINDOWS_EXCLUDED_TESTS} ${MORAVEL_WINDOWS_EXCLUDED_SUPPORT})
  list(TRANSFORM paths PREPEND ${CMAKE_SOURCE_DIR}/tests/)
  list(JOIN paths "\n" paths)
  file(CONFIGURE OUTPUT ${dir}/paths.txt CONTENT "${paths}\n" @ONLY)
  set(programs ${ARGN})
  list(TRANSFORM programs REPLACE "(.+)" "$<TARGET_FILE:\\1>")
  list(JOIN programs "\n" programs)
  file(GENERATE OUTPUT ${dir}/programs.txt CONTENT "${programs}\n")
  add_test(NAME windows_skipped_cases
    COMMAND ${CMAKE_COMMAND} -DCASES=${dir}/cases.txt -DPATHS=${dir}/paths.txt
            -DPROGRAMS=${dir}/programs.txt "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -P ${CMAKE_SOURCE_DIR}/scripts/check_skipped_cases.cmake)
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME scripts_skipped_cases_check
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/skipped_cases_check_test.sh)
  endif()
endfunction()
