# SPDX-License-Identifier: GPL-3.0-or-later
# The encoder module, built only when libmp3lame and its header are present;
# without them the program still builds and MP3 recording reports that the
# module cannot be loaded.
if(TOLLISK_WITH_ENCODER)
  find_library(TOLLISK_MP3LAME_LIBRARY mp3lame)
  find_path(TOLLISK_MP3LAME_INCLUDE lame/lame.h)
  if(TOLLISK_MP3LAME_LIBRARY AND TOLLISK_MP3LAME_INCLUDE)
    # The file name is stated once, in MpgeApi.h.
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/MpgeApi.h _tollisk_module_line
         REGEX "^#define TOLLISK_ENCODER_MODULE_FILE \"[^\"]+\"")
    string(REGEX REPLACE ".*\"([^\"]+)\\.so\".*" "\\1" _tollisk_module_name "${_tollisk_module_line}")

    add_library(tollisk_encoder MODULE ${CMAKE_CURRENT_SOURCE_DIR}/MpgeModule.cpp)
    target_include_directories(tollisk_encoder PRIVATE ${TOLLISK_MP3LAME_INCLUDE})
    target_link_libraries(tollisk_encoder PRIVATE tollisk_encoder_api)
    target_link_libraries(tollisk_encoder PRIVATE ${TOLLISK_MP3LAME_LIBRARY})
    target_link_options(tollisk_encoder PRIVATE -Wl,--no-undefined)
    set_target_properties(tollisk_encoder PROPERTIES
      PREFIX "" OUTPUT_NAME "${_tollisk_module_name}" SUFFIX ".so"
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    install(TARGETS tollisk_encoder LIBRARY DESTINATION ${TOLLISK_MODULE_SUBDIR})
  else()
    message(STATUS "libmp3lame not found: the MP3 encoder module is not built")
  endif()
endif()
