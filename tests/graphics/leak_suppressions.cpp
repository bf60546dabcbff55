// Leak-checker exceptions for memory that libraries keep until the process ends.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig\n"; // fontconfig's configuration, loaded with the first font
}
