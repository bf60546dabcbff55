// The help pages: the reader of the page files, lookup, plain-text and HTML rendering,
// and "help".
#include "prims/help.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "host/host.h"
#include "prims/files.h"
#include "prims/print.h"

namespace {
// Only A to Z change; other bytes, accented letters in UTF-8 among them, pass through untouched.
// The loader and find both fold names with this, so a stored key and a looked-up one always agree.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

// Strips spaces and tabs only. An all-blank string has no first character to find and must return
// early, before the positions are used in arithmetic.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            j++;
        // With trailing blanks the skip loop ends at the end of the string and j equals i; the
        // test keeps that from adding an empty word.
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Searching backwards from position 0 can match only there, so this is a "starts with" test. Lines
// with four spaces pass it too, which is why body_html asks is_example_output first.
bool is_example(const std::string &line) { return line.rfind("  ", 0) == 0; }
// An example line that shows what the lines above it print.
bool is_example_output(const std::string &line) { return line.rfind("    ", 0) == 0; }

// Words laid out in lines of at most `width` columns, each line starting with `indent`.
std::string wrap(const std::vector<std::string> &words, const std::string &indent,
                 size_t width = 78) {
    std::string out, line;
    for (const std::string &w : words) {
        // The 1 is the space before the word. With an indent of 2 and 70 columns used, a word of 5
        // makes exactly 78 and stays, while one of 6 starts a new line. Lengths are in bytes. A
        // word too long for any line gets one to itself, uncut.
        if (!line.empty() && indent.size() + line.size() + 1 + w.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    if (!line.empty()) out += indent + line + "\n";
    return out;
}

// Goes through the input once, so the & of an entity it has just written is not escaped again.
// Quotes are covered because link and html put the result inside double-quoted attributes.
std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string link(const std::string &key, const std::string &text) {
    return "<a href=\"help:" + escape(key) + "\">" + escape(text) + "</a>";
}

std::string percent_encoded(std::string_view s, bool keep_slash = false) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would index outside hex and is not a valid
    // argument to isalnum. A newline, value 10, becomes %0A, so several lines of code fit into one
    // link.
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/'))
            out += (char)c;
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

std::string percent_encoded_path(std::string_view s) { return percent_encoded(s, true); }

// Body lines as HTML: paragraphs joined into one <p>, example lines kept in <pre>, what they
// print in grey. Runnable examples get a "Run" link ("run:" and the lines to run): the
// page's setup lines, which the examples need, then the example's.
std::string body_html(const std::vector<std::string> &body, bool runnable,
                      const std::vector<std::string> &setup) {
    std::string setup_code;
    for (const std::string &line : setup)
        setup_code += line + "\n";
    std::string out, para, pre, code;
    auto flush_para = [&] {
        if (!para.empty()) out += "<p>" + escape(para) + "</p>\n";
        para.clear();
    };
    // pre is already escaped when it gets here, because it holds span tags; code is kept raw and
    // is percent-encoded only for the link. A block made up only of output lines leaves code empty
    // and so gets no Run link.
    auto flush_pre = [&] {
        if (!pre.empty()) {
            out += "<pre>" + pre + "</pre>\n";
            if (runnable && !code.empty())
                out +=
                    "<p><a href=\"run:" + percent_encoded(setup_code + code) + "\">Run</a></p>\n";
        }
        pre.clear();
        code.clear();
    };
    for (const std::string &line : body) {
        // A blank line closes whatever is open, so two examples with a blank line between them
        // become two blocks, each with its own Run link and its own copy of the setup lines.
        if (trim(line).empty()) {
            flush_para();
            flush_pre();
        } else if (is_example_output(line)) {
            flush_para();
            // Only two of the four spaces are removed, which leaves the output indented by two
            // under its example. The line is not added to code, so Run never executes it.
            pre += "<span style=\"color:#707070\">" + escape(line.substr(2)) + "</span>\n";
        } else if (is_example(line)) {
            flush_para();
            pre += escape(line.substr(2)) + "\n";
            code += line.substr(2) + "\n";
        } else {
            flush_pre();
            para += (para.empty() ? "" : " ") + trim(line);
        }
    }
    // The last block has no blank line after it to close it. The order of the two calls doesn't
    // matter: each branch of the loop flushes the other kind first, so at most one of them holds
    // text.
    flush_para();
    flush_pre();
    return out;
}
} // namespace

// Returns false, with nothing changed, when the folder has no .txt file, so that the caller can
// try another. Mistakes inside the pages don't make it fail; they are collected in problems_.
// Files are read in sorted order, which decides who gets a name claimed twice.
bool HelpBook::load_dir(const std::string &dir) {
    const std::vector<std::string> files = names_ending_in(dir, ".txt");
    if (files.empty()) return false;
    std::string sep = !dir.empty() && dir.back() == '/' ? "" : "/";
    // Kept with its closing slash, since picture_path appends straight to it.
    dir_ = dir + sep;
    for (const std::string &f : files) {
        std::ifstream in(dir + sep + f, std::ios::binary);
        std::string line, topic;
        // Points into pages_, a std::map, whose elements stay where they are as more pages are
        // added. Like topic, it starts afresh for each file, so a file has to open a topic before
        // its first page.
        HelpPage *cur = nullptr;
        bool skipping = false; // inside a page that was refused; its lines are dropped
        int lineno = 0;
        auto problem = [&](const std::string &what) {
            problems_.push_back(f + ":" + std::to_string(lineno) + ": " + what);
        };
        // A name already taken keeps its first page; later claims are reported.
        auto claim = [&](const std::string &name, const std::string &key) {
            // emplace leaves an existing entry alone and says so, which makes the test and the
            // claim a single step. Topics, lessons and primitive names all share this one table.
            if (!alias_.emplace(name, key).second) {
                problem("\"" + name + "\" has a page already");
                return false;
            }
            return true;
        };
        // Starts a page of the current topic keyed by the first word; nullptr, and the
        // page's lines skipped, when there is no key, no topic or the key is taken.
        auto open_page = [&](const std::vector<std::string> &words,
                             const std::string &what) -> HelpPage * {
            // Cleared before any check, so that the lines of a refused page cannot end up in the
            // page before it.
            cur = nullptr;
            skipping = true;
            if (words.empty() || topic.empty()) {
                problem(what + (words.empty() ? " without a name" : " outside a topic"));
                return nullptr;
            }
            std::string key = lower(words[0]);
            // The key is entered as an alias of itself, so find can treat keys and additional
            // names alike.
            if (!claim(key, key)) return nullptr;
            skipping = false;
            HelpPage &p = pages_[key];
            p.key = key;
            p.topic = topic;
            // The topic's own page exists by now, because topic is set only after that page was
            // made. The order of these keys is the order in which the topic page lists them.
            pages_[topic].pages.push_back(key);
            return cur = &p;
        };
        while (std::getline(in, line)) {
            lineno++;
            // The file is opened in binary mode, so lines ending in CR LF still carry the CR, and
            // trim would not count it as blank.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only an @ in the first column marks a directive; an indented one is ordinary body
            // text.
            if (line.rfind("@", 0) != 0) {
                if (cur)
                    cur->body.push_back(line);
                else if (!skipping && !trim(line).empty())
                    problem("text before the first @topic");
                continue;
            }
            size_t sp = line.find(' ');
            // Without a space sp is npos, and substr then takes the whole line as the directive,
            // with rest left empty.
            std::string directive = line.substr(0, sp);
            std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp + 1));
            if (directive == "@topic") {
                std::vector<std::string> w = split_words(rest);
                cur = nullptr;
                skipping = false;
                if (w.empty()) {
                    problem("@topic without a key");
                    continue;
                }
                std::string key = lower(w[0]);
                if (!claim(key, key)) {
                    skipping = true;
                    continue;
                }
                HelpPage &p = pages_[key];
                p.key = key;
                // rest is already trimmed, so it begins with w[0] and what follows is the title:
                // "lists Lists and arrays" gives the key "lists" and the title "Lists and arrays".
                // With the key alone, the key as written serves as the title.
                p.title = trim(rest.substr(w[0].size()));
                if (p.title.empty()) p.title = w[0];
                topics_.push_back(key);
                topic = key;
                cur = &p;
            } else if (directive == "@page") {
                std::vector<std::string> names = split_words(rest);
                if (HelpPage *p = open_page(names, "@page")) {
                    // open_page has already claimed the first name, and claiming it again would
                    // report it as taken, hence the comparison before the claim. For "print pr",
                    // print is the key and pr becomes an alias of it. If pr belongs to another
                    // page it is reported and left out, but the page itself stays.
                    for (const std::string &n : names)
                        if (lower(n) == p->key || claim(lower(n), p->key))
                            p->names.push_back(lower(n));
                }
            } else if (directive == "@lesson") {
                std::vector<std::string> w = split_words(rest);
                // A lesson is given no names, and that is how topic_parts and plain_text tell it
                // from a primitive's page.
                if (HelpPage *p = open_page(w, "@lesson")) {
                    p->title = trim(rest.substr(w[0].size()));
                    if (p->title.empty()) p->title = w[0];
                }
            } else if (!cur) {
                // The branches below all use cur, so this one must come before them. Under a
                // refused page nothing more is said, as the refusal has been reported already.
                if (!skipping) problem(directive + " outside a page");
            } else if (directive == "@usage") {
                cur->usage.push_back(rest);
            } else if (directive == "@setup") {
                cur->setup.push_back(rest);
            } else if (directive == "@norun") {
                cur->runnable = false;
            } else if (directive == "@see") {
                for (const std::string &w : split_words(rest))
                    cur->see.push_back(lower(w));
            } else {
                problem("unknown directive " + directive);
            }
        }
    }
    // Has to wait until every file is read, since a page may refer to one in a later file.
    finish();
    return true;
}

void HelpBook::finish() {
    for (auto &[key, page] : pages_) {
        // Blank lines at either end go, while those inside stay, because body_html needs them to
        // separate paragraphs and examples.
        while (!page.body.empty() && trim(page.body.back()).empty())
            page.body.pop_back();
        while (!page.body.empty() && trim(page.body.front()).empty())
            page.body.erase(page.body.begin());
        // Pages opened by @page have no title of their own and get their names joined, as in
        // "print, pr".
        if (page.title.empty()) {
            for (const std::string &n : page.names)
                page.title += (page.title.empty() ? "" : ", ") + n;
        }
        // An unknown reference is reported but stays in the list; html then shows it as plain text
        // instead of a link.
        for (const std::string &s : page.see)
            if (!alias_.count(s))
                problems_.push_back(key + ": see also \"" + s + "\": no such page");
    }
    // The index comes first whatever file it is in.
    auto it = std::find(topics_.begin(), topics_.end(), "index");
    if (it != topics_.end())
        std::rotate(topics_.begin(), it, it + 1);
    else
        problems_.push_back("no index page");
}

// Looks up in two steps, from any name to the page's key and from the key to the page. An empty or
// blank key means the index. The pointer leads into this book and is good only as long as the book
// is.
const HelpPage *HelpBook::find(std::string_view key) const {
    std::string k = lower(trim(key));
    if (k.empty()) k = "index";
    auto a = alias_.find(k);
    if (a == alias_.end()) return nullptr;
    auto p = pages_.find(a->second);
    return p == pages_.end() ? nullptr : &p->second;
}

std::vector<std::string> HelpBook::keys() const {
    std::vector<std::string> out;
    for (const auto &kv : alias_)
        out.push_back(kv.first);
    return out; // a std::map is already sorted
}

namespace {
// Every primitive name, sorted.
std::vector<std::string> all_names(const std::map<std::string, HelpPage> &pages) {
    std::vector<std::string> names;
    for (const auto &kv : pages)
        for (const std::string &n : kv.second.names)
            names.push_back(n);
    // The pages come in key order, but a page's further names may belong elsewhere in the
    // alphabet, so the list still needs sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// What a topic page lists: the names its pages give, and the keys of its lessons (the pages
// that give no name), both in the topic's order.
struct TopicParts {
    std::vector<std::string> names, lessons;
};

TopicParts topic_parts(const HelpPage &topic, const std::map<std::string, HelpPage> &pages) {
    TopicParts parts;
    for (const std::string &k : topic.pages) {
        // at would throw for a missing key, but open_page creates the page before it adds the key
        // to its topic.
        const HelpPage &p = pages.at(k);
        for (const std::string &n : p.names)
            parts.names.push_back(n);
        if (p.names.empty()) parts.lessons.push_back(k);
    }
    return parts;
}
} // namespace

std::string HelpBook::plain_text(const HelpPage &page) const {
    std::string out = page.title + "\n";
    // Topics and lessons, which have no names, get their title underlined; primitive pages don't.
    if (page.names.empty()) out += std::string(page.title.size(), '=') + "\n";
    for (const std::string &u : page.usage)
        out += "  " + u + "\n";
    if (!page.body.empty()) {
        out += "\n";
        for (const std::string &line : page.body)
            out += line + "\n";
    }
    if (page.key == "index") {
        out += "\nTopics:\n";
        for (const std::string &t : topics_) {
            if (t == "index") continue;
            std::string k = t;
            // Pads the key to 12 columns, or to one more than its length if it is longer, so a
            // space always precedes the title: a key of 5 fills 12 and one of 14 fills 15.
            k.resize(std::max<size_t>(k.size() + 1, 12), ' ');
            out += "  " + k + pages_.at(t).title + "\n";
        }
        out += "\nEvery primitive:\n" + wrap(all_names(pages_), "  ");
    } else if (!page.pages.empty()) {
        TopicParts parts = topic_parts(page, pages_);
        std::string lessons;
        // The single quote mark is Logo's way of writing a word, so the line can be typed as
        // shown.
        for (const std::string &k : parts.lessons)
            lessons += "  help \"" + k + "  " + pages_.at(k).title + "\n";
        if (!lessons.empty()) out += "\n" + lessons;
        if (!parts.names.empty())
            out += "\nPages: (help \"name shows one)\n" + wrap(parts.names, "  ");
    }
    if (!page.see.empty()) {
        std::string s;
        for (const std::string &k : page.see)
            s += (s.empty() ? "" : ", ") + k;
        out += "\nSee also: " + s + "\n";
    }
    return out;
}

std::string HelpBook::html(const HelpPage &page) const {
    std::string out = "<h2>" + escape(page.title) + "</h2>\n";
    // Topic pages have no topic themselves, so only lessons and primitive pages get this link back
    // up.
    if (!page.topic.empty()) {
        auto t = pages_.find(page.topic);
        if (t != pages_.end())
            out += "<p><small>" + link(t->first, t->second.title) + "</small></p>\n";
    }
    if (!page.usage.empty()) {
        out += "<p>";
        for (size_t i = 0; i < page.usage.size(); i++)
            out += (i ? "<br>" : "") + std::string("<code>") + escape(page.usage[i]) + "</code>";
        out += "</p>\n";
    }
    std::string picture = picture_path(page);
    // Percent-encoding comes first, for the URL, and keeps the slashes; escaping then fits the
    // result to the attribute.
    if (!picture.empty())
        out += "<p><img src=\"file://" + escape(percent_encoded_path(picture)) + "\"></p>\n";
    out += body_html(page.body, page.runnable, page.setup);
    auto name_links = [&](const std::vector<std::string> &names) {
        std::string s;
        for (const std::string &n : names) {
            auto a = alias_.find(n);
            s += (s.empty() ? "" : ", ") + (a == alias_.end() ? escape(n) : link(n, n));
        }
        return s;
    };
    if (page.key == "index") {
        out += "<h3>Topics</h3>\n<ul>\n";
        for (const std::string &t : topics_)
            if (t != "index") out += "<li>" + link(t, pages_.at(t).title) + "</li>\n";
        out += "</ul>\n<h3>Every primitive</h3>\n<p>" + name_links(all_names(pages_)) + "</p>\n";
    } else if (!page.pages.empty()) {
        TopicParts parts = topic_parts(page, pages_);
        if (!parts.lessons.empty()) {
            out += "<ol>\n";
            for (const std::string &k : parts.lessons)
                out += "<li>" + link(k, pages_.at(k).title) + "</li>\n";
            out += "</ol>\n";
        }
        if (!parts.names.empty()) out += "<h3>Pages</h3>\n<p>" + name_links(parts.names) + "</p>\n";
    }
    if (!page.see.empty()) out += "<p>See also: " + name_links(page.see) + "</p>\n";
    return out;
}

// Turns a key into one plain file name: "item?" gives "item_3f.png", and a slash becomes _2f, so
// it cannot lead into another folder. The underscore is encoded too, as _5f, which keeps two
// different keys from ending up with the same name.
std::string picture_file_name(const std::string &key) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : key) {
        if (isalnum(c) || c == '.' || c == '-')
            out += (char)c;
        else
            out += {'_', hex[c >> 4], hex[c & 15]};
    }
    return out + ".png";
}

std::string HelpBook::picture_path(const HelpPage &page) const {
    if (dir_.empty()) return "";
    std::string path = dir_ + "pictures/" + picture_file_name(page.key);
    struct stat st;
    // stat must succeed before st is read, and the && order sees to that. A folder or an empty
    // file counts as no picture.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? path : "";
}

std::vector<std::string> help_dirs() { return data_dirs("help"); }

const HelpBook &help_book() {
    // Built at the first call and kept for the rest of the run, so pointers from find stay good
    // and later changes to the page files are not seen. The first folder that has pages is used
    // alone; folders are not merged. If none has any, the book stays empty.
    static const HelpBook book = [] {
        HelpBook b;
        for (const std::string &dir : help_dirs())
            if (b.load_dir(dir)) break;
        return b;
    }();
    return book;
}

// Always returns something to print, with one message for having no pages at all and another for
// an unknown name.
std::string help_text(const std::string &key) {
    const HelpBook &book = help_book();
    if (book.empty()) return "The help pages are not installed.\n";
    const HelpPage *page = book.find(key);
    if (!page) return "No help for " + trim(key) + ". Type help alone for the index.\n";
    return book.plain_text(*page);
}

// The Host's default, here beside the pages so that the Host interface needs nothing above
// the core.
void Host::show_help(const std::string &key) { print_text(console_out, help_text(key).c_str()); }

// help [name]: the page of a name, or the index.
NODE lhelp(NODE args) {
    // With no input the key is empty, which find takes as the index. The page is shown through the
    // host, so a host that overrides show_help decides how it appears.
    std::string key = args == NIL ? std::string() : cnv_strnode_string(args);
    host().show_help(key);
    return Unbound;
}
