/*
 * xmltree.cpp -- a document's tree (see xmltree.h).
 */
#include "comm/xmltree.h"

#include <cstring>
#include <unordered_map>

#include "core/memory.h"
#include "core/strings.h"

namespace {

// Handles are given out in turn and not again while the count lasts, so
// a window row naming a deleted node finds nothing rather than another.
std::unordered_map<uint32_t, XML_NODE *> sNodes;
uint32_t sLast;

// Gives the slot that holds a list's first node, so linking and unlinking replace the head the
// same way under a parent and at top level.
XML_NODE **headOf(XML_TREE *tree, XML_NODE *parent) { return parent ? &parent->child : &tree->firstRoot; }

void setLevels(XML_NODE *node, uint16_t level)
{
    node->level = level;
    for (XML_NODE *c = node->child; c; c = c->next) setLevels(c, uint16_t(level + 1));
}

// The deepest descendant counts, not just the node: with XML_MAX_LEVEL 31, a node with two levels
// below it may go at level 29 but not at 30.
bool fits(const XML_NODE *node, uint32_t level) { return level + _XML_TREE_DEPTH_BELOW(node) <= XML_MAX_LEVEL; }

// Expects node to be out of its list already, since no sibling or parent pointer is mended here.
// The name needs no release of its own: it lies in the node's block or the attribute block.
void freeNode(XML_NODE *node)
{
    for (XML_NODE *c = node->child; c;) {
        XML_NODE *next = c->next;
        freeNode(c);
        c = next;
    }
    // Without this, XML_NODE_OF_HANDLE would return a pointer to freed memory.
    if (node->data.handle) sNodes.erase(node->data.handle);
    MEM_DISPOSE_PTR(&node->data.content);
    MEM_DISPOSE_PTR(&node->data.attributes);
    MEM_DISPOSE_PTR(&node);
}

} // namespace

XML_NODE *XML_NODE_OF_HANDLE(uint32_t handle)
{
    const auto at = handle ? sNodes.find(handle) : sNodes.end();
    return at == sNodes.end() ? nullptr : at->second;
}

uint32_t XML_NODE_HANDLE(XML_NODE *node)
{
    if (!node) return 0;
    if (!node->data.handle) {
        // Once the count wraps, this passes over 0, which means no handle, and numbers still held
        // by living nodes.
        do sLast++;
        while (!sLast || sNodes.count(sLast));
        sNodes.emplace(sLast, node);
        node->data.handle = sLast;
    }
    return node->data.handle;
}

uint32_t _XML_TREE_DEPTH_BELOW(const XML_NODE *node)
{
    uint32_t most = 0;
    for (const XML_NODE *c = node->child; c; c = c->next) {
        const uint32_t d = 1 + _XML_TREE_DEPTH_BELOW(c);
        if (d > most) most = d;
    }
    return most;
}

XML_NODE *_XML_TREE_ADD(XML_TREE *tree, XML_NODE *parent, const uint8_t *name, uint32_t kind)
{
    // A new node has no children, so this check covers all that _XML_TREE_LINK_END could refuse;
    // the link below cannot fail and leak the node.
    if (!tree || (parent && parent->level >= XML_MAX_LEVEL)) return nullptr;
    // The name sits right after the node, in the same block.
    const uint32_t length = name ? name[0] : 0;
    // The extra byte is the length byte; cleared, it gives an unnamed node an empty name rather
    // than null. The cleared prev marks the node as unlinked.
    auto *node = static_cast<XML_NODE *>(MEM_NEW_PTR(uint32_t(sizeof(XML_NODE)) + length + 1, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!node) return nullptr;
    auto *inside = reinterpret_cast<uint8_t *>(node + 1);
    if (name) memcpy(inside, name, length + 1);
    node->data.name = inside;
    node->kind = kind;
    _XML_TREE_LINK_END(tree, node, parent);
    return node;
}

void _XML_TREE_DELETE(XML_TREE *tree, XML_NODE *node)
{
    if (!node) return;
    _XML_TREE_UNLINK(tree, node);
    freeNode(node);
}

void _XML_TREE_DELETE_ALL(XML_TREE *tree)
{
    if (!tree) return;
    while (tree->firstRoot) _XML_TREE_DELETE(tree, tree->firstRoot);
}

int32_t _XML_TREE_UNLINK(XML_TREE *tree, XML_NODE *node)
{
    if (!tree || !node || !node->prev) return 0;
    XML_NODE **ref = headOf(tree, node->parent);
    XML_NODE *head = *ref;
    if (!head) return 0;
    // When the head itself goes, its successor must take over this pointer to the last node.
    XML_NODE *last = head->prev;
    if (node == head) {
        *ref = node->next;
        if (node->next) node->next->prev = last;
    } else {
        node->prev->next = node->next;
        if (node->next) node->next->prev = node->prev;
        else head->prev = node->prev;
    }
    node->next = node->prev = nullptr;
    node->parent = nullptr;
    setLevels(node, 0);
    return 1;
}

int32_t _XML_TREE_LINK_END(XML_TREE *tree, XML_NODE *node, XML_NODE *parent)
{
    if (!tree || !node || node->prev || (parent && !fits(node, parent->level + 1u))) return 0;
    XML_NODE **ref = headOf(tree, parent);
    node->parent = parent;
    node->next = nullptr;
    if (!*ref) {
        *ref = node;
        // A sole node is its own prev, so a null prev can stand for unlinked.
        node->prev = node;
    } else {
        XML_NODE *last = (*ref)->prev;
        last->next = node;
        node->prev = last;
        (*ref)->prev = node;
    }
    setLevels(node, parent ? uint16_t(parent->level + 1) : 0);
    return 1;
}

int32_t _XML_TREE_LINK_BEFORE(XML_TREE *tree, XML_NODE *node, XML_NODE *before)
{
    if (!tree || !node || node->prev || !before || !before->prev || !fits(node, before->level)) return 0;
    XML_NODE **ref = headOf(tree, before->parent);
    node->parent = before->parent;
    node->next = before;
    // When before is the head, this hands the new head the pointer to the last node, so it must
    // run before before->prev is overwritten.
    node->prev = before->prev;
    if (before == *ref) *ref = node;
    else before->prev->next = node;
    before->prev = node;
    setLevels(node, before->level);
    return 1;
}
