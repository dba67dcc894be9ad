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

# tollisk_library(name FOLDER folder [NO_GUI] SOURCES ... [PUBLIC libs...] [PRIVATE libs...])
# A static library over the sources of one folder (listed, never globbed).
# NO_GUI: the library runs without a window system; neither it nor anything it
# links, directly or through other libraries, may link Qt Gui or Widgets
# (checked by tollisk_check_no_gui once every target is known).
function(tollisk_library name)
  cmake_parse_arguments(L "NO_GUI" "FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  if(L_NO_GUI)
    set_property(GLOBAL APPEND PROPERTY TOLLISK_NO_GUI_TARGETS ${name})
  endif()
  tollisk_publish_folder(${name} ${L_FOLDER})
  if(L_PUBLIC)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC})
  endif()
  if(L_PRIVATE)
    target_link_libraries(${name} PRIVATE ${L_PRIVATE})
  endif()
endfunction()

# The targets `target` links, directly and through the targets it links, into
# the variable named by `out` (aliases resolved, the target itself excluded).
function(tollisk_link_closure target out)
  set(seen "")
  set(pending "${target}")
  while(pending)
    list(POP_FRONT pending item)
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(imported "${item}" IMPORTED)
    get_target_property(type "${item}" TYPE)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links "${item}" LINK_LIBRARIES)
    endif()
    get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      # A private link of a static library shows in its interface as LINK_ONLY.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link AND NOT link MATCHES "NOTFOUND$" AND NOT link MATCHES "^\\$<" AND NOT link MATCHES "^::@")
        list(APPEND pending "${link}")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen "${target}")
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a NO_GUI library reaches Qt Gui or Widgets.
function(tollisk_check_no_gui)
  get_property(targets GLOBAL PROPERTY TOLLISK_NO_GUI_TARGETS)
  foreach(target IN LISTS targets)
    tollisk_link_closure(${target} closure)
    foreach(forbidden Qt6::Gui Qt6::Widgets)
      if(forbidden IN_LIST closure)
        message(FATAL_ERROR "${target} must run without a window system but links ${forbidden} "
                            "(it links: ${closure})")
      endif()
    endforeach()
  endforeach()
endfunction()
