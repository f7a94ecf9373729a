/*
 * Keeps the waiting closures in order and runs them as one batch; at most one refresh waits at a
 * time.
 */
#include "editor/PendingSegmentation.h"

#include <algorithm>
#include <utility>

void PendingSegmentation::add(std::function<void()> request)
{
    requests_.push_back({ std::move(request), false });
}

void PendingSegmentation::addRefresh(std::function<void()> refresh)
{
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(), [](const Request& r) { return r.refresh; }),
        requests_.end());
    requests_.push_back({ std::move(refresh), true });
}

void PendingSegmentation::runAll()
{
    std::vector<Request> now;
    // The queue is swapped out first, so requests added by a running request wait for the next
    // runAll.
    now.swap(requests_);
    for (Request& request : now)
        request.run();
}
