# Build-wide settings and the helpers every folder uses to declare its targets.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# ccache, when present, makes rebuilds of a clean clone cheap. Its settings travel with every
# compile (an environment variable set here would reach only the configure step): precompiled
# headers are only cacheable with this sloppiness, and paths relative to the source root let two
# clones of the repository share one cache.
find_program(TELVO_CCACHE ccache)
find_program(TELVO_ENV env)
if(TELVO_CCACHE AND TELVO_ENV AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(telvo_ccache_launcher "${TELVO_ENV}"
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1" "${TELVO_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${telvo_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${telvo_ccache_launcher})
endif()

# LLVM's linker links the large test executables with their debug information in a third of the
# processor time of the default one; scripts/setup installs it, and without it the default stays.
find_program(TELVO_LLD ld.lld)
if(TELVO_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_link_options(-fuse-ld=lld)
endif()

# Clang writes the build time into a precompiled header, so every rebuilt header would change the
# hash ccache keeps for all files that include it; without the stamp, a clean clone that shares
# the cache finds its objects again.
if(TELVO_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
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

# Shared libraries (the probe library, the core plug-ins) refuse undefined symbols at link time,
# so a missing one fails the build, not the load. Clang's sanitizers put their runtime in the
# executable only, which leaves a sanitized shared library's runtime calls undefined until it is
# loaded; those builds skip the check.
set(TELVO_SHARED_LIBRARY_LINK_CHECK "LINKER:--no-undefined")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (TELVO_SANITIZE OR TELVO_TSAN))
  set(TELVO_SHARED_LIBRARY_LINK_CHECK "")
endif()

# Designated initializers that leave members to their defaults are intended, not a mistake.
set(TELVO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# The presets turn warnings into errors so that a new one stops the build instead of scrolling by
# among the others; a hand-made configuration keeps them warnings (another compiler version may
# warn about things this one does not). Only code compiled with TELVO_WARNINGS is affected, and
# telvo_exempt_generated_sources takes the generated and vendored files back out.
option(TELVO_WERROR "Treat compiler warnings in the project's own code as errors" OFF)
if(TELVO_WERROR)
  list(APPEND TELVO_WARNINGS -Werror)
endif()

# The Qt headers nearly every file of a Qt-side library includes, compiled once per target.
set(TELVO_QT_CORE_PCH <QString> <QByteArray> <QList> <QMap> <QHash> <QVariant> <QStringList>)

# telvo_add_library(name SOURCES... [LINKS targets...] [NO_QT_PCH]):
# one static library per subsystem folder, from the .cpp files listed or found in the folder.
# NO_QT_PCH is for the C-style core libraries, most of whose files include no Qt header: there the
# precompiled Qt header (about 150 MB, loaded by every file, and hashed by ccache for every file)
# costs more than it saves; measured on the program and foundation libraries, a clean build without
# it takes a sixth less processor time, and ccache's misses half as long.
#
# TELVO_LIBRARY_UNITY compiles each library in batches of eight files (a unity build). The
# sanitizer presets turn it on: there a Qt-side file takes over ten seconds, most of it in the same
# headers, and those trees are built from scratch and seldom edited. The default preset keeps one
# file per compile, so that a file that does not include what it uses still fails to build.
option(TELVO_LIBRARY_UNITY "Compile the libraries as unity builds" OFF)
function(telvo_add_library name)
  cmake_parse_arguments(ARG "NO_QT_PCH" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${TELVO_SOURCE_ROOT}")
  target_compile_options(${name} PRIVATE ${TELVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(TELVO_LIBRARY_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes an included .cpp for a header and warns about types in anonymous namespaces.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(NOT ARG_NO_QT_PCH)
    target_precompile_headers(${name} PRIVATE ${TELVO_QT_CORE_PCH})
  endif()
endfunction()

# Collects the build-system targets of a directory and of all folders below it.
function(telvo_collect_targets out_var dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    telvo_collect_targets(sub_targets "${subdir}")
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# With TELVO_WERROR, the files the build generates (moc and rcc output, files written by custom
# commands) and any vendored file under a third_party folder keep their warnings as warnings: they
# are not ours to fix, and a new Qt release must not break the build. Called once every target of
# the tree is declared.
function(telvo_exempt_generated_sources)
  if(NOT TELVO_WERROR)
    return()
  endif()
  telvo_collect_targets(targets "${CMAKE_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(exempt "")
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen_dir)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set(autogen_dir "${binary_dir}/${target}_autogen")
      endif()
      list(APPEND exempt "${autogen_dir}/mocs_compilation.cpp")
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
      get_source_file_property(generated "${source}" TARGET_DIRECTORY ${target} GENERATED)
      if(generated OR source MATCHES "/third_party/")
        list(APPEND exempt "${source}")
      endif()
    endforeach()
    if(exempt)
      set_property(SOURCE ${exempt} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Wno-error)
    endif()
  endforeach()
endfunction()
