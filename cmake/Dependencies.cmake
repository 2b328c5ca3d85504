# Every library and tool the build uses is required: a machine without one
# stops here, naming the Debian package that provides it, rather than
# building without a subsystem and its tests. scripts/packages/*.txt lists
# the same packages for scripts/setup.sh.

function(_velto_missing what debian)
  message(FATAL_ERROR "${what} not found: install the Debian package(s) ${debian} "
                      "(apt-get install -y ${debian}, or run scripts/setup.sh)")
endfunction()

# velto_require_pkg(PREFIX "debian packages" module...): pkg-config modules
# as the imported target PkgConfig::PREFIX.
macro(velto_require_pkg prefix debian)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
  if(NOT ${prefix}_FOUND)
    string(REPLACE ";" " " _velto_modules "${ARGN}")
    _velto_missing("pkg-config module(s) ${_velto_modules}" "${debian}")
  endif()
endmacro()

# velto_require_package(Name "debian packages" [find_package arguments...]).
macro(velto_require_package name debian)
  find_package(${name} ${ARGN})
  if(NOT ${name}_FOUND)
    _velto_missing("${name}" "${debian}")
  endif()
endmacro()

# velto_require_program(VAR program "debian packages").
macro(velto_require_program var program debian)
  find_program(${var} ${program})
  if(NOT ${var})
    _velto_missing("the program ${program}" "${debian}")
  endif()
endmacro()

# velto_require_file(VAR "debian packages" find_file arguments...): data
# files the build packs into the device image (fonts, Unicode tables).
macro(velto_require_file var debian)
  find_file(${var} ${ARGN})
  if(NOT ${var})
    _velto_missing("${var} (${ARGV2})" "${debian}")
  endif()
endmacro()
