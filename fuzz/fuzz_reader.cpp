// Fuzz target: the line reader, the parser, runparse and the tree builder. The input is
// read as a file of Logo lines; each line is parsed with and without comments, printed
// back both ways, runparsed and grouped into an expression tree.
#include <cstdio>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "harness.h"
#include "prims/print.h"
#include "reader/paren.h"
#include "reader/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start();
    fuzz::begin_input("");
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f) return 0;
    FileStream in(f);
    if (size == 0) return 0;
    for (int lines = 0; lines < 1000; lines++) {
        NodeRef text(reader_code(in, ""));
        if (std::feof(f) && text.get() == Null_Word) break;
        for (bool semicolons : {true, false}) {
            NodeRef list(parser(text, semicolons));
            for (int16_t bs : {0, 1}) {
                printer.print_backslashes = bs;
                PrintToBuffer buf(4096);
                print_node(buf, list);
            }
            printer.print_backslashes = 0;
            NodeRef instructions(runparse(list));
            make_tree(list);
            stopping_flag = FLOW_NORMAL;
        }
        if (std::feof(f)) break;
    }
    in.close();
    fuzz::end_input();
    return 0;
}
