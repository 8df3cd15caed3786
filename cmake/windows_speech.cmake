# The Windows screen readers' parts that GCC cannot build, and their stand-ins for the tests.
# Included from the top CMakeLists.txt on WIN32 once the layers and the tests exist.
#
# NVDA's controller interface (src/accessibility/nvda_controller.idl) becomes RPC stubs made by
# widl at build time. A call into a stub can end in a structured exception (no NVDA listening),
# which only __try/__except stops; GCC has no such thing, so the client stubs and the guarded
# calls (nvda_rpc_calls_windows.c) are compiled as C by clang for the MinGW target, and their
# objects join the accessibility layer. Both tools come from Debian (mingw-w64-tools, clang-14).
find_program(MORAVEL_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
find_program(MORAVEL_CLANG NAMES clang-14 clang REQUIRED)

set(MORAVEL_NVDA_IDL ${CMAKE_SOURCE_DIR}/src/accessibility/nvda_controller.idl)
set(MORAVEL_RPC_DIR ${CMAKE_BINARY_DIR}/rpc)
set(MORAVEL_RPC_HEADER ${MORAVEL_RPC_DIR}/nvda_controller.h)
add_custom_command(
  OUTPUT ${MORAVEL_RPC_HEADER} ${MORAVEL_RPC_DIR}/nvda_controller_c.c
         ${MORAVEL_RPC_DIR}/nvda_controller_s.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORAVEL_RPC_DIR}
  COMMAND ${MORAVEL_WIDL} -m64 --prefix-client=nvda_client_ --prefix-server=nvda_server_
          -h -H ${MORAVEL_RPC_HEADER} -c -C ${MORAVEL_RPC_DIR}/nvda_controller_c.c
          -s -S ${MORAVEL_RPC_DIR}/nvda_controller_s.c ${MORAVEL_NVDA_IDL}
  DEPENDS ${MORAVEL_NVDA_IDL}
  COMMENT "Making NVDA's controller stubs with widl")

# moravel_clang_object(OUT SOURCE [flags...]): SOURCE compiled as C by clang into OUT.
set(MORAVEL_CLANG_FLAGS --target=x86_64-w64-mingw32 -fms-extensions -DUSE_COMPILER_EXCEPTIONS
    -D_WIN32_WINNT=0x0601 -O2 -g1 -I${MORAVEL_RPC_DIR} -I${CMAKE_SOURCE_DIR}/src/accessibility)
function(moravel_clang_object out source)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${MORAVEL_CLANG} ${MORAVEL_CLANG_FLAGS} ${ARGN} -c ${source} -o ${out}
    DEPENDS ${source} ${MORAVEL_RPC_HEADER}
    COMMENT "Compiling ${source} with clang (structured exceptions)")
endfunction()

set(MORAVEL_OUR_C_WARNINGS -Wall -Wextra)
if(MORAVEL_WERROR)
  list(APPEND MORAVEL_OUR_C_WARNINGS -Werror)
endif()
# widl's own code is not held to our warnings.
moravel_clang_object(${MORAVEL_RPC_DIR}/nvda_controller_c.obj
  ${MORAVEL_RPC_DIR}/nvda_controller_c.c -w)
moravel_clang_object(${MORAVEL_RPC_DIR}/nvda_controller_s.obj
  ${MORAVEL_RPC_DIR}/nvda_controller_s.c -w)
moravel_clang_object(${MORAVEL_RPC_DIR}/nvda_rpc_calls.obj
  ${CMAKE_SOURCE_DIR}/src/accessibility/nvda_rpc_calls_windows.c ${MORAVEL_OUR_C_WARNINGS})
set_source_files_properties(${MORAVEL_RPC_DIR}/nvda_controller_c.obj
  ${MORAVEL_RPC_DIR}/nvda_controller_s.obj ${MORAVEL_RPC_DIR}/nvda_rpc_calls.obj
  PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(moravel_accessibility PRIVATE
  ${MORAVEL_RPC_DIR}/nvda_controller_c.obj ${MORAVEL_RPC_DIR}/nvda_rpc_calls.obj)
# sapi: SAPI's class and interface ids, a library of constants that imports nothing.
target_link_libraries(moravel_accessibility PUBLIC rpcrt4 sapi)

# The time it takes to fall through the whole order with no reader running: the reporter's search
# pays it on the frame thread every five seconds while nothing speaks (the benchmarks are not
# built for Windows). Run it under Wine: build-windows/wine_run.sh build-windows/speech_fallthrough.exe
add_executable(speech_fallthrough ${CMAKE_SOURCE_DIR}/tools/windows/speech_fallthrough.cpp)
target_link_libraries(speech_fallthrough PRIVATE moravel)

# --- Stand-ins for the readers, for the tests ---
if(TARGET accessibility_readers_windows_test)
  # NVDA: a server of ours from the same interface file, listening where NVDA listens.
  add_executable(nvda_standin_server
    ${CMAKE_SOURCE_DIR}/tests/accessibility/nvda_standin_server.cpp
    ${MORAVEL_RPC_DIR}/nvda_controller_s.obj)
  target_include_directories(nvda_standin_server PRIVATE ${MORAVEL_RPC_DIR})
  target_link_libraries(nvda_standin_server PRIVATE rpcrt4 shell32)
  # Zhengdu's API library and JAWS's automation object, recording what they are asked.
  add_library(zdsr_standin MODULE ${CMAKE_SOURCE_DIR}/tests/accessibility/zdsr_standin.cpp)
  add_library(jaws_standin MODULE ${CMAKE_SOURCE_DIR}/tests/accessibility/jaws_standin.cpp)
  target_link_libraries(jaws_standin PRIVATE ole32 oleaut32 uuid)
  set_target_properties(zdsr_standin jaws_standin PROPERTIES PREFIX "")

  add_dependencies(accessibility_readers_windows_test nvda_standin_server zdsr_standin jaws_standin)
  target_compile_definitions(accessibility_readers_windows_test PRIVATE
    NVDA_STANDIN_SERVER="$<TARGET_FILE:nvda_standin_server>"
    ZDSR_STANDIN="$<TARGET_FILE:zdsr_standin>"
    JAWS_STANDIN="$<TARGET_FILE:jaws_standin>")
  # The readers are found where the system keeps them (NVDA's endpoint, JAWS's window, the
  # screen-reader flag), one of each per Wine prefix: no other test may run meanwhile, or a test
  # that expects no reader would find the stand-in.
  set_tests_properties(accessibility_readers_windows_test PROPERTIES RUN_SERIAL TRUE)
endif()
