# Build-wide settings and the helpers every folder uses to declare its targets.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# ccache, when present, makes rebuilds of a clean clone cheap.
find_program(TELVO_CCACHE ccache)
if(TELVO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${TELVO_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${TELVO_CCACHE}")
  # Precompiled headers are only cacheable with these.
  set(ENV{CCACHE_SLOPPINESS} "pch_defines,time_macros,include_file_mtime,include_file_ctime")
endif()

option(TELVO_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(TELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a build with the address sanitizer.
option(TELVO_TSAN "Build with the thread sanitizer" OFF)
if(TELVO_TSAN)
  if(TELVO_SANITIZE)
    message(FATAL_ERROR "TELVO_TSAN and TELVO_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Designated initializers that leave members to their defaults are intended, not a mistake.
set(TELVO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# The Qt headers nearly every file of a library includes, compiled once per target.
set(TELVO_QT_CORE_PCH <QString> <QByteArray> <QList> <QMap> <QHash> <QVariant> <QStringList>)

# telvo_add_library(name SOURCES... [LINKS targets...] [QT]):
# one static library per subsystem folder, from the .cpp files listed or found in the folder.
function(telvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${TELVO_SOURCE_ROOT}")
  target_compile_options(${name} PRIVATE ${TELVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_precompile_headers(${name} PRIVATE ${TELVO_QT_CORE_PCH})
endfunction()
