#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

// An ordered set kept in a sorted std::vector: fast in-order iteration, cheap
// copies of small sets, and an ordered insert that keeps the first of two
// equivalent elements.
//
// Less is a strict order on T. Two elements are equivalent when neither comes
// before the other; the set holds at most one element of each equivalence
// class, and inserting an element equivalent to one already held leaves the
// set unchanged. Less may also compare T with other key types (a transparent
// comparator, `using is_transparent = void;`), which find() and remove() use.
//
// Elements are read-only through the iterators, so the order can never be
// broken from outside. To change an element, use modify(): it applies a
// change in place and moves the element to its new place when the change
// touched the fields the order looks at (see there).
//
// Like std::vector, insert(), erase(), remove() and modify() invalidate
// iterators and references into the set. Code that must remember an element
// across such calls keeps its identity (a box, a name) and looks it up again.
template <typename T, typename Less> class SortedSet {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SortedSet() = default;
    SortedSet(std::initializer_list<T> items)
    {
        for (const T& item : items)
            insert(item);
    }

    // The set of the given elements, in any order: of equivalent elements the
    // first in the given order stays, as if they had been inserted one by one.
    // One sort instead of an insert each, so a set read in reverse order takes
    // n log n steps rather than n squared.
    static SortedSet fromUnordered(std::vector<T> items)
    {
        Less less;
        std::stable_sort(items.begin(), items.end(), less);
        const auto equivalent = [&less](const T& a, const T& b) { return !less(a, b) && !less(b, a); };
        items.erase(std::unique(items.begin(), items.end(), equivalent), items.end());
        SortedSet set;
        set.items_ = std::move(items);
        return set;
    }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_type size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& operator[](size_type index) const { return items_[index]; }
    const T& front() const { return items_.front(); }
    const T& back() const { return items_.back(); }
    void clear() { items_.clear(); }
    void reserve(size_type count) { items_.reserve(count); }

    // Inserts value at its ordered place. Returns the element's position and
    // true, or the position of the equivalent element already held and false
    // (the set is then unchanged).
    std::pair<const_iterator, bool> insert(T value)
    {
        // Elements usually arrive in order (a file written by us, a sorted
        // list being copied): appending is then O(1).
        if (items_.empty() || less_(items_.back(), value)) {
            items_.push_back(std::move(value));
            return { std::prev(items_.end()), true };
        }
        auto pos = std::lower_bound(items_.begin(), items_.end(), value, less_);
        if (pos != items_.end() && !less_(value, *pos))
            return { pos, false };
        pos = items_.insert(pos, std::move(value));
        return { pos, true };
    }

    // The element equivalent to key, or end().
    template <typename K> const_iterator find(const K& key) const
    {
        auto pos = std::lower_bound(items_.begin(), items_.end(), key, less_);
        if (pos != items_.end() && !less_(key, *pos))
            return pos;
        return items_.end();
    }

    template <typename K> bool contains(const K& key) const { return find(key) != end(); }

    // Removes the element at pos; returns the position after it.
    const_iterator erase(const_iterator pos) { return items_.erase(pos); }

    // Removes the element equivalent to key, if any; returns whether one was removed.
    template <typename K> bool remove(const K& key)
    {
        auto pos = find(key);
        if (pos == end())
            return false;
        items_.erase(pos);
        return true;
    }

    // Applies change(T&) to the element at pos.
    //
    // When the changed element still sorts between its neighbours (the usual
    // case: a keypoint moved, a contour replaced, anything the order ignores)
    // it stays where it is. Otherwise it is moved to its new ordered place.
    // If the changed element would be equivalent to another element of the
    // set, the change is undone: the element keeps its old value and place,
    // and the result is (position of the untouched element, false). Nothing is
    // lost either way. On success the result is (new position, true).
    template <typename F> std::pair<const_iterator, bool> modify(const_iterator pos, F&& change)
    {
        const auto index = static_cast<size_type>(pos - items_.cbegin());
        T before = items_[index];
        change(items_[index]);
        if (inPlace(index))
            return { items_.cbegin() + index, true };

        T changed = std::move(items_[index]);
        items_.erase(items_.begin() + index);
        auto target = std::lower_bound(items_.begin(), items_.end(), changed, less_);
        if (target != items_.end() && !less_(changed, *target)) {
            auto restored = items_.insert(items_.begin() + index, std::move(before));
            return { restored, false };
        }
        auto moved = items_.insert(target, std::move(changed));
        return { moved, true };
    }

    // The element at pos as a plain index, for code that keeps positions.
    size_type indexOf(const_iterator pos) const { return static_cast<size_type>(pos - items_.cbegin()); }

    const std::vector<T>& items() const { return items_; }

    friend bool operator==(const SortedSet& a, const SortedSet& b) { return a.items_ == b.items_; }
    friend bool operator!=(const SortedSet& a, const SortedSet& b) { return !(a == b); }

private:
    bool inPlace(size_type index) const
    {
        if (index > 0 && !less_(items_[index - 1], items_[index]))
            return false;
        if (index + 1 < items_.size() && !less_(items_[index], items_[index + 1]))
            return false;
        return true;
    }

    std::vector<T> items_;
    Less less_;
};
