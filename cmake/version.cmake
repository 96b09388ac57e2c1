# The build identifier: the commit checked out at configure time, or a fixed
# stand-in outside a git checkout (a source tarball, say).
set(TICKVANE_BUILD_ID "00000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=8 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _tv_rev OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _tv_rc ERROR_QUIET)
  if(_tv_rc EQUAL 0 AND _tv_rev MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${_tv_rev}" 0 8 TICKVANE_BUILD_ID)
  endif()
  # Configure again when the checked-out commit moves, so -V never shows a stale id.
  execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _tv_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(_tv_name HEAD packed-refs ${_tv_ref})
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${_tv_name}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE _tv_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_tv_file AND EXISTS "${_tv_file}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_tv_file}")
    endif()
  endforeach()
endif()
set(TICKVANE_VERSION_TEXT "${PROJECT_VERSION} (${TICKVANE_BUILD_ID})")
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.hpp.in
               ${CMAKE_BINARY_DIR}/generated/tickvane/version.hpp @ONLY)
