# cmake -DSOURCE_DIR=<tree> -DBINARY_DIR=<build> -P check_layout.cmake
#
# Reads the build's compile_commands.json, prints which module is compiled
# seeing which other module's folder, and fails when
#  - one source file of the tree is compiled more than once (a file taken into
#    a second target by its path instead of through the library that owns it);
#  - a module is compiled with a folder of the tree on its include path that
#    its layer may not see. Layers, lowest first: Windows-1250 and the port
#    settings; the Firebird data layer and the 1-Wire driver; the key copier;
#    the register. Tests, benchmarks and fuzzers may see everything.

cmake_minimum_required(VERSION 3.25)

set(allowed_cp1250       cp1250)
set(allowed_portsettings portsettings)
set(allowed_firebird     firebird cp1250)
set(allowed_onewire      onewire portsettings cp1250)
set(allowed_keycopier    keycopier onewire portsettings cp1250)
set(allowed_register     register keycopier onewire portsettings firebird cp1250)
set(modules cp1250 portsettings firebird onewire keycopier register)

file(READ "${BINARY_DIR}/compile_commands.json" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")

set(failures "")
set(seen "")
set(edges "")
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON command GET "${json}" ${i} command)
  cmake_path(NORMAL_PATH file)
  # Generated files (moc, resources) live in the build folder.
  string(FIND "${file}" "${BINARY_DIR}/" in_build)
  if(in_build EQUAL 0)
    continue()
  endif()
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")

  if(rel IN_LIST seen)
    string(APPEND failures "  ${rel} is compiled into more than one target\n")
  endif()
  list(APPEND seen "${rel}")

  string(REGEX MATCH "^[^/]+" module "${rel}")
  if(NOT module IN_LIST modules)
    continue()
  endif()
  string(REGEX MATCHALL "(-I|-isystem )[^ ]+" includes "${command}")
  foreach(flag ${includes})
    string(REGEX REPLACE "^(-I|-isystem )" "" dir "${flag}")
    cmake_path(NORMAL_PATH dir)
    string(FIND "${dir}/" "${BINARY_DIR}/" dir_in_build)
    string(FIND "${dir}/" "${SOURCE_DIR}/" dir_in_tree)
    if(NOT dir_in_tree EQUAL 0 OR dir_in_build EQUAL 0)
      continue()
    endif()
    file(RELATIVE_PATH dir_rel "${SOURCE_DIR}" "${dir}")
    string(REGEX MATCH "^[^/]+" dir_module "${dir_rel}")
    if(NOT dir_module STREQUAL module)
      list(APPEND edges "${module} -> ${dir_module}")
    endif()
    if(NOT dir_module IN_LIST allowed_${module})
      string(APPEND failures "  ${rel} sees ${dir_rel}/ (${module} may see: ${allowed_${module}})\n")
    endif()
  endforeach()
endforeach()

# Which module's sources are compiled seeing which other module's folder.
list(REMOVE_DUPLICATES edges)
list(SORT edges)
list(JOIN edges "\n  " shown)
message(STATUS "Include paths between modules:\n  ${shown}")
if(failures)
  message(FATAL_ERROR "Layout broken:\n${failures}")
endif()
message(STATUS "${count} compilations checked")
