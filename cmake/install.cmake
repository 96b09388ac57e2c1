# What `cmake --install` puts where: the program, its manual page, the bash
# completion and the documents. feedsim is a development tool and stays out.
include(GNUInstallDirs)

# The manual page is written in mdoc; the build fills in the version and
# compresses it as Debian installs manual pages.
set(TICKVANE_MAN_PAGE ${CMAKE_BINARY_DIR}/man/tickvane.1)
configure_file(${CMAKE_SOURCE_DIR}/man/tickvane.1.in ${TICKVANE_MAN_PAGE} @ONLY)
add_custom_command(OUTPUT ${TICKVANE_MAN_PAGE}.gz
  COMMAND gzip -9nc ${TICKVANE_MAN_PAGE} > ${TICKVANE_MAN_PAGE}.gz
  DEPENDS ${TICKVANE_MAN_PAGE})

# The Debian changelog is kept by hand; its newest entry must be this version.
set(_changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${_changelog} _head LIMIT_COUNT 1)
if(NOT _head MATCHES "^tickvane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for ${PROJECT_VERSION}")
endif()
set(_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${_changelog} > ${_changelog_gz}
  DEPENDS ${_changelog})
add_custom_target(tickvane_docs ALL DEPENDS ${TICKVANE_MAN_PAGE}.gz ${_changelog_gz})

install(TARGETS tickvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TICKVANE_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/tickvane.bash RENAME tickvane
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES README.md LICENSE packaging/copyright ${_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
