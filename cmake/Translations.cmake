# SPDX-License-Identifier: GPL-3.0-or-later
# The user's language. The build extracts every text the user reads into the
# catalogue <build>/translations/tollisk.ts (lupdate over the sources, the
# dialog tables and the menu and string tables), and compiles each
# translation in translations/ into <build>/share/tollisk/translations, where
# the program looks for it beside its own folder, as in an installed tree.
find_program(TOLLISK_LUPDATE lupdate HINTS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/bin)
find_program(TOLLISK_LRELEASE lrelease HINTS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/bin)
if(NOT TOLLISK_LUPDATE OR NOT TOLLISK_LRELEASE)
  message(FATAL_ERROR "lupdate and lrelease not found (scripts/install-deps installs qt6-l10n-tools)")
endif()

set(TOLLISK_TRANSLATIONS_DIR "${CMAKE_BINARY_DIR}/${TOLLISK_TRANSLATIONS_SUBDIR}")
set(TOLLISK_CATALOGUE "${CMAKE_BINARY_DIR}/translations/tollisk.ts")

# The menu and string tables are text files; lupdate reads their texts from a
# generated C++ file of QT_TRANSLATE_NOOP lines, in the contexts that
# Resources.cpp translates them in.
set(_tollisk_table_texts "${CMAKE_BINARY_DIR}/translations/TableTexts.cpp")
set(_lines "// Generated from the tables in res/ for lupdate; not compiled.\n")
foreach(table menus strings)
  if(table STREQUAL "menus")
    set(context "Menu")
  else()
    set(context "String")
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/res/${table}.txt entries REGEX "^[0-9]+\t")
  foreach(entry ${entries})
    string(REGEX REPLACE "^[0-9]+\t" "" text "${entry}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(APPEND _lines "QT_TRANSLATE_NOOP(\"${context}\", \"${text}\");\n")
  endforeach()
endforeach()
# The dialog tables' texts, captions and list items, which CreateDialogControls
# translates in the context "Dialog": every literal of a table, adjacent ones
# joined (no table text holds a quotation mark), except empty ones, lists of numbers and those built with a macro
# (the version line, the addresses), which stay as they are.
file(GLOB _tollisk_dialog_tables CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/*Dialog.h
  ${PROJECT_SOURCE_DIR}/res/*Pages.h)
foreach(table ${_tollisk_dialog_tables})
  file(STRINGS ${table} table_lines)
  set(code "")
  foreach(line IN LISTS table_lines)
    if(NOT line MATCHES "^[ \t]*(#|//)")
      string(APPEND code "${line} ")
    endif()
  endforeach()
  string(REGEX REPLACE "\"[ \t]+\"" "" code "${code}")
  string(REGEX MATCHALL "\"[^\"]*\"[ \t]*[A-Za-z_]*" literals "${code}")
  foreach(literal IN LISTS literals)
    if(literal MATCHES "[A-Za-z_]$" OR literal MATCHES "^\"[0-9|]*\"")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+$" "" literal "${literal}")
    string(APPEND _lines "QT_TRANSLATE_NOOP(\"Dialog\", ${literal});\n")
  endforeach()
endforeach()
file(CONFIGURE OUTPUT "${_tollisk_table_texts}" CONTENT "${_lines}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/res/menus.txt ${PROJECT_SOURCE_DIR}/res/strings.txt ${_tollisk_dialog_tables})

file(GLOB_RECURSE _tollisk_tr_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
list(FILTER _tollisk_tr_sources EXCLUDE REGEX "/src/encoder/")
# Tr(context, text) is the program's own form of QCoreApplication::translate.
set(TOLLISK_LUPDATE_OPTIONS -silent -locations none -tr-function-alias translate+=Tr)
add_custom_command(OUTPUT "${TOLLISK_CATALOGUE}"
  COMMAND ${TOLLISK_LUPDATE} ${TOLLISK_LUPDATE_OPTIONS} ${_tollisk_tr_sources} "${_tollisk_table_texts}"
    -ts "${TOLLISK_CATALOGUE}"
  DEPENDS ${_tollisk_tr_sources} "${_tollisk_table_texts}"
  COMMENT "Translation catalogue translations/tollisk.ts"
  VERBATIM)

file(GLOB TOLLISK_TRANSLATION_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/tollisk_*.ts)
set(_tollisk_qm_files)
foreach(ts ${TOLLISK_TRANSLATION_FILES})
  get_filename_component(name "${ts}" NAME_WE)
  set(qm "${TOLLISK_TRANSLATIONS_DIR}/${name}.qm")
  add_custom_command(OUTPUT "${qm}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TOLLISK_TRANSLATIONS_DIR}"
    COMMAND ${TOLLISK_LRELEASE} -silent "${ts}" -qm "${qm}"
    DEPENDS "${ts}"
    COMMENT "Translation ${name}.qm"
    VERBATIM)
  list(APPEND _tollisk_qm_files "${qm}")
endforeach()
add_custom_target(tollisk_translations ALL DEPENDS "${TOLLISK_CATALOGUE}" ${_tollisk_qm_files})
add_dependencies(tollisk tollisk_translations)
install(FILES ${_tollisk_qm_files} DESTINATION ${TOLLISK_TRANSLATIONS_SUBDIR})
