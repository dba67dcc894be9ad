# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DLUPDATE=... -DSOURCE_DIR=... -DBINARY_DIR=... -DTS=<translation> -P CheckTranslation.cmake
# Fails when the program has a text that the translation does not translate
# (a new or changed text), naming the texts.
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(FILTER sources EXCLUDE REGEX "/src/encoder/")
set(copy "${BINARY_DIR}/translations/check-copy.ts")
file(COPY_FILE "${TS}" "${copy}")
execute_process(COMMAND ${LUPDATE} -silent -locations none -tr-function-alias translate+=Tr ${sources}
    "${BINARY_DIR}/translations/TableTexts.cpp" -ts "${copy}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${rc}")
endif()
file(READ "${copy}" text)
string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\"" missing "${text}")
if(missing)
  message(FATAL_ERROR "not translated in ${TS}:\n${missing}")
endif()
message(STATUS "every text of the catalogue is translated in ${TS}")
