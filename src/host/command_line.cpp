// The command-line scanner and the texts both programs share (see command_line.h).
#include "host/command_line.h"

#include <cerrno>
#include <cstdlib>

namespace command_line {
namespace {
constexpr int none = -1;

// The option a name stands for: in the separate grammar a letter only with one dash and a
// long name only with two, in the compacted one either name with either.
int find_option(const std::vector<Option> &options, const std::string &name, bool dashes_matter,
                bool two_dashes) {
    for (size_t i = 0; i < options.size(); i++) {
        const Option &o = options[i];
        const bool letter = o.short_name && name.size() == 1 && name[0] == o.short_name;
        const bool word = o.long_name && name == o.long_name;
        if (dashes_matter ? (two_dashes ? word : letter) : (letter || word)) return int(i);
    }
    return none;
}

// The bytes of the character at `at`: a letter of a run is a whole UTF-8 sequence.
size_t char_length(const std::string &s, size_t at) {
    size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80)
        n++;
    return n;
}

class Scanner {
  public:
    Scanner(const std::vector<std::string> &args, const std::vector<Option> &options, Grammar g)
        : args_(args), options_(options), grammar_(g) {}

    std::vector<Item> run() {
        bool only_arguments = false;
        for (next_ = 1; next_ < args_.size(); next_++) {
            const std::string &a = args_[next_];
            if (only_arguments || a.size() < 2 || a[0] != '-') {
                argument(a);
            } else if (a[1] == '-') {
                if (a.size() == 2 && grammar_ == Grammar::Compacted)
                    only_arguments = true;
                else
                    long_option(a);
            } else if (grammar_ == Grammar::Compacted) {
                letters(a);
            } else {
                letter(a);
            }
        }
        return std::move(items_);
    }

  private:
    void argument(const std::string &a) {
        Item it;
        it.kind = Item::Argument;
        it.value = it.text = a;
        items_.push_back(std::move(it));
    }

    void unknown(const std::string &name, const std::string &text) {
        Item it;
        it.kind = Item::Unknown;
        it.name = name;
        it.text = text;
        items_.push_back(std::move(it));
    }

    void fault(Item::Kind kind, const std::string &text) {
        Item it;
        it.kind = kind;
        it.text = text;
        items_.push_back(std::move(it));
    }

    void found(int option, const std::string &name, const std::string &text, std::string value) {
        Item it;
        it.kind = Item::Found;
        it.option = option;
        it.name = name;
        it.text = text;
        it.value = std::move(value);
        items_.push_back(std::move(it));
    }

    // The option's value: after the first "=" of `a` if it has one, else the next argument.
    void with_value(int option, const std::string &name, const std::string &a,
                    const std::string &text) {
        const size_t assign = a.find('=');
        if (assign != std::string::npos) {
            found(option, name, text, a.substr(assign + 1));
        } else if (next_ + 1 < args_.size()) {
            found(option, name, text, args_[++next_]);
        } else {
            fault(Item::MissingValue, a);
        }
    }

    // "--name", "--name=value", "--name VALUE".
    void long_option(const std::string &a) {
        const size_t assign = a.find('=');
        const std::string name =
            a.substr(2, assign == std::string::npos ? std::string::npos : assign - 2);
        const std::string text = "--" + name;
        const int o = find_option(options_, name, grammar_ == Grammar::Separate, true);
        if (o == none) return unknown(name, text);
        if (options_[size_t(o)].takes_value) return with_value(o, name, a, text);
        if (assign != std::string::npos) return fault(Item::UnexpectedValue, text);
        found(o, name, text, "");
    }

    // "-w", with its value in the next argument.
    void letter(const std::string &a) {
        const std::string name = a.substr(1);
        const int o = find_option(options_, name, true, false);
        if (o == none) return unknown(name, a);
        if (!options_[size_t(o)].takes_value) return found(o, name, a, "");
        if (next_ + 1 < args_.size()) return found(o, name, a, args_[++next_]);
        fault(Item::MissingValue, a);
    }

    // "-w200", "-w=200", "-w 200"; a run of letters up to the first that takes a value.
    void letters(const std::string &a) {
        for (size_t at = 1; at < a.size();) {
            const size_t len = char_length(a, at);
            const std::string name = a.substr(at, len);
            const int o = find_option(options_, name, false, false);
            at += len;
            if (len == 4) {
                // Past U+FFFF a letter is two UTF-16 halves, as the desktop program has
                // always counted them: two unknown options, each shown as U+FFFD.
                unknown("\xEF\xBF\xBD", a);
                unknown("\xEF\xBF\xBD", a);
                continue;
            }
            if (o == none) {
                unknown(name, a);
                continue;
            }
            if (!options_[size_t(o)].takes_value) {
                found(o, name, a, "");
                continue;
            }
            if (at < a.size()) return found(o, name, a, a.substr(a[at] == '=' ? at + 1 : at));
            return with_value(o, name, a, a);
        }
    }

    const std::vector<std::string> &args_;
    const std::vector<Option> &options_;
    const Grammar grammar_;
    size_t next_ = 1;
    std::vector<Item> items_;
};
} // namespace

std::vector<Item> scan(const std::vector<std::string> &args, const std::vector<Option> &options,
                       Grammar grammar) {
    return Scanner(args, options, grammar).run();
}

bool parse_size(const std::string &text, int &size) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < 1 || v > 32767) return false;
    size = int(v);
    return true;
}

std::string version_line(const std::string &program, const std::string &version) {
    return program + " " + version + "\n";
}

std::string usage_error(const std::string &program, const std::string &what) {
    return program + ": " + what + "\nTry '" + program + " --help' for more information.\n";
}

} // namespace command_line
