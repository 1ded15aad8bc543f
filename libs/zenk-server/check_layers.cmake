# The folder order of the server's sources (layers.txt): a folder of src/
# includes only folders listed before it. Run as
#
#   cmake -DTABLE=libs/zenk-server/layers.txt -DSOURCES=libs/zenk-server/src -P libs/zenk-server/check_layers.cmake
#
# (the test zenk-server.layers does; zenk-server.layers-check plants the
# faults it must find, check_layers_test.cmake). It reads every include line
# of src/ and fails, naming the file, the line and the two folders, on an
# include of a later folder that layers.txt does not list as an allowed
# backward include; on a listed one that is no longer there or no longer
# backward (so the list only shrinks); and on a folder of src/ that the order
# does not name, or a name in the order that is not a folder. Includes that
# would hide a folder from the check fail as well: one of src/'s folders in
# angle brackets (src/ is an include directory, so it compiles), a path that
# climbs with "..", and a file directly in src/, which belongs to no folder.
# With -DLIST=ON it prints every backward include in the table's form instead.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED TABLE OR NOT DEFINED SOURCES)
  message(FATAL_ERROR "check_layers: pass -DTABLE=<layers.txt> -DSOURCES=<src dir>")
endif()
get_filename_component(SOURCES "${SOURCES}" ABSOLUTE)

file(STRINGS "${TABLE}" table_lines)
set(order "")
set(allowed "")
foreach(line IN LISTS table_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  elseif(line MATCHES "^allow[ \t]+([^ \t]+)[ \t]+([^ \t]+)$")
    list(APPEND allowed "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[a-z_0-9]+$")
    if(line IN_LIST order)
      message(FATAL_ERROR "${TABLE}: folder ${line} is listed twice")
    endif()
    list(APPEND order "${line}")
  else()
    message(FATAL_ERROR "${TABLE}: cannot read the line `${line}`")
  endif()
endforeach()

set(errors "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCES}" "${SOURCES}/*")
set(present "")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${SOURCES}/${folder}")
    list(APPEND present "${folder}")
    if(NOT folder IN_LIST order)
      string(APPEND errors "folder ${folder}/ has no place in the order of ${TABLE}\n")
    endif()
  endif()
endforeach()
foreach(folder IN LISTS order)
  if(NOT folder IN_LIST present)
    string(APPEND errors "${TABLE} orders ${folder}, which is no folder of ${SOURCES}\n")
  endif()
endforeach()

set(used "")
set(listing "")
file(GLOB_RECURSE sources RELATIVE "${SOURCES}" "${SOURCES}/*")
list(SORT sources)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "^([^/]+)/")
    string(APPEND errors "${SOURCES}/${source}: a file directly in src/ has no place in the order of ${TABLE}: "
                         "move it into the folder of its concept\n")
    continue()
  endif()
  set(from "${CMAKE_MATCH_1}")
  list(FIND order "${from}" from_rank)
  if(from_rank LESS 0)
    continue()
  endif()
  # Line by line, so that a message names the line the include is on (an
  # include line's text may also stand in a comment above it). UTF-8, or
  # every non-ASCII character would start a line of its own.
  file(STRINGS "${SOURCES}/${source}" lines ENCODING UTF-8)
  set(number 0)
  set(seen "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)")
      continue()
    endif()
    set(bracket "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    set(at "${SOURCES}/${source}:${number}")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      string(APPEND errors "${at}: ${from}/ includes ${header} by a path that climbs out of its folder: "
                           "name the header from src/, as \"<folder>/<file>\"\n")
      continue()
    endif()
    if(NOT header MATCHES "^([a-z_0-9]+)/")
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    list(FIND order "${to}" to_rank)
    if(to_rank LESS 0)
      continue()
    endif()
    if(bracket STREQUAL "<")
      string(APPEND errors "${at}: ${from}/ includes <${header}> in angle brackets: the server's own headers are "
                           "included in quotes, \"${header}\"\n")
      continue()
    endif()
    if(to_rank LESS_EQUAL from_rank OR header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${header}")
    if(LIST)
      string(APPEND listing "allow ${source} ${header}\n")
      continue()
    endif()
    if("${source}|${header}" IN_LIST allowed)
      list(APPEND used "${source}|${header}")
      continue()
    endif()
    string(APPEND errors "${at}: ${from}/ includes ${header}, but ${to}/ comes after ${from}/ in ${TABLE}\n")
  endforeach()
endforeach()

if(LIST)
  message("${listing}")
  return()
endif()

foreach(entry IN LISTS allowed)
  if(NOT entry IN_LIST used)
    string(REPLACE "|" " " entry "${entry}")
    string(APPEND errors "${TABLE}: `allow ${entry}` is no backward include any more: remove the line\n")
  endif()
endforeach()

if(NOT errors STREQUAL "")
  message(NOTICE "${errors}")
  message(FATAL_ERROR "the server's folder order is broken (above)")
endif()
list(LENGTH allowed debts)
list(LENGTH order count)
message(STATUS "server folder order holds: ${count} folders, ${debts} backward includes still allowed")
