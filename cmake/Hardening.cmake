# Hardening of the programs, as Debian builds its packages: fortified libc calls, stack
# protector and clash protection, read-only relocations bound at start, position-independent
# executables. Not for the sanitizer and fuzz builds, which bring their own instrumentation.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Wformat-security)
# Fortification needs the optimizer.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
