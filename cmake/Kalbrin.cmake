# Shared helpers for the project's targets.

set(KALBRIN_WARNINGS -Wall -Wextra -Wpedantic)
if(KALBRIN_WERROR)
  list(APPEND KALBRIN_WARNINGS -Werror)
endif()

# Staged program tree: <build>/stage/Kalbrin (R) / Qel (Q) / A01 (P).
set(KALBRIN_STAGE_ROOT "${CMAKE_BINARY_DIR}/stage/Kalbrin")
set(KALBRIN_STAGE_PROGRAM_DIR "${KALBRIN_STAGE_ROOT}/Qel/A01")
# The program's data files as built; the staged copies are the program's own once it runs.
set(KALBRIN_DATA_FILES_DIR "${CMAKE_BINARY_DIR}/data-files")

function(kalbrin_target_defaults target)
  target_compile_options(${target} PRIVATE ${KALBRIN_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING)
endfunction()

# kalbrin_library(<folder> [PUBLIC deps...] [PRIVATE deps...])
# One static library per src/ folder, holding every .cpp/.h/.qrc in that folder.
function(kalbrin_library folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  set(target kalbrin_${folder})
  # A folder may still be empty of code; a stub keeps the target linkable.
  set(stub "${CMAKE_CURRENT_BINARY_DIR}/kalbrin_${folder}_stub.cpp")
  if(NOT EXISTS "${stub}")
    file(WRITE "${stub}" "// generated\nnamespace kalbrin { int kalbrin_${folder}_stub = 0; }\n")
  endif()
  add_library(${target} STATIC ${sources} "${stub}")
  kalbrin_target_defaults(${target})
  # Each library publishes only its own folder: <build>/include/<folder>/<folder> links to
  # src/<folder>, so "#include "<folder>/x.h"" resolves only for what a target links.
  set(include_root "${CMAKE_BINARY_DIR}/include/${folder}")
  if(NOT EXISTS "${include_root}/${folder}")
    file(MAKE_DIRECTORY "${include_root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${include_root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${include_root}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
