/*
 * xmltree.h -- a document's tree: plain linked nodes, each holding its
 * XML_ITEM, with the adds, links and deletes the parser, the navigation
 * calls and the document window make.
 *
 * Invariants:
 *  (1) sibling lists: next ends with null, the head's prev points at the
 *      list's last node, every other prev at the previous sibling; a node
 *      out of every list (unlinked) has null prev, next and parent.
 *  (2) a node's level is its parent's + 1 (0 at top level and unlinked),
 *      at most XML_MAX_LEVEL; links that would pass it are refused.
 *  (3) a node's item.handle is 0 until XML_NODE_HANDLE gives it one (a
 *      window's rows name nodes by it); a handle names one node at most
 *      and is not given again after that node goes.
 *  (4) the tree owns its nodes and their texts and attributes; an unlinked
 *      node is its taker's until it is linked again or deleted.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/xmlparse.h"

// A new node named name (null: unnamed) of the kind at the end of
// parent's children (null: the top level); null when out of memory or
// too deep.
XML_NODE *_XML_TREE_ADD(XML_TREE *tree, XML_NODE *parent, const uint8_t *name, uint32_t kind);
// Unlinks node (when linked) and frees it with its subtree.
void _XML_TREE_DELETE(XML_TREE *tree, XML_NODE *node);
void _XML_TREE_DELETE_ALL(XML_TREE *tree);
// 0 when node is not linked.
int32_t _XML_TREE_UNLINK(XML_TREE *tree, XML_NODE *node);
// An unlinked node linked before a linked one, or at the end of parent's
// children (null: the top level); 0, changing nothing, when node is linked,
// before is not, or the node's subtree would pass the last level.
int32_t _XML_TREE_LINK_BEFORE(XML_TREE *tree, XML_NODE *node, XML_NODE *before);
int32_t _XML_TREE_LINK_END(XML_TREE *tree, XML_NODE *node, XML_NODE *parent);
// The levels below node, counted from it (0: no children).
uint32_t _XML_TREE_DEPTH_BELOW(const XML_NODE *node);
