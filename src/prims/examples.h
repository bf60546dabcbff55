// The example programs shipped in the examples folder: what each one is (its title, topic and
// the lines that run it, read from the comment lines at its top), and where "load" finds one
// named "examples/NAME". Each file starts with comment lines of the form
//   ; Title words                 the first line
//   ; Topic: Drawing              the group it is listed under
//   ; Run: spiral 3 91            a line that shows it working (one or more)
//   ; Input: 50                   a line typed at its readlist prompt (tests feed these)
//   ; Output: ...                 a line it prints when run so (tests compare them)
#pragma once

#include <string>
#include <vector>

struct ExampleProgram {
    std::string path;  // the file
    std::string name;  // the file name without ".lg"
    std::string title; // the first comment line
    std::string topic;
    std::vector<std::string> runs, inputs, outputs;
};

// Every example of the first examples folder that has any, sorted by topic, then title.
std::vector<ExampleProgram> example_programs();
// Reads the header of one example file; false when it cannot be read.
bool read_example(const std::string &path, ExampleProgram &out);
// For a name "examples/NAME" or "examples/NAME.lg" with no ".." part, the shipped example
// file it names; empty otherwise or when there is none.
std::string example_path(const std::string &name);
