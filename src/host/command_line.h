// The command line of both programs: the switches they share (-w and -h, the picture's
// size; -l FILE; --help; --version), the one scanner that cuts an argument list into
// options and arguments, the size rule, and the texts of the version line and of a usage
// error. What a program does with what the scanner found (stop at the first fault or
// gather them, refuse a bad size or keep the size it had) stays the program's.
#pragma once

#include <string>
#include <vector>

namespace command_line {

// One option a program takes: a one-letter name ("-w"), a long name ("--width"), or both.
struct Option {
    char short_name = 0;             // 0: none
    const char *long_name = nullptr; // nullptr: none
    bool takes_value = false;
};

// The switches both programs take; each program's table starts with them, in this order.
enum Switch : int { Width, Height, Load, Help, Version, FirstOwnOption };

enum class Grammar {
    // Each option is an argument of its own ("-w 200"; a long one also "--save-png=FILE"),
    // a one-letter name is written with one dash and a long one with two.
    Separate,
    // One-letter options may be run together, the last one's value attached ("-w200",
    // "-w=200"); a name may be written with either dash, and "--" ends the options.
    Compacted,
};

// What one argument (or one letter of a run of them) was.
struct Item {
    enum Kind {
        Found,           // the option `option`, with its `value` when it takes one
        Argument,        // an argument that is no option: `value`
        Unknown,         // no option of the program: `name`
        MissingValue,    // an option that takes a value came last: `text`
        UnexpectedValue, // "--name=value" for an option that takes none: `text` is "--name"
    };
    Kind kind = Argument;
    int option = -1;
    std::string value;
    std::string name; // as written, without its dashes ("w" for "-w")
    std::string text; // the argument as written, without the "=value" of a long option
};

// The items of `args` (the program's name first, which is skipped), in order.
std::vector<Item> scan(const std::vector<std::string> &args, const std::vector<Option> &options,
                       Grammar grammar);

// A picture size in pixels, 1 to 32767, written as a decimal number.
bool parse_size(const std::string &text, int &size);

// "PROGRAM VERSION" and a line end: the text of --version.
std::string version_line(const std::string &program, const std::string &version);
// The report of a wrong command line: the fault, and where to find the switches.
std::string usage_error(const std::string &program, const std::string &what);

} // namespace command_line
