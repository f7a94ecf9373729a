#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// An ordered set kept in a sorted std::vector: fast in-order iteration and
// an ordered insert that keeps the first of two equivalent elements.
//
// Copies share the vector until one of them changes (copy on write): copying
// a set costs one reference count whatever its size, so the many holders of
// an image's annotations (the view, the renderer's last picture, the undo
// steps, the file's copy, a save running in the background) keep their own
// values without copying tens of thousands of annotations on every mouse
// move. The first change of a shared set copies its vector once. Sharing is
// safe across threads as long as each thread changes only its own set
// objects: a shared vector is never written, only copied.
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
// Like std::vector, insert(), erase(), remove(), modify(), reserve() and
// clear() invalidate iterators and references into the set (a shared set
// gets a vector of its own). Code that must remember an element across such
// calls keeps its identity (a box, a name) or its index and looks it up
// again.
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
        if (!items.empty())
            set.items_ = std::make_shared<std::vector<T>>(std::move(items));
        return set;
    }

    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    size_type size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](size_type index) const { return (*items_)[index]; }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }
    void clear() { items_.reset(); }
    void reserve(size_type count) { own().reserve(count); }

    // Inserts value at its ordered place. Returns the element's position and
    // true, or the position of the equivalent element already held and false
    // (the set is then unchanged).
    std::pair<const_iterator, bool> insert(T value)
    {
        // Elements usually arrive in order (a file written by us, a sorted
        // list being copied): appending is then O(1).
        if (empty() || less_(back(), value)) {
            std::vector<T>& items = own();
            items.push_back(std::move(value));
            return { std::prev(items.cend()), true };
        }
        auto found = std::lower_bound(begin(), end(), value, less_);
        if (found != end() && !less_(value, *found))
            return { found, false };
        const auto index = indexOf(found);
        std::vector<T>& items = own();
        auto pos = items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
        return { pos, true };
    }

    // The element equivalent to key, or end().
    template <typename K> const_iterator find(const K& key) const
    {
        auto pos = std::lower_bound(begin(), end(), key, less_);
        if (pos != end() && !less_(key, *pos))
            return pos;
        return end();
    }

    template <typename K> bool contains(const K& key) const { return find(key) != end(); }

    // Removes the element at pos; returns the position after it.
    const_iterator erase(const_iterator pos)
    {
        const auto index = static_cast<std::ptrdiff_t>(indexOf(pos));
        std::vector<T>& items = own();
        return items.erase(items.begin() + index);
    }

    // Removes the element equivalent to key, if any; returns whether one was removed.
    template <typename K> bool remove(const K& key)
    {
        auto pos = find(key);
        if (pos == end())
            return false;
        erase(pos);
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
        const auto index = indexOf(pos);
        std::vector<T>& items = own();
        T before = items[index];
        change(items[index]);
        if (inPlace(index))
            return { items.cbegin() + static_cast<std::ptrdiff_t>(index), true };

        T changed = std::move(items[index]);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        auto target = std::lower_bound(items.begin(), items.end(), changed, less_);
        if (target != items.end() && !less_(changed, *target)) {
            auto restored = items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(before));
            return { restored, false };
        }
        auto moved = items.insert(target, std::move(changed));
        return { moved, true };
    }

    // The element at pos as a plain index, for code that keeps positions.
    size_type indexOf(const_iterator pos) const { return static_cast<size_type>(pos - begin()); }

    const std::vector<T>& items() const { return items_ ? *items_ : emptyItems(); }

    // Both sets hold the very same vector (one is an unchanged copy of the
    // other, or both are empty): they are equal without a look at the elements.
    bool sharesItemsWith(const SortedSet& other) const { return items_ == other.items_; }

    friend bool operator==(const SortedSet& a, const SortedSet& b)
    {
        return a.sharesItemsWith(b) || a.items() == b.items();
    }
    friend bool operator!=(const SortedSet& a, const SortedSet& b) { return !(a == b); }

private:
    static const std::vector<T>& emptyItems()
    {
        static const std::vector<T> none;
        return none;
    }

    // The vector, this set's own: made when there is none, copied when
    // another set shares it.
    std::vector<T>& own()
    {
        if (!items_)
            items_ = std::make_shared<std::vector<T>>();
        else if (items_.use_count() > 1)
            items_ = std::make_shared<std::vector<T>>(*items_);
        return *items_;
    }

    bool inPlace(size_type index) const
    {
        const std::vector<T>& items = *items_;
        if (index > 0 && !less_(items[index - 1], items[index]))
            return false;
        if (index + 1 < items.size() && !less_(items[index], items[index + 1]))
            return false;
        return true;
    }

    std::shared_ptr<std::vector<T>> items_;
    Less less_;
};
