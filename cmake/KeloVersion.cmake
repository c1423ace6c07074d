# The one version of the project (project() in the top CMakeLists.txt) as the Windows binaries
# carry it: a VERSIONINFO resource per shipped binary.

# What ProductVersion says: the project's version, or that with a mark of the build's origin
# (scripts/package adds "-dirty" for a tree with uncommitted changes).
set(KELO_VERSION_LABEL "${PROJECT_VERSION}" CACHE STRING "Product version text of the binaries")

# kelo_version_resource(<target> <description>): adds the version resource to a Windows target.
# Called once all targets are defined, so that the file name reflects their final properties.
function(kelo_version_resource target description)
  get_target_property(_type ${target} TYPE)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  get_target_property(_prefix ${target} PREFIX)
  if(_type STREQUAL "EXECUTABLE")
    set(KELO_RC_FILETYPE VFT_APP)
    set(_suffix ${CMAKE_EXECUTABLE_SUFFIX})
    set(_prefix "")
  else()
    set(KELO_RC_FILETYPE VFT_DLL)
    set(_suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
    if(NOT DEFINED _prefix OR _prefix MATCHES "NOTFOUND$")
      set(_prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    endif()
  endif()
  set(KELO_RC_DESCRIPTION "${description}")
  set(KELO_RC_INTERNAL_NAME "${_prefix}${_name}")
  set(KELO_RC_FILE_NAME "${_prefix}${_name}${_suffix}")
  set(_rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
