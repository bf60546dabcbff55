// The help pages: reading them from the help folder, finding a page by key (a primitive's
// name or a topic's key, letter case ignored), rendering a page as plain text for the
// console or as simple HTML for the help window, and the "help" primitive.
//
// The pages are text files (*.txt) in the help folder, read in file-name order. A line
// starting with "@" is a directive; every other line belongs to the current page's body:
//   @topic KEY Title words     starts a topic page; the pages after it belong to it
//   @page NAME [ALIAS ...]     starts a page for one or more primitive names
//   @usage TEXT                one way to call it, shown under the title
//   @lesson KEY Title words    starts a page of the tutorial kind: a title, no primitive
//   @see NAME ...              pages worth reading next
//   @setup LOGO                a line run before the page's examples (when they are
//                              checked or drawn at build time), not shown
//   @norun                     the page's indented lines are not Logo (tables of menus)
// In a body, an empty line ends a paragraph and a line indented by two spaces is example
// Logo, shown as typed; indented by four, it is what the lines above it print. The topic
// "index" is the front page; the list of every topic and every name is added to it when the
// pages are read. A page whose examples draw has a picture, pictures/KEY.png beside the
// pages (made at build time; see picture_file_name).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/mem.h"

struct HelpPage {
    std::string key; // lower case; the first of `names` for a primitive page
    std::string title;
    std::string topic;              // the key of the topic it belongs to; empty for a topic
    std::vector<std::string> names; // the primitive names it serves; empty for a topic
    std::vector<std::string> usage;
    std::vector<std::string> body;
    std::vector<std::string> see;
    std::vector<std::string> pages; // a topic's pages, in file order
    std::vector<std::string> setup; // lines run before the examples, not shown
    bool runnable = true;           // false when the indented lines are not Logo
};

// The file name of a page's picture: the key, with every byte other than a letter, a digit,
// '.' or '-' written as '_' and two hex digits (keys such as "?" or "/" make no path).
std::string picture_file_name(const std::string &key);

class HelpBook {
  public:
    // Reads every *.txt of `dir`; false when the folder has none.
    bool load_dir(const std::string &dir);
    // The page a key names, letter case ignored; the empty key is the index. nullptr when
    // there is no such page.
    const HelpPage *find(std::string_view key) const;
    // Every key that finds a page, sorted.
    std::vector<std::string> keys() const;
    // The topics in file order, the index first.
    const std::vector<std::string> &topics() const { return topics_; }
    bool empty() const { return pages_.empty(); }
    // Problems met while reading (duplicate names, stray lines); one line each.
    const std::vector<std::string> &problems() const { return problems_; }

    // The picture made from a page's examples, as a path; empty when it has none.
    std::string picture_path(const HelpPage &page) const;

    std::string plain_text(const HelpPage &page) const;
    std::string html(const HelpPage &page) const;

  private:
    void finish();
    std::map<std::string, HelpPage> pages_;    // by key
    std::map<std::string, std::string> alias_; // every name and key -> page key
    std::vector<std::string> topics_;
    std::vector<std::string> problems_;
    std::string dir_; // the folder the pages came from, ending in '/'
};

// The pages shipped with the program, read once from the first of help_dirs() that has any.
const HelpBook &help_book();
// Where the help folder is looked for: beside the program, then the installed data folder.
std::vector<std::string> help_dirs();
// The plain text of the page for `key`, or a line saying there is none.
std::string help_text(const std::string &key);

// help [name]: the page of a name, or the index.
NODE lhelp(NODE args);
