# SPDX-License-Identifier: GPL-3.0-or-later
# One library per source folder. A folder's headers are reachable as
# "folder/Name.h" only by the folder itself and by targets that link its
# library: each library publishes an include root of its own that holds just a
# link to its folder. So an include that runs against the layering (the meter
# including a writer, say) fails to compile instead of building by accident.

# tollisk_publish_folder(target folder [source-root])
# Makes "<folder>/X.h" includable by target (PUBLIC, or INTERFACE for a
# header-only library) and by what links it. The folder is taken below
# source-root, src/ unless given.
function(tollisk_publish_folder target folder)
  set(base "${PROJECT_SOURCE_DIR}/src")
  if(ARGC GREATER 2)
    set(base "${ARGV2}")
  endif()
  string(REPLACE "/" "_" tag "${folder}")
  set(root "${PROJECT_BINARY_DIR}/include/${tag}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${root}/${folder}")
    file(CREATE_LINK "${base}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# tollisk_library(name FOLDER folder SOURCES ... [PUBLIC libs...] [PRIVATE libs...])
# A static library over the sources of one folder (listed, never globbed).
function(tollisk_library name)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  tollisk_publish_folder(${name} ${L_FOLDER})
  if(L_PUBLIC)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC})
  endif()
  if(L_PRIVATE)
    target_link_libraries(${name} PRIVATE ${L_PRIVATE})
  endif()
endfunction()
