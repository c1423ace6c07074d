# Read into each dependency's build by scripts/windeps: the cache prefix, where the dependencies
# built before it are installed, is searched as the cross compiler's own root is.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_INSTALL_PREFIX})
