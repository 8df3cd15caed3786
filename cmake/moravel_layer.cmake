# moravel_layer(NAME [DEPS layer...] [LIBS target...]): the static library moravel_NAME from
# src/NAME/*.cpp, linked to the layers it stands on. Sources for some systems only join their
# library there, in the manner of SDL's backends (docs/platforms.md):
#   *_windows.cpp                  Windows;
#   *_posix.cpp                    every other system: Linux, macOS and the unported ones;
#   *_macos.cpp and *_macos.mm     macOS, beside its *_posix.cpp.
# scripts/check_windows.sh compiles the Windows ones here.
# With MORAVEL_LAYERS_ON_DEMAND set, a layer is built only when something links it.
function(moravel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "DEPS;LIBS")
  set(dir ${MORAVEL_SOURCE_ROOT}/src/${name})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(windows|posix|macos)\\.cpp$")
  if(WIN32)
    file(GLOB platform_sources CONFIGURE_DEPENDS ${dir}/*_windows.cpp)
  else()
    file(GLOB platform_sources CONFIGURE_DEPENDS ${dir}/*_posix.cpp)
  endif()
  if(APPLE)
    file(GLOB macos_sources CONFIGURE_DEPENDS ${dir}/*_macos.cpp ${dir}/*_macos.mm)
    set_source_files_properties(${macos_sources} PROPERTIES COMPILE_OPTIONS -fobjc-arc)
    list(APPEND platform_sources ${macos_sources})
  endif()
  set(target moravel_${name})
  if(MORAVEL_LAYERS_ON_DEMAND)
    add_library(${target} STATIC EXCLUDE_FROM_ALL ${sources} ${platform_sources})
  else()
    add_library(${target} STATIC ${sources} ${platform_sources})
  endif()
  target_include_directories(${target} PUBLIC ${MORAVEL_SOURCE_ROOT}/src)
  list(TRANSFORM LAYER_DEPS PREPEND moravel_)
  target_link_libraries(${target} PUBLIC ${LAYER_DEPS} ${LAYER_LIBS})
  # Options of one build for the game's code only (the sanitizer build's optimisation).
  target_compile_options(${target} PRIVATE ${MORAVEL_LAYER_OPTIONS})
  # Dead code shows up as a warning: unused constants (in headers too) and unused macros.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wunused-const-variable=2 -Wunused-macros)
  endif()
endfunction()
