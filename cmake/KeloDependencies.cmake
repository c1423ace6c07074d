# Finds the dependencies: Debian's packages on Linux, the windeps cache on Windows.

# The cache folder that scripts/<name> builds into: $<override>, else kelo-<name> in the
# user's cache folder.
function(kelo_deps_cache out name override)
  if(DEFINED ENV{${override}})
    set(${out} $ENV{${override}} PARENT_SCOPE)
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(${out} $ENV{XDG_CACHE_HOME}/kelo-${name} PARENT_SCOPE)
  else()
    set(${out} $ENV{HOME}/.cache/kelo-${name} PARENT_SCOPE)
  endif()
endfunction()

# kelo::ace as ACE's core library built as a static archive into <prefix>, calling the system
# libraries that follow.
function(kelo_static_ace prefix)
  add_library(kelo_ace_static STATIC IMPORTED)
  set_target_properties(kelo_ace_static PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/libACE.a
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS ACE_AS_STATIC_LIBS
    INTERFACE_LINK_LIBRARIES "${ARGN}")
  add_library(kelo::ace ALIAS kelo_ace_static)
endfunction()

if(WIN32)
  if(NOT KELO_WINDEPS)
    kelo_deps_cache(_cache windeps WINDEPS_CACHE)
    set(KELO_WINDEPS ${_cache}/${CMAKE_SYSTEM_PROCESSOR} CACHE PATH "Windows dependency prefix")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${KELO_WINDEPS})
  list(APPEND CMAKE_PREFIX_PATH ${KELO_WINDEPS})
  # OpenSSL's static archives. FindOpenSSL adds ws2_32 and crypt32 to them; the CryptoAPI random
  # source and the event log are in advapi32, the fatal-error message box in user32.
  if(NOT DEFINED OPENSSL_ROOT_DIR)
    set(OPENSSL_ROOT_DIR ${KELO_WINDEPS})
  endif()
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL 3 REQUIRED)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32 user32)
  # libcurl's package brings OpenSSL::SSL and OpenSSL::Crypto along with its own system libraries.
  find_package(CURL CONFIG REQUIRED)
  find_package(jsoncpp CONFIG REQUIRED)
  find_package(pugixml CONFIG REQUIRED)
  if(KELO_BUILD_TESTS)
    find_package(GTest CONFIG REQUIRED)
  endif()
  add_library(kelo::curl ALIAS CURL::libcurl)
  if(TARGET jsoncpp_static)
    add_library(kelo::jsoncpp ALIAS jsoncpp_static)
  else()
    add_library(kelo::jsoncpp ALIAS jsoncpp_lib)
  endif()
  # ACE with its own MinGW-w64 configuration: sockets (ws2_32, mswsock), interface tables
  # (iphlpapi) and the adapter address behind its UUIDs (netapi32).
  if(NOT EXISTS ${KELO_WINDEPS}/lib/libACE.a)
    message(FATAL_ERROR "ACE is missing from ${KELO_WINDEPS} (scripts/windeps builds it)")
  endif()
  kelo_static_ace(${KELO_WINDEPS} ws2_32 mswsock iphlpapi netapi32)
else()
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(pugixml REQUIRED)
  find_package(Threads REQUIRED)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  if(KELO_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  add_library(kelo::curl ALIAS CURL::libcurl)
  add_library(kelo::jsoncpp ALIAS PkgConfig::JSONCPP)
  # ACE: the static archive that scripts/linuxdeps builds, where it is there, so that a program
  # takes in only the parts of ACE it calls; otherwise Debian's shared libACE.
  if(NOT DEFINED KELO_ACE_PREFIX)
    kelo_deps_cache(_cache linuxdeps LINUXDEPS_CACHE)
    set(KELO_ACE_PREFIX ${_cache}/ace CACHE PATH "Static ACE prefix (empty: the shared libACE)")
  endif()
  if(KELO_ACE_PREFIX AND EXISTS ${KELO_ACE_PREFIX}/lib/libACE.a)
    message(STATUS "ACE: static, from ${KELO_ACE_PREFIX}")
    kelo_static_ace(${KELO_ACE_PREFIX} Threads::Threads ${CMAKE_DL_LIBS} rt)
  else()
    message(STATUS "ACE: the shared libACE (scripts/linuxdeps builds the static one)")
    pkg_check_modules(ACE REQUIRED IMPORTED_TARGET ACE)
    add_library(kelo::ace ALIAS PkgConfig::ACE)
  endif()
endif()
# pugixml goes into parchment itself, as on Windows: one shared library less for every program
# that loads parchment to find and map.
if(TARGET pugixml::static)
  add_library(kelo::pugixml ALIAS pugixml::static)
elseif(TARGET pugixml::pugixml)
  add_library(kelo::pugixml ALIAS pugixml::pugixml)
else()
  add_library(kelo::pugixml ALIAS pugixml)
endif()
