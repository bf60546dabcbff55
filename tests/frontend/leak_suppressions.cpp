// Leak-checker exceptions for memory that system libraries keep until the process ends.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig\n" // fontconfig's configuration, loaded with the first font
           "leak:libdbus-1\n";    // the session bus connection the X11 platform opens
}
