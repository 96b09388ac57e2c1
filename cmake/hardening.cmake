# Debian's default hardening for every build type, as dpkg-buildflags gives a
# package: stack canaries and stack-clash probes, control-flow protection,
# checked libc calls, format strings that cannot be a hole, a position-independent
# program and a read-only relocation table resolved at start. Sanitizer builds go
# without: the sanitizers replace the checked libc calls and watch the stack
# themselves.
if(TICKVANE_SANITIZE)
  return()
endif()

# -fPIE everywhere, the static libraries included: they end up in programs only,
# and -fPIC (what CMake gives a library) would make their calls interposable.
add_compile_options(-fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection
                    -Wformat -Werror=format-security)
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
# The checked libc calls need the optimiser; a Debug build (-O0) would only get
# a warning from glibc for asking.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
