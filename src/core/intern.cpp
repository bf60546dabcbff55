// The object table: 1021 buckets of object records, interning and spelling comparison.
#include "core/intern.h"

#include "core/logodata.h"

object_record *hash_table[HASH_BUCKETS];
uint32_t proc_epoch = 0;

int hash(const lchar *text, size_t len) {
    uint16_t h = 0;
    for (size_t i = 0; i < len; i++)
        h = (uint16_t)(h * 16 + (uint16_t)text[i]);
    return h % HASH_BUCKETS;
}

int case_compare(NODE a, NODE b) {
    size_t la = getstrlen(a), lb = getstrlen(b);
    bool ba = backslashed(a), bb = backslashed(b);
    if (ba != bb || la != lb) return 1;
    // Same length: an exact comparison, quoted marks included.
    return strncmp_exact(getstrptr(a), getstrptr(b), la) != 0;
}

object_record *find_instance(NODE canonical) {
    const lchar *text = getstrptr(canonical);
    size_t len = getstrlen(canonical);
    for (object_record *r = hash_table[hash(text, len)]; r; r = r->next) {
        NODE c = r->canonical;
        if (getstrlen(c) == len && strncmp_exact(getstrptr(c), text, len) == 0) return r;
    }
    return nullptr;
}

NODE find_case(NODE word, object_record *obj) {
    for (NODE cl = obj->cases; cl; cl = cdr(cl))
        if (case_compare(car(cl)->ncar, word) == 0) return car(cl);
    return NIL;
}

NODE make_case(NODE word, object_record *obj) {
    NODE co = newnode(NODE_CASEOBJ);
    co->ncar = valref(word);
    co->nrecord = obj;
    obj->cases = cons(co, obj->cases); // the record holds the case object for ever
    valref(obj->cases);
    if (cdr(obj->cases)) unref(cdr(obj->cases));
    return co;
}

NODE make_instance(NODE word, NODE canonical) {
    object_record *obj = new object_record{
        valref(canonical), valref(Unbound), valref(Unbound), NIL, 0, NIL, nullptr};
    int h = hash(getstrptr(canonical), getstrlen(canonical));
    obj->next = hash_table[h];
    hash_table[h] = obj;
    return make_case(word, obj);
}

NODE intern(NODE word) {
    if (is_caseobj(word)) return word;
    NODE text = cnv_node_to_strnode(word);
    if (text == Unbound) return Unbound;
    if (getstrlen(text) == 0 && Null_Word) {
        gc_if_unused(text);
        return Null_Word;
    }
    NodeRef hold(text);
    NODE canon =
        make_strnode(getstrptr(text), nullptr, getstrlen(text), NODE_STRING, noparitylow_strnzcpy);
    object_record *obj = find_instance(canon);
    if (obj) {
        gc_if_unused(canon);
        if (NODE found = find_case(text, obj)) return found;
    }
    // A spelling stays for the whole run: give it its own buffer rather than keep a window
    // on (and so the whole of) a long input line.
    NODE spelling = text->nbuf ? make_strnode(getstrptr(text), nullptr, getstrlen(text),
                                              nodetype(text), strnzcpy)
                               : text;
    return obj ? make_case(spelling, obj) : make_instance(spelling, canon);
}
