/*
 * Builds the lobby tree from flat records and changes it by copying instead of in place. Entries
 * are filled while a build runs and then handed out as pointers to const. Replacing a node's
 * children makes new entries for the path from the root to that node and shares the rest, so a
 * holder of the old root keeps a consistent old tree. The walks use their own stack instead of
 * recursion and stop at the same kMaxDepth that BuildTree enforces, so they reach every entry it
 * placed.
 */
#include "lobby/quastor/ListTree.h"

#include <unordered_map>
#include <unordered_set>

namespace quastor
{

namespace
{

// Every entry the module makes: the record is stored at room size whatever the node's type,
// so AsRoomInfo is safe on any record handed out.
struct StoredEntry final : tagNodeEntry
{
    StoredEntry() = default;
    explicit StoredEntry(const tagRoomInfo& from) : record(from)
    {
        NodeID = static_cast<int>(from.Node.NodeID);
        pInfo = &record.Node;
    }
    // pInfo points into the entry's own record, so a member-wise copy would point at the record of
    // its source. CopyEntry builds a new entry from the record instead.
    StoredEntry(const StoredEntry&) = delete;
    StoredEntry& operator=(const StoredEntry&) = delete;

    tagRoomInfo record{};
};

// A copy of `from` (record and id) with other children.
std::shared_ptr<StoredEntry> CopyEntry(const tagNodeEntry& from)
{
    // A root has no record, and its copy must stay without one because FindEntry recognises the
    // root by its null pInfo. The cast relies on every entry with a record being a StoredEntry.
    auto copy = from.pInfo ? std::make_shared<StoredEntry>(static_cast<const StoredEntry&>(from).record)
                           : std::make_shared<StoredEntry>();
    copy->NodeID = from.NodeID;
    return copy;
}

} // namespace

std::shared_ptr<const tagNodeEntry> EmptyTree()
{
    return std::make_shared<StoredEntry>();
}

std::shared_ptr<const tagNodeEntry> BuildTree(std::span<const tagRoomInfo> records, BuildReport& report)
{
    report = {};
    auto root = std::make_shared<StoredEntry>();
    if (records.empty())
        return root;
    std::unordered_map<DWORD, std::vector<std::uint32_t>> childrenOf;
    childrenOf.reserve(records.size());
    for (std::uint32_t i = 0; i < records.size(); ++i)
        childrenOf[DWORD{records[i].Node.ParentID}].push_back(i);

    // Entries of the tree are allocated one by one: an entry that shared a block with its own
    // children would keep that block alive through them.
    std::size_t used = 0;
    // The root holds id 0 from the start, so a record whose own NodeID is 0 cannot take the top
    // records a second time.
    std::unordered_set<DWORD> expanded{0};
    struct Item
    {
        StoredEntry* entry;
        int depth;
    };
    std::vector<Item> stack{{root.get(), 0}};
    std::unordered_set<DWORD> seen;
    while (!stack.empty())
    {
        const Item item = stack.back();
        stack.pop_back();
        const DWORD id = static_cast<DWORD>(item.entry->NodeID);
        // This also ends loops in the ids: with records (id 5, parent 0) and (id 5, parent 5), the
        // second 5 is placed below the first but gets no children itself.
        if (item.entry != root.get() && !expanded.insert(id).second)
            continue; // an earlier entry with this id took its children
        const auto found = childrenOf.find(id);
        if (found == childrenOf.end())
            continue;
        seen.clear();
        for (const std::uint32_t index : found->second)
        {
            const tagRoomInfo& record = records[index];
            if (item.depth + 1 > kMaxDepth)
            {
                ++report.tooDeep;
                continue;
            }
            // The set is cleared for each parent, so the same id may still appear below two
            // different parents.
            if (!seen.insert(DWORD{record.Node.NodeID}).second)
            {
                ++report.duplicates;
                continue;
            }
            item.entry->children.push_back(std::make_shared<StoredEntry>(record));
            ++used;
        }
        // Children are expanded in list order, depth first.
        for (auto it = item.entry->children.rbegin(); it != item.entry->children.rend(); ++it)
            stack.push_back({const_cast<StoredEntry*>(static_cast<const StoredEntry*>(it->get())), item.depth + 1});
    }
    report.placed = used;
    // Each parent's list is walked at most once, so no record is counted twice and the subtraction
    // cannot wrap. The rest was never reached, which includes closed loops such as 5 under 6 and 6
    // under 5.
    report.orphans = records.size() - used - report.duplicates - report.tooDeep;
    return root;
}

tagNodeList BuildChildren(std::span<const tagRoomInfo> records, DWORD parentId, BuildReport& report)
{
    report = {};
    // The children are leaves, so they can share one block: only their parent holds it.
    tagNodeList children;
    // The block gets its full size here and must not grow: pInfo and the pointers handed out below
    // point into it.
    auto block = std::make_shared<std::vector<StoredEntry>>(std::min(records.size(), kMaxRoomsPerNode));
    std::unordered_set<DWORD> seen;
    seen.reserve(block->size());
    children.reserve(block->size());
    std::size_t used = 0;
    for (const tagRoomInfo& record : records)
    {
        if (record.Node.ParentID != parentId)
        {
            ++report.foreign;
            continue;
        }
        if (!seen.insert(DWORD{record.Node.NodeID}).second)
        {
            ++report.duplicates;
            continue;
        }
        if (used == block->size())
        {
            ++report.overLimit;
            continue;
        }
        StoredEntry& entry = (*block)[used++];
        entry.record = record;
        entry.NodeID = static_cast<int>(record.Node.NodeID);
        entry.pInfo = &entry.record.Node;
        // The pointer addresses one entry but shares ownership of the whole block, which lives
        // until the last child pointer is gone.
        children.emplace_back(block, &entry);
    }
    report.placed = used;
    return children;
}

const tagNodeEntry* FindEntry(const tagNodeEntry* root, int nodeId)
{
    if (!root)
        return nullptr;
    if (nodeId == root->NodeID && !root->pInfo)
        return root;
    const tagNodeEntry* found = nullptr;
    struct Frame
    {
        const tagNodeEntry* entry;
        std::size_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty() && !found)
    {
        Frame& top = stack.back();
        // The stack holds the root plus one frame per level, so an entry at depth kMaxDepth is
        // still compared with the id but its children are not visited.
        if (top.next == top.entry->children.size() || stack.size() > static_cast<std::size_t>(kMaxDepth))
        {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave `top`
        // dangling.
        const tagNodeEntry* child = top.entry->children[top.next++].get();
        if (child->NodeID == nodeId)
            found = child;
        else
            stack.push_back({child, 0});
    }
    return found;
}

std::shared_ptr<const tagNodeEntry> ReplaceChildren(const std::shared_ptr<const tagNodeEntry>& root, int nodeId,
                                                    tagNodeList children)
{
    if (!root)
        return nullptr;
    // The path from the root to the first entry with the id, as (entry, index in its parent).
    struct Frame
    {
        const tagNodeEntry* entry;
        std::size_t next;
    };
    std::vector<Frame> stack{{root.get(), 0}};
    // Id 0 means the root itself, so the search is skipped and the stack holds just the root's
    // frame.
    bool found = nodeId == 0;
    while (!found && !stack.empty())
    {
        Frame& top = stack.back();
        if (top.next == top.entry->children.size() || stack.size() > static_cast<std::size_t>(kMaxDepth))
        {
            stack.pop_back();
            continue;
        }
        const tagNodeEntry* child = top.entry->children[top.next++].get();
        stack.push_back({child, 0});
        found = child->NodeID == nodeId;
    }
    if (!found)
        return nullptr;
    std::shared_ptr<StoredEntry> replaced = CopyEntry(*stack.back().entry);
    replaced->children = std::move(children);
    for (std::size_t level = stack.size() - 1; level > 0; --level)
    {
        const Frame& parent = stack[level - 1];
        std::shared_ptr<StoredEntry> copy = CopyEntry(*parent.entry);
        copy->children = parent.entry->children;
        // `next` was already advanced past the child on the path: a parent with next 3 led to slot
        // 2. The other slots keep the pointers copied from the old parent, which is how their
        // subtrees stay shared.
        copy->children[parent.next - 1] = std::move(replaced);
        replaced = std::move(copy);
    }
    return replaced;
}

std::size_t CountEntries(const tagNodeEntry* root)
{
    std::size_t n = 0;
    // WalkTree dereferences its root at once, so a null tree is caught here and counts as 0.
    if (root)
        WalkTree(root, [&n](const tagNodeEntry&) { ++n; });
    return n;
}

} // namespace quastor
