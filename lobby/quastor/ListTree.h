// The lobby tree as immutable entries: building a tree or a node's children from records,
// replacing one node's children (sharing every other subtree), and bounded depth-first lookups.
#pragma once

#include "lobby/quastor/LobbyWire.h"
#include "lobby/quastor/Quastor.h"

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace quastor
{

// What a build refused, for the log.
struct BuildReport
{
    std::size_t placed = 0;
    std::size_t duplicates = 0; // same NodeID under the same parent: the first stays
    std::size_t tooDeep = 0;    // would lie deeper than kMaxDepth
    std::size_t orphans = 0;    // no parent among the records (or a parent placed too deep)
    std::size_t foreign = 0;    // children: a record whose ParentID is not the node
    std::size_t overLimit = 0;  // children: beyond kMaxRoomsPerNode
};

// A new root (id 0) holding every record that can be placed: a record hangs below the first
// entry (in depth-first order) whose id is its ParentID; top records have ParentID 0. Records
// may come in any order; children keep arrival order. Every id gives its children to one entry
// only, so the result has at most records.size() entries whatever the ids.
[[nodiscard]] std::shared_ptr<const tagNodeEntry> BuildTree(std::span<const tagRoomInfo> records,
                                                            BuildReport& report);
// An empty root.
[[nodiscard]] std::shared_ptr<const tagNodeEntry> EmptyTree();

// The children of node `parentId`: the records whose ParentID is parentId, in order, without
// duplicate ids, at most kMaxRoomsPerNode.
[[nodiscard]] tagNodeList BuildChildren(std::span<const tagRoomInfo> records, DWORD parentId, BuildReport& report);

// A copy of `root` in which the first entry with `nodeId` has `children`; every entry off the
// path to it is shared with `root`. Null when the node is not in the tree.
[[nodiscard]] std::shared_ptr<const tagNodeEntry> ReplaceChildren(const std::shared_ptr<const tagNodeEntry>& root,
                                                                  int nodeId, tagNodeList children);

// The first entry with `nodeId` in a depth-first walk from the root (the root itself for 0),
// or null.
[[nodiscard]] const tagNodeEntry* FindEntry(const tagNodeEntry* root, int nodeId);

// Visits every entry below the root, depth-first, parents before children, in list order.
template <class F> void WalkTree(const tagNodeEntry* root, F&& visit)
{
    struct Frame
    {
        const tagNodeEntry* entry;
        std::size_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next == top.entry->children.size() || stack.size() > static_cast<std::size_t>(kMaxDepth))
        {
            stack.pop_back();
            continue;
        }
        const tagNodeEntry* child = top.entry->children[top.next++].get();
        visit(*child);
        stack.push_back({child, 0});
    }
}

// Number of entries below the root.
[[nodiscard]] std::size_t CountEntries(const tagNodeEntry* root);

} // namespace quastor
