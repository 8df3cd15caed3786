# The translations. The program's catalogues (po/LANG.po) are compiled with msgfmt --check into
# build/locale/LANG/LC_MESSAGES/moravel.mo, where the programs look beside the HRTF data; the game
# data's own (gamedata/po/LANG.po: level titles and hub-list names) into
# gamedata/locale/LANG/LC_MESSAGES/moravel-levels.mo, by the content build. `cmake --build build
# --target pot` extracts both templates again from the sources and the game data.
find_program(MORAVEL_MSGFMT msgfmt)
find_program(MORAVEL_XGETTEXT xgettext)
if(NOT MORAVEL_MSGFMT)
  message(FATAL_ERROR "msgfmt is not installed (Debian package gettext): scripts/setup.sh installs it")
endif()

file(GLOB MORAVEL_PO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
set(MORAVEL_CATALOGUES)
set(MORAVEL_LANGUAGES)
foreach(po IN LISTS MORAVEL_PO_FILES)
  get_filename_component(language ${po} NAME_WE)
  set(mo ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES/moravel.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES
    COMMAND ${MORAVEL_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${language} catalogue"
    VERBATIM)
  list(APPEND MORAVEL_CATALOGUES ${mo})
  list(APPEND MORAVEL_LANGUAGES ${language})
endforeach()
add_custom_target(catalogues ALL DEPENDS ${MORAVEL_CATALOGUES})

# The game data's catalogues: made where the campaign's content is made (a cross build and the
# second builds of a tree take them from gamedata/).
file(GLOB MORAVEL_LEVEL_PO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/gamedata/po/*.po)
set(MORAVEL_LEVEL_CATALOGUES)
if(NOT CMAKE_CROSSCOMPILING AND MORAVEL_CONTENT)
  foreach(po IN LISTS MORAVEL_LEVEL_PO_FILES)
    get_filename_component(language ${po} NAME_WE)
    set(folder ${CMAKE_SOURCE_DIR}/gamedata/locale/${language}/LC_MESSAGES)
    add_custom_command(
      OUTPUT ${folder}/moravel-levels.mo
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${MORAVEL_MSGFMT} --check -o ${folder}/moravel-levels.mo ${po}
      DEPENDS ${po}
      COMMENT "Compiling the game data's ${language} catalogue"
      VERBATIM)
    list(APPEND MORAVEL_LEVEL_CATALOGUES ${folder}/moravel-levels.mo)
  endforeach()
endif()
add_custom_target(level_catalogues ALL DEPENDS ${MORAVEL_LEVEL_CATALOGUES})

# The templates, made on request and kept in the tree for translators.
if(MORAVEL_XGETTEXT AND NOT CMAKE_CROSSCOMPILING)
  add_custom_target(pot
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/extract_texts.sh ${CMAKE_SOURCE_DIR}
    COMMENT "Extracting the texts to translate into po/moravel.pot and gamedata/po/moravel-levels.pot"
    VERBATIM)
endif()

# The tests' made-up language, compiled here because a test run under Wine cannot call msgfmt.
set(MORAVEL_TEST_CATALOGUES)
foreach(pair "xx.po;program;moravel" "xx-levels.po;levels;moravel-levels")
  list(GET pair 0 po)
  list(GET pair 1 folder)
  list(GET pair 2 domain)
  set(mo ${CMAKE_BINARY_DIR}/test_locale/${folder}/xx/LC_MESSAGES/${domain}.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/test_locale/${folder}/xx/LC_MESSAGES
    COMMAND ${MORAVEL_MSGFMT} --check -o ${mo} ${CMAKE_SOURCE_DIR}/tests/fixtures/po/${po}
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/po/${po}
    VERBATIM)
  list(APPEND MORAVEL_TEST_CATALOGUES ${mo})
endforeach()
add_custom_target(test_catalogues ALL DEPENDS ${MORAVEL_TEST_CATALOGUES})

# Every catalogue translates every text the sources have, with its placeholders and plural forms.
if(NOT CMAKE_CROSSCOMPILING AND NOT MORAVEL_SANITIZE)
  find_program(MORAVEL_PYTHON3_FOR_PO NAMES python3)
  add_test(NAME po_catalogues
    COMMAND ${MORAVEL_PYTHON3_FOR_PO} ${CMAKE_SOURCE_DIR}/tests/po/check_catalogues.py
            ${CMAKE_SOURCE_DIR})
endif()
