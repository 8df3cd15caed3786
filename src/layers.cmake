# The layers of src/, lowest first: one static library per folder, moravel_<folder>. A layer
# names the layers it stands on (DEPS) and the outside libraries it reads (LIBS); it sees the
# headers of those layers and of theirs, never one above or beside it.
# This file is the one list: the build (cmake/moravel_layer.cmake) makes the libraries from it,
# and scripts/check_layers.cmake fails on any include that points outside it.
# docs/architecture.md says what each layer holds. A source named *_windows.cpp, *_posix.cpp or
# *_macos.* joins its layer on those systems only (cmake/moravel_layer.cmake, docs/platforms.md).
moravel_layer(util LIBS PkgConfig::SDL2 PkgConfig::PLIST nlohmann_json::nlohmann_json
              Threads::Threads ${CMAKE_DL_LIBS})
moravel_layer(core DEPS util)
moravel_layer(save DEPS util)
moravel_layer(accessibility DEPS util)
moravel_layer(assets DEPS core save)
# OpenAL Soft is loaded at run time from an explicit path, so only its headers are used.
moravel_layer(audio DEPS assets LIBS PkgConfig::FFMPEG)
moravel_layer(input DEPS core)
moravel_layer(entities DEPS audio core)
moravel_layer(world DEPS entities assets save)
moravel_layer(game DEPS world input)
moravel_layer(shell DEPS game accessibility)
moravel_layer(play DEPS shell)
moravel_layer(lint DEPS game)
moravel_layer(sim DEPS play lint)
# SOFA measurements read with libmysofa, for the programs that build HRTF data sets (make_hrtf,
# moravel-hrtf); not part of the game, and built only where the including project found libmysofa
# (the Linux build: neither Windows nor the fuzz and thread-sanitizer projects look for it). The
# layer check (a script) reads it always.
if(CMAKE_SCRIPT_MODE_FILE OR TARGET PkgConfig::MYSOFA)
  moravel_layer(sofa DEPS audio LIBS PkgConfig::MYSOFA)
endif()
