/*
 * xmlnav.cpp -- XML_NAVIGATE_: moves, searches, attributes, text, adding
 * and removing items, linking, copy, cut and paste.
 *
 * Invariants:
 *  (1) a failed call changes nothing: every check comes before the first
 *      change.
 *  (2) linking never puts an item deeper than the tree's last level (31);
 *      such a link is refused like any other.
 */
#include "comm/xmlnav.h"

#include <cstring>

#include "comm/xmltree.h"
#include "comm/xmlwrite.h"
#include "core/pools.h"
#include "core/strings.h"

namespace {

// Answers moves, searches and edits on one parser's tree, and turns elements into XML text and
// back. The reading calls share rootOf, which finds the root behind the prolog and document type
// containers, and result, which fills the optional outputs. The changing calls test their
// arguments, then hand the work to the tree and attribute functions, and a refusal there becomes a
// code in the last error. Cut is a copy followed by a removal; paste parses into a scratch parser
// and moves the root it finds into the target tree.
const uint8_t kPrologName[] = "\024Process Instructions";
// The leading octal byte is the length and must change with the text: \031 is 25, the characters
// that follow. The parse names its containers with these same texts, so a change on one side only
// would make rootOf take a container for the root.
const uint8_t kDoctypeName[] = "\031Document Type Declaration";
const uint8_t kPasteName[] = "\011XML Paste";

bool hasTree(XML_PARSER *p) { return p != nullptr; }

bool named(const XML_NODE *item, const uint8_t *name)
{
    const XML_ITEM *d = XML_ITEM_OF(item);
    return d && STR_COMPARE(d->name, name) == 0;
}

// `level` is the level the item itself would take. With a last level of 31, an item with two
// levels below it fits at 29 (29 + 2 = 31) but not at 30.
bool fitsUnder(const XML_NODE *item, uint32_t level)
{
    return level + _XML_TREE_DEPTH_BELOW(item) <= XML_MAX_LEVEL;
}

// Relies on the top-level order prolog, document type, root, where either container may be absent.
// With both present it steps over two items; a tree holding only containers gives null.
XML_NODE *rootOf(XML_PARSER *p)
{
    XML_NODE *i = p->tree.firstRoot;
    if (i && (named(i, kPrologName) || named(i, kDoctypeName))) {
        i = i->next;
        if (i && named(i, kDoctypeName)) i = i->next;
    }
    return i;
}

// The outputs are cleared before anything is tested, so a failed call leaves no stale pointer or
// count with the caller. The content handed out is the item's own block, not a copy.
XML_NODE *result(XML_NODE *item, XML_ITEM **data, char **content, uint16_t *count)
{
    if (data) *data = nullptr;
    if (content) *content = nullptr;
    if (count) *count = 0;
    // Running off the end of a list is a normal answer, so no error code is set for it.
    if (!item) return nullptr;
    XML_ITEM *d = XML_ITEM_OF(item);
    if (!d) {
        _XML_SET_ERROR(XML_E_CORRUPT, "item without data");
        return nullptr;
    }
    if (data) *data = d;
    if (content) *content = d->content;
    if (count) *count = d->attributeCount;
    return item;
}

// Data of a non-null item, or 0 with the code for a null item or no data.
XML_ITEM *dataOf(XML_PARSER *p, XML_NODE *item, int32_t nullCode)
{
    if (!hasTree(p)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return nullptr;
    }
    if (!item) {
        _XML_SET_ERROR(nullCode, "no item");
        return nullptr;
    }
    XML_ITEM *d = XML_ITEM_OF(item);
    if (!d) _XML_SET_ERROR(XML_E_CORRUPT, "item without data");
    return d;
}

// Gives the first match, or -1. The count is 16 bits wide, so the cast of an index cannot turn
// negative.
int32_t findAttribute(const XML_ITEM *d, const uint8_t *name)
{
    for (uint32_t i = 0; i < d->attributeCount; i++)
        if (STR_COMPARE_CASE(d->attributes[i].name, name) == 0) return int32_t(i);
    return -1;
}

// The size passed on is 32 bits wide and includes the terminator: a length of 0xFFFFFFFF would
// wrap to a size of 0, hence the limit. An empty text still gets a block of one byte, so null
// means failure only.
char *copyText(const char *text)
{
    const size_t n = strlen(text);
    if (n >= UINT32_MAX) return nullptr;
    char *block = static_cast<char *>(MEM_NEW_PTR(uint32_t(n + 1), MEM_F_ALLOC));
    if (block) memcpy(block, text, n + 1);
    return block;
}

} // namespace

/* ---------------------------------------------------------------- reading */

XML_NODE *XML_NAVIGATE_GET_ELEMENT(XML_PARSER *parser, XML_NODE *item, uint32_t move, XML_ITEM **data,
                                    char **content, uint16_t *count)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return result(nullptr, data, content, count);
    }
    XML_NODE *to = nullptr;
    // Without an item the move is not looked at: the root is the answer for every move.
    if (!item) {
        to = rootOf(parser);
    } else {
        switch (move) {
        case XML_MOVE_NEXT: to = item->next; break;
        // A prev link counts only when that neighbour's next leads back to the item. A first
        // sibling whose prev points elsewhere, such as at the end of the list, thus gets none
        // instead of wrapping round.
        case XML_MOVE_PREV: to = item->prev && item->prev->next == item ? item->prev : nullptr; break;
        case XML_MOVE_CHILD: to = item->child; break;
        case XML_MOVE_PARENT: to = item->parent; break;
        case XML_MOVE_SELF: to = item; break;
        default: _XML_SET_ERROR(XML_E_MOVE, nullptr); return result(nullptr, data, content, count);
        }
    }
    return result(to, data, content, count);
}

// Takes one step as XML_NAVIGATE_GET_ELEMENT does, then follows next links until the name matches.
// Among siblings a, b, a, the move XML_MOVE_NEXT from the first a with the name "a" passes b and
// gives the third. A null name accepts the item the step reached; no match gives null without a
// code.
XML_NODE *XML_NAVIGATE_GET_ELEMENT_BY_NAME(XML_PARSER *parser, XML_NODE *item, uint32_t move, const uint8_t *name,
                                            XML_ITEM **data, char **content, uint16_t *count)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return result(nullptr, data, content, count);
    }
    if (move == XML_MOVE_PREV || move == XML_MOVE_PARENT || move == XML_MOVE_SELF) {
        _XML_SET_ERROR(XML_E_PARAMETERS, "move");
        return result(nullptr, data, content, count);
    }
    XML_NODE *at = XML_NAVIGATE_GET_ELEMENT(parser, item, move, nullptr, nullptr, nullptr);
    if (name)
        while (at && !(XML_ITEM_OF(at) && STR_COMPARE_CASE(XML_ITEM_OF(at)->name, name) == 0)) at = at->next;
    return result(at, data, content, count);
}

// Searches the start item and everything below it in document order, without recursion. A null
// element name fits every element, a null attribute name skips the attribute test, and a null
// value asks only that the attribute is there.
XML_NODE *XML_NAVIGATE_GET_ELEMENT_BY_ATTRIBUTE(XML_PARSER *parser, XML_NODE *start, const uint8_t *elementName,
                                                 const uint8_t *attributeName, const uint8_t *attributeValue)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return nullptr;
    }
    if (!start) start = rootOf(parser);
    auto matches = [&](const XML_NODE *i) {
        const XML_ITEM *d = XML_ITEM_OF(i);
        if (!d || i->kind != XML_K_ELEMENT) return false;
        if (elementName && STR_COMPARE(d->name, elementName) != 0) return false;
        if (!attributeName) return true;
        for (uint32_t k = 0; k < d->attributeCount; k++)
            if (STR_COMPARE(d->attributes[k].name, attributeName) == 0 &&
                (!attributeValue || STR_COMPARE(d->attributes[k].value, attributeValue) == 0))
                return true;
        return false;
    };
    if (!start) return nullptr;
    if (matches(start)) return start;
    XML_NODE *i = start->child;
    while (i) {
        if (matches(i)) return i;
        // Children come before siblings. From a leaf the walk climbs to the nearest ancestor that
        // has a next item and stops on reaching the start, so the start's own siblings are not
        // searched. For S with children A (holding A1) and B the order is S, A, A1, B.
        if (i->child) {
            i = i->child;
            continue;
        }
        while (i && i != start && !i->next) i = i->parent;
        if (!i || i == start) return nullptr;
        i = i->next;
    }
    return nullptr;
}

// The pointers lead into the item's own storage. Adding an attribute or storing a longer text can
// rebuild that block, so they must not be kept across such a change.
int32_t XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, uint32_t index, const uint8_t **name,
                                           const uint8_t **value)
{
    XML_ITEM *d = dataOf(parser, item, XML_E_PARAMETERS);
    if (!d) return 0;
    if (index >= d->attributeCount) {
        _XML_SET_ERROR(XML_E_ATTRIBUTE_INDEX, nullptr);
        return 0;
    }
    if (name) *name = d->attributes[index].name;
    if (value) *value = d->attributes[index].value;
    return 1;
}

// An absent attribute and a missing item both answer 0; only the second sets a code.
int32_t XML_NAVIGATE_ELEMENT_ATTRIBUTE_EXISTS(XML_PARSER *parser, XML_NODE *item, const uint8_t *name)
{
    XML_ITEM *d = hasTree(parser) && item && name ? XML_ITEM_OF(item) : nullptr;
    if (!d) {
        _XML_SET_ERROR(XML_E_NO_DATA, nullptr);
        return 0;
    }
    return findAttribute(d, name) >= 0 ? 1 : 0;
}

uint8_t XML_NAVIGATE_ELEMENT_CONTENT_IS_CDATA(XML_PARSER *parser, XML_NODE *item)
{
    XML_ITEM *d = hasTree(parser) && item ? XML_ITEM_OF(item) : nullptr;
    if (!d) {
        _XML_SET_ERROR(XML_E_NO_DATA, nullptr);
        return 0;
    }
    return d->cdata;
}

// Gives the container, whose children are the instructions. A parse creates it for every document,
// so finding it does not mean that there are any.
XML_NODE *XML_NAVIGATE_GET_PROCESS_INSTRUCTIONS_ELEMENT(XML_PARSER *parser)
{
    XML_NODE *first = hasTree(parser) ? parser->tree.firstRoot : nullptr;
    // Tested on its own because named answers false for an item without data, which would be
    // reported as an absent prolog.
    if (first && !XML_ITEM_OF(first)) {
        _XML_SET_ERROR(XML_E_CORRUPT, nullptr);
        return nullptr;
    }
    if (!first || !named(first, kPrologName)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no instructions");
        return nullptr;
    }
    return first;
}

XML_NODE *XML_NAVIGATE_GET_DOCUMENT_TYPE_ELEMENT(XML_PARSER *parser)
{
    XML_NODE *i = hasTree(parser) ? parser->tree.firstRoot : nullptr;
    if (i && named(i, kPrologName)) i = i->next;
    if (!i || !named(i, kDoctypeName)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no document type");
        return nullptr;
    }
    return i;
}

/* ---------------------------------------------------------------- changing */

XML_NODE *XML_NAVIGATE_ADD_ELEMENT(XML_PARSER *parser, XML_NODE *parent, const uint8_t *name, char *content)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return nullptr;
    }
    if (!name) {
        _XML_SET_ERROR(XML_E_PARAMETERS, "no name");
        return nullptr;
    }
    // A child sits one level below its parent, so a parent on the last level can take none.
    if (parent && parent->level >= XML_MAX_LEVEL) {
        _XML_SET_ERROR(XML_E_MEMORY, "too deep");
        return nullptr;
    }
    XML_NODE *item = _XML_ADD_ITEM(parser, parent, name, XML_K_ELEMENT);
    // The block is taken over, not copied, and is later released with MEM_DISPOSE_PTR, so it must
    // come from the same allocator. When the add fails it still belongs to the caller.
    if (item && content) XML_ITEM_OF(item)->content = content;
    return item;
}

int32_t XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, uint16_t *index, const uint8_t *name,
                                           const uint8_t *value)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return 0;
    }
    if (!item || !name || !value) {
        _XML_SET_ERROR(XML_E_PARAMETERS, nullptr);
        return 0;
    }
    XML_ITEM *d = dataOf(parser, item, XML_E_PARAMETERS);
    if (!d) return 0;
    // The duplicate test has to be made here: _XML_ATTRIBUTE_ADD stores what it is given without
    // looking for the name.
    if (findAttribute(d, name) >= 0) {
        _XML_SET_ERROR(XML_E_DUPLICATE_ATTRIBUTE, nullptr);
        return 0;
    }
    const int32_t at = _XML_ATTRIBUTE_ADD(d, name, value);
    if (at < 0) {
        _XML_SET_ERROR(XML_E_MEMORY, "attribute");
        return 0;
    }
    if (index) *index = uint16_t(at);
    return 1;
}

// A null name is reported as not found, and a null value stores an empty text.
int32_t XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, const uint8_t *name,
                                           const uint8_t *value)
{
    XML_ITEM *d = dataOf(parser, item, XML_E_PARAMETERS);
    if (!d) return 0;
    const int32_t k = name ? findAttribute(d, name) : -1;
    if (k < 0) {
        _XML_SET_ERROR(XML_E_ATTRIBUTE_NOT_FOUND, nullptr);
        return 0;
    }
    if (!_XML_ATTRIBUTE_SET_VALUE(d, uint32_t(k), value)) {
        _XML_SET_ERROR(XML_E_MEMORY, "attribute value");
        return 0;
    }
    return 1;
}

int32_t XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, uint32_t index,
                                              const uint8_t *text)
{
    XML_ITEM *d = dataOf(parser, item, XML_E_PARAMETERS);
    if (!d) return 0;
    // A text overrides the index and is compared with the values, not the names. With a="7" and
    // b="7" the text "7" removes only a. The count serves as the mark for "not found", and a text
    // that no attribute holds still answers 1.
    if (text) {
        index = d->attributeCount;
        for (uint32_t k = 0; k < d->attributeCount && index == d->attributeCount; k++)
            if (STR_COMPARE_CASE(d->attributes[k].value, text) == 0) index = k;
        if (index == d->attributeCount) return 1;
    } else if (index >= d->attributeCount) {
        _XML_SET_ERROR(XML_E_ATTRIBUTE_INDEX, nullptr);
        return 0;
    }
    _XML_ATTRIBUTE_REMOVE(d, index);
    return 1;
}

int32_t XML_NAVIGATE_SET_ELEMENT_CONTENT(XML_PARSER *parser, XML_NODE *item, const uint8_t *name, char *content,
                                         int32_t copy)
{
    XML_ITEM *d = dataOf(parser, item, XML_E_PARAMETERS);
    if (!d) return 0;
    if (content) {
        char *block = copy ? copyText(content) : content;
        if (!block) {
            _XML_SET_ERROR(XML_E_MEMORY, nullptr);
            return 0;
        }
        // The old text goes only once the new block exists: a failed copy leaves it in place, and
        // a copy made from the item's present content has been read by then.
        MEM_DISPOSE_PTR(&d->content);
        d->content = block;
    }
    if (name && !_XML_ITEM_SET_NAME(d, name)) {
        _XML_SET_ERROR(XML_E_MEMORY, "element name");
        return 0;
    }
    return 1;
}

int32_t XML_NAVIGATE_SET_ELEMENT_CDATA_SECTION(XML_PARSER *parser, XML_NODE *item, char *text, int32_t copy)
{
    XML_ITEM *d = dataOf(parser, item, XML_E_PARAMETERS);
    if (!d) return 0;
    // Null text is a valid request that empties the content and clears the CDATA mark, so a null
    // block means failure only when there was text. Without `copy` the caller's block becomes the
    // item's.
    char *block = text && copy ? copyText(text) : text;
    if (text && !block) {
        _XML_SET_ERROR(XML_E_MEMORY, nullptr);
        return 0;
    }
    MEM_DISPOSE_PTR(&d->content);
    d->content = block;
    d->cdata = block ? 1 : 0;
    return 1;
}

int32_t XML_NAVIGATE_REMOVE_ELEMENT_CONTENT(XML_PARSER *parser, XML_NODE *item)
{
    XML_ITEM *d = dataOf(parser, item, XML_E_NO_DATA);
    if (!d) return 0;
    d->cdata = 0;
    MEM_DISPOSE_PTR(&d->content);
    return 1;
}

int32_t XML_NAVIGATE_REMOVE_ELEMENT(XML_PARSER *parser, XML_NODE *item, int32_t withChildren)
{
    if (!dataOf(parser, item, XML_E_NO_DATA)) return 0;
    // Children are removed only on request; otherwise the item stays and the call fails.
    if (item->child && !withChildren) {
        _XML_SET_ERROR(XML_E_CORRUPT, "has children");
        return 0;
    }
    _XML_TREE_DELETE(&parser->tree, item);
    return 1;
}

XML_NODE *XML_NAVIGATE_ADD_PROCESS_INSTRUCTIONS_ELEMENT(XML_PARSER *parser, const uint8_t *target)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return nullptr;
    }
    if (!target) {
        _XML_SET_ERROR(XML_E_PARAMETERS, nullptr);
        return nullptr;
    }
    XML_NODE *prolog = parser->tree.firstRoot;
    // The instructions must come first, so a tree that begins with anything else is refused. The
    // container is made only when the tree is empty.
    if (prolog && !(prolog->kind == XML_K_PROLOG && named(prolog, kPrologName))) {
        _XML_SET_ERROR(XML_E_CORRUPT, "first item is no prolog");
        return nullptr;
    }
    bool made = false;
    if (!prolog) {
        if (!(prolog = _XML_ADD_ITEM(parser, nullptr, kPrologName, XML_K_PROLOG))) return nullptr;
        made = true;
    }
    XML_NODE *pi = _XML_ADD_ITEM(parser, prolog, target, XML_K_INSTRUCTION);
    // Takes back the container when this call made it, so a failure leaves the tree as it was; a
    // container that stood there before stays.
    if (!pi && made) _XML_TREE_DELETE(&parser->tree, prolog);
    return pi;
}

XML_NODE *XML_NAVIGATE_ADD_DOCUMENT_TYPE_ELEMENT(XML_PARSER *parser, const uint8_t *name)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return nullptr;
    }
    if (!name) {
        _XML_SET_ERROR(XML_E_PARAMETERS, nullptr);
        return nullptr;
    }
    XML_NODE *first = parser->tree.firstRoot;
    // Allowed only in an empty tree or after a lone prolog. This keeps the top-level order on
    // which rootOf depends and admits one document type at most.
    if (first && !(first->kind == XML_K_PROLOG && !first->next)) {
        _XML_SET_ERROR(XML_E_CORRUPT, "document type after other items");
        return nullptr;
    }
    XML_NODE *box = _XML_ADD_ITEM(parser, nullptr, kDoctypeName, XML_K_DOCTYPE);
    if (!box) return nullptr;
    XML_NODE *entry = _XML_ADD_ITEM(parser, box, name, XML_K_DOCTYPE_ENTRY);
    if (!entry) _XML_TREE_DELETE(&parser->tree, box);
    return entry;
}

// A missing parser, a missing item and a refusal by the tree share one code. Paste uses the same
// tree function to move an element between documents.
int32_t XML_NAVIGATE_ELEMENT_UNLINK(XML_PARSER *parser, XML_NODE *item)
{
    if (!hasTree(parser) || !item || !_XML_TREE_UNLINK(&parser->tree, item)) {
        _XML_SET_ERROR(XML_E_CORRUPT, "unlink refused");
        return 0;
    }
    return 1;
}

// Only the parser is tested here; whether the items can be joined is left to the tree function.
int32_t XML_NAVIGATE_ELEMENT_LINK_BEFORE(XML_PARSER *parser, XML_NODE *item, XML_NODE *before)
{
    if (!hasTree(parser) || !_XML_TREE_LINK_BEFORE(&parser->tree, item, before)) {
        _XML_SET_ERROR(XML_E_CORRUPT, "link refused");
        return 0;
    }
    return 1;
}

int32_t XML_NAVIGATE_ELEMENT_LINK_INSERT_END(XML_PARSER *parser, XML_NODE *item, XML_NODE *parent)
{
    if (!hasTree(parser) || !_XML_TREE_LINK_END(&parser->tree, item, parent)) {
        _XML_SET_ERROR(XML_E_CORRUPT, "link refused");
        return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- copy, cut, paste */

int32_t XML_NAVIGATE_COPY(XML_PARSER *parser, XML_NODE *item, void **text)
{
    if (!hasTree(parser) || !item) {
        _XML_SET_ERROR(XML_E_NO_DATA, nullptr);
        return 0;
    }
    if (item->kind != XML_K_ELEMENT) {
        _XML_SET_ERROR(XML_E_COPY_PASTE, "not an element");
        return 0;
    }
    MEM_BUF *buf = MEM_BUF_NEW(XML_WRITE_BUFFER, XML_WRITE_STEP);
    if (!buf) {
        _XML_SET_ERROR(XML_E_MEMORY, nullptr);
        return 0;
    }
    int32_t ok = _XML_TO_TEXT_WRITE_TAGS(parser, item, 0, buf, 1, XML_ENC_CP1252);
    if (ok) {
        const uint32_t n = MEM_BUF_GET_DATASIZE(buf);
        // A null `text` sends the result to the clipboard, and without a clipboard handler the
        // copy fails. Otherwise the caller receives a block separate from the buffer, which is
        // disposed below in either case.
        if (!text) {
            const auto put = gXML_VIEW_HANDLERS.clipPut;
            if (!put || !put(MEM_BUF_GET_DATA(buf), n)) {
                _XML_SET_ERROR(XML_E_COPY_PASTE, "clipboard");
                ok = 0;
            }
        } else {
            void *block = n ? MEM_BUF_COPY_DATA(buf, nullptr, n) : nullptr;
            if (!block) {
                _XML_SET_ERROR(XML_E_MEMORY, nullptr);
                ok = 0;
            }
            *text = block;
        }
    }
    MEM_BUF_DISPOSE(&buf);
    return ok;
}

int32_t XML_NAVIGATE_CUT(XML_PARSER *parser, XML_NODE *item, void **text)
{
    if (item && item->kind == XML_K_ELEMENT && !item->parent) return 0;   // the root stays
    // The copy comes first, so the element is removed only after its text has reached the caller
    // or the clipboard. It also refuses a null item and anything that is no element.
    if (!XML_NAVIGATE_COPY(parser, item, text)) return 0;
    return XML_NAVIGATE_REMOVE_ELEMENT(parser, item, 1);
}

XML_NODE *XML_NAVIGATE_PASTE(XML_PARSER *parser, XML_NODE *parent, const void *data, uint32_t length)
{
    if (!hasTree(parser)) {
        _XML_SET_ERROR(XML_E_NO_DATA, "no tree");
        return nullptr;
    }
    if (!parent) {
        if (rootOf(parser)) {
            _XML_SET_ERROR(XML_E_COPY_PASTE, "the document has a root");
            return nullptr;
        }
    } else {
        XML_ITEM *d = XML_ITEM_OF(parent);
        if (!d) {
            _XML_SET_ERROR(XML_E_CORRUPT, nullptr);
            return nullptr;
        }
        // A parent that already holds text can take child elements only in a document with
        // XML_F_MIXED_CONTENT.
        if (parent->kind != XML_K_ELEMENT || (d->content && !(parser->flags & XML_F_MIXED_CONTENT))) {
            _XML_SET_ERROR(XML_E_COPY_PASTE, "cannot hold elements");
            return nullptr;
        }
    }
    void *clip = nullptr;
    if (!data || !length) {
        uint32_t size = 0;
        clip = gXML_VIEW_HANDLERS.clipGet ? gXML_VIEW_HANDLERS.clipGet(&size) : nullptr;
        // An empty clipboard is no error: null is returned and no code is set. The clipboard block
        // belongs to this call and is disposed on each way out.
        if (!clip || !size) {
            MEM_DISPOSE_PTR(&clip);
            return nullptr;
        }
        data = clip;
        length = size;
    }
    XML_NODE *pasted = nullptr;
    // Parsing into a separate parser keeps malformed text away from the target tree.
    XML_PARSER *scratch = XML_PARSE_INIT(kPasteName, XML_F_HIDDEN);
    if (!scratch) {
        _XML_SET_ERROR(XML_E_COPY_PASTE, "no scratch parser");
    } else if (!_XML_PARSE_DATA_ENCODED(scratch, data, length, XML_ENC_CP1252)) {
        _XML_SET_ERROR(XML_E_COPY_PASTE, "parse failed");
    } else if (XML_NODE *root = rootOf(scratch)) {
        // The depth is tested while the element still hangs in the scratch tree, because after the
        // unlink a refused link would leave it in neither. Under a parent on level 30 the root
        // lands on 31, so it may have no children.
        if (parent && !fitsUnder(root, parent->level + 1u)) {
            _XML_SET_ERROR(XML_E_COPY_PASTE, "too deep");
        } else if (_XML_TREE_UNLINK(&scratch->tree, root)) {
            _XML_TREE_LINK_END(&parser->tree, root, parent);
            pasted = root;
        }
    }
    // Takes the scratch document's containers with it. The pasted root is already unlinked and
    // survives.
    if (scratch) XML_PARSE_KILL(scratch);
    MEM_DISPOSE_PTR(&clip);
    return pasted;
}
