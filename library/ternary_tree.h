#pragma once
// A ternary search tree from UTF-16 keys to the values stored under them,
// with prefix search. Nodes live in one array and refer to each other by
// index, so a tree of a few hundred thousand nodes stays compact and is
// dropped in one go.
//
// The values are kept in one array in the order a prefix search lists them
// (an in-order walk: left subtree, the node's own values, mid subtree, right
// subtree). Every prefix's result is then one contiguous run of that array,
// so a search is a walk down the tree and nothing more, however many values
// it finds. Values added since the last layout wait in a list and are merged
// in by Build(), in one pass over the tree; a search builds first when it
// has to. Main thread only (no internal locking).

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class V> class TernaryTree {
public:
    // Count of distinct keys added (informational).
    int N = 0;

    // Appends `value` to the values of `key` (a key added twice with the
    // same value holds it twice). An empty key throws std::logic_error
    // "Keys cannot be null or empty.".
    void Add(std::u16string_view key, V value);
    // Every value stored under a key that begins with `prefix`: the key
    // equal to the prefix first, then the longer keys in ascending code-unit
    // order, each key's values in the order they were added. Empty for an
    // empty prefix or when no key begins with it.
    std::vector<V> Search(std::u16string_view prefix) const;
    // The same as a view into the tree, valid until the next Add, Build or
    // Clear. A walk down the tree once the values are laid out.
    std::span<const V> SearchView(std::u16string_view prefix) const;
    // Lays out the values added since the last layout, so that searches do
    // not have to: one pass over the nodes and values. Nothing when none were.
    void Build() const;
    void Clear();
    // Lays out what is waiting, then gives back the arrays' spare room and
    // the scratch of Build(); for when no keys are expected for a while.
    void ShrinkToFit();
    bool Empty() const { return nodes.empty(); }
    size_t NodeCount() const { return nodes.size(); }
    // Values added and not laid out yet.
    size_t PendingCount() const { return pending.size(); }
    // Bytes the tree holds (its arrays' capacities, not the allocator's overhead).
    size_t MemoryBytes() const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        char16_t c;
        bool isKey = false;  // a key ends here
        std::uint32_t left = kNone, mid = kNone, right = kNone;
        // Laid out: own values at ordered[first, first + count), own values
        // and the mid subtree's at ordered[first, end).
        std::uint32_t first = 0, end = 0, count = 0;
    };
    // The node the key ends at, or kNone.
    std::uint32_t find(std::u16string_view key) const;

    // The layout (the nodes' positions, the ordered values) is a cache that
    // const searches may bring up to date.
    mutable std::vector<Node> nodes;  // nodes[0] is the root when not empty
    mutable std::vector<V> ordered;
    mutable std::vector<std::pair<std::uint32_t, V>> pending;  // (node, value), in add order
    // Scratch of Build(): the walk's stack, the in-order sequence of nodes and
    // each node's new first position (later its fill cursor).
    mutable std::vector<std::uint32_t> stack, sequence, cursor;
};

template <class V> void TernaryTree<V>::Add(std::u16string_view key, V value) {
    if (key.empty()) throw std::logic_error("Keys cannot be null or empty.");
    std::uint32_t at = 0;
    if (nodes.empty()) nodes.push_back(Node{key[0]});
    size_t i = 0;
    for (;;) {
        char16_t ch = key[i];
        Node& node = nodes[at];
        std::uint32_t* next;
        if (ch < node.c)
            next = &node.left;
        else if (ch > node.c)
            next = &node.right;
        else if (i + 1 < key.size()) {
            next = &node.mid;
            ++i;
        } else
            break;
        std::uint32_t child = *next;
        if (child == kNone) {
            // Build() keeps two flag bits beside a node's index.
            assert(nodes.size() < (1u << 30) && "too many nodes for Build()'s stack");
            child = static_cast<std::uint32_t>(nodes.size());
            *next = child;  // before push_back, which may move the nodes
            nodes.push_back(Node{key[i]});
        }
        at = child;
    }
    if (!nodes[at].isKey) {
        nodes[at].isKey = true;
        ++N;
    }
    pending.emplace_back(at, std::move(value));
}

template <class V> std::uint32_t TernaryTree<V>::find(std::u16string_view key) const {
    if (key.empty() || nodes.empty()) return kNone;
    std::uint32_t at = 0;
    size_t i = 0;
    while (at != kNone) {
        const Node& node = nodes[at];
        if (key[i] < node.c)
            at = node.left;
        else if (key[i] > node.c)
            at = node.right;
        else if (i + 1 == key.size())
            return at;
        else {
            at = node.mid;
            ++i;
        }
    }
    return kNone;
}

template <class V> std::vector<V> TernaryTree<V>::Search(std::u16string_view prefix) const {
    std::span<const V> view = SearchView(prefix);
    return std::vector<V>(view.begin(), view.end());
}

template <class V> std::span<const V> TernaryTree<V>::SearchView(std::u16string_view prefix) const {
    std::uint32_t at = find(prefix);
    if (at == kNone) return {};
    Build();
    const Node& node = nodes[at];
    return std::span<const V>(ordered.data() + node.first, node.end - node.first);
}

template <class V> void TernaryTree<V>::Build() const {
    if (pending.empty()) return;
    // New positions: an in-order walk with an explicit stack (a long chain of
    // left or right children must not exhaust the call stack). The low two
    // bits of an entry say what is left to do at its node: 0 its left
    // subtree, 1 its own values and mid subtree, 2 the end of those and its
    // right subtree.
    cursor.assign(nodes.size(), 0);
    for (const auto& p : pending)
        ++cursor[p.first];  // values waiting per node, for now
    sequence.clear();
    stack.clear();
    stack.push_back(0);
    std::uint32_t offset = 0;
    while (!stack.empty()) {
        std::uint32_t top = stack.back();
        stack.pop_back();
        std::uint32_t index = top >> 2;
        Node& node = nodes[index];
        if ((top & 3) == 0) {
            stack.push_back((index << 2) | 1);
            if (node.left != kNone) stack.push_back(node.left << 2);
        } else if ((top & 3) == 1) {
            sequence.push_back(index);
            std::uint32_t waiting = cursor[index];
            cursor[index] = offset;  // the node's new first position
            offset += node.count + waiting;
            stack.push_back((index << 2) | 2);
            if (node.mid != kNone) stack.push_back(node.mid << 2);
        } else {
            node.end = offset;
            if (node.right != kNone) stack.push_back(node.right << 2);
        }
    }
    // Every node's run only moves up (the counts before it only grew), so the
    // laid-out values move in place, the last node first.
    ordered.resize(offset);
    for (auto it = sequence.rbegin(); it != sequence.rend(); ++it) {
        Node& node = nodes[*it];
        auto from = ordered.begin() + node.first;
        std::move_backward(from, from + node.count, ordered.begin() + cursor[*it] + node.count);
        node.first = cursor[*it];
        cursor[*it] = node.first + node.count;  // where its waiting values go
    }
    for (auto& [index, value] : pending) {
        ordered[cursor[index]++] = std::move(value);
        ++nodes[index].count;
    }
    pending.clear();
}

template <class V> void TernaryTree<V>::Clear() {
    nodes.clear();
    ordered.clear();
    pending.clear();
    N = 0;
}

template <class V> void TernaryTree<V>::ShrinkToFit() {
    Build();
    nodes.shrink_to_fit();
    ordered.shrink_to_fit();
    for (auto* scratch : {&stack, &sequence, &cursor})
        std::vector<std::uint32_t>().swap(*scratch);
    decltype(pending)().swap(pending);
}

template <class V> size_t TernaryTree<V>::MemoryBytes() const {
    return nodes.capacity() * sizeof(Node) + ordered.capacity() * sizeof(V) +
           pending.capacity() * sizeof(pending[0]) +
           (stack.capacity() + sequence.capacity() + cursor.capacity()) * sizeof(std::uint32_t);
}
