// The interface through which the interpreter reaches its front end: console output and
// input, the event pump, closing the program, help, and notices for the windows. The terminal
// program and the desktop program each install one Host; the interpreter calls the free
// functions below, which forward to it. No Qt here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The lines of the Status window, one per value the turtle and pen layer change.
enum class StatusItem {
    TurtlePosition,
    TurtleHeading,
    TurtleVisibility,
    PenContact,
    PenWidth,
    PenStyle,
    PenColor,
    FloodColor,
    ScreenColor,
    PaletteUse,
    FontName,
    FontSize,
    FontWeight,
};

class Host {
  public:
    virtual ~Host() = default;
    // Console output, UTF-8; a line feed ends a console line.
    virtual void console_write(std::string_view utf8) = 0;
    // An error report (the message and the line it happened in), UTF-8. It joins the
    // console output unless the front end keeps a separate stream for errors.
    virtual void error_write(std::string_view utf8) { console_write(utf8); }
    // Reads one console line (without its line end) for an input prompt whose mode caption
    // is `caption`. Returns false at the end of console input or when the read was given
    // up for an interrupt request (Halt or Pause).
    virtual bool console_read_line(std::string &line, const char *caption) = 0;
    // The prompt a terminal shows before the next console line ("> " while "to" reads).
    virtual void show_prompt(const char *prompt) { (void)prompt; }
    // Empties the console's output ("cleartext"); the canvas is not touched.
    virtual void console_clear() {}
    // True once console input has ended for good.
    virtual bool console_at_end() { return false; }
    // Lets the front end handle pending events (called at most every few milliseconds).
    virtual void pump() {}
    // "bye" and fatal errors: ask the front end to close. It may refuse (the user keeps
    // the program open); `exit_code` is the process status if it closes.
    virtual void exit_program(int exit_code) = 0;
    // True once the program is closing ("bye" was accepted).
    virtual bool closing() const { return false; }
    // A message box (front-end failures, program-built dialogs).
    virtual void message_box(const std::string &caption, const std::string &text) = 0;
    // The yield state changed (the Commander's button caption follows it).
    virtual void yield_changed(bool yielding) { (void)yielding; }
    // A value the Status window shows changed; the window rereads it while it is shown.
    virtual void status_changed(StatusItem item) { (void)item; }
    // "status" and "nostatus": show or close the Status window, if the front end has one.
    virtual void show_status(bool shown) { (void)shown; }
    // "help": show the page for `key` (a primitive's name or a topic; empty for the
    // index). By default the page's plain text goes to the console (prims/help.cpp).
    virtual void show_help(const std::string &key);
};

void set_host(Host *host);
Host &host();

// Reads one line of `in` into `line` without its line end (a line feed, or a carriage
// return and a line feed): for front ends whose console is a stream. False at the end of
// the stream or on an error (ferror and errno tell which); `line` is then empty. Of a line
// too long for the node memory, only its start is kept (longer than the cap allows).
bool read_text_line(FILE *in, std::string &line);

// A Host that collects output in a string and reads input from a string: for tests and
// for embedding without a front end.
class StringHost : public Host {
  public:
    std::string output;
    std::string input;
    size_t input_pos = 0;
    bool exit_requested = false;
    int exit_code = 0;
    std::string boxes;

    void console_write(std::string_view utf8) override { output.append(utf8); }
    bool console_read_line(std::string &line, const char *caption) override;
    bool console_at_end() override { return input_pos >= input.size(); }
    void exit_program(int code) override {
        exit_requested = true;
        exit_code = code;
    }
    bool closing() const override { return exit_requested; }
    void message_box(const std::string &caption, const std::string &text) override {
        boxes += caption + ": " + text + "\n";
    }
};
