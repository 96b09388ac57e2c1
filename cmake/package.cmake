# `cpack` (or the `package` target) builds tickvane_<version>_<arch>.deb from the
# install rules. The maintainer is the signer of the newest changelog entry.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog _signoff REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" _maintainer "${_signoff}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tickvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal UI for the Vantorlex market scanner")
set(CPACK_PACKAGE_DESCRIPTION [=[
tickvane is a keyboard-driven, full-screen terminal client for the
Vantorlex live stock-market scanner. It holds a WebSocket or QUIC
connection to the scanner service, keeps the latest statistics of every
symbol in memory (last price, change, volume, relative volume, gap, high
of day and its break count, dollar volume, volume per minute, sector) and
redraws one screen at least ten times a second: a summary header with the
market's breadth, sector movers and leaders, nine tabbed tables with
search, and a key-help footer.
.
It reconnects by itself after every failure and trusts only the root
certificates built into it.]=])
include(CPack)
