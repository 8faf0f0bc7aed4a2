# Build settings: every built-in password, key, suffix, address, title and fixed word is a cache
# variable, written into one generated header (kalbrin/build_settings.h) as a UTF-8 text constant.
# Each area of the program declares its own settings in cmake/settings/<area>.cmake with
# kalbrin_setting(NAME "value" "what it is").

set_property(GLOBAL PROPERTY KALBRIN_SETTINGS_BODY "")

function(kalbrin_setting name value doc)
  set(${name} "${value}" CACHE STRING "${doc}")
  set(v "${${name}}")
  string(REPLACE "\\" "\\\\" v "${v}")
  string(REPLACE "\"" "\\\"" v "${v}")
  string(REPLACE "\r" "\\r" v "${v}")
  string(REPLACE "\n" "\\n" v "${v}")
  set_property(GLOBAL APPEND_STRING PROPERTY KALBRIN_SETTINGS_BODY
    "// ${doc}\ninline constexpr char ${name}[] = \"${v}\";\n")
endfunction()

file(GLOB _kalbrin_setting_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/settings/*.cmake")
list(SORT _kalbrin_setting_files)
foreach(f IN LISTS _kalbrin_setting_files)
  include("${f}")
endforeach()

get_property(KALBRIN_SETTINGS_BODY GLOBAL PROPERTY KALBRIN_SETTINGS_BODY)
set(KALBRIN_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(KALBRIN_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(KALBRIN_VERSION_PATCH ${PROJECT_VERSION_PATCH})
set(KALBRIN_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in"
  "${CMAKE_BINARY_DIR}/generated/kalbrin/build_settings.h" @ONLY)

add_library(kalbrin_build_settings INTERFACE)
target_include_directories(kalbrin_build_settings INTERFACE "${CMAKE_BINARY_DIR}/generated")
