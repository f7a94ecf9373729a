#pragma once

#include <functional>
#include <vector>

// Segmentation requests (Q, a segmented click or drop, a change of the
// segmentation guides) that the user makes while the image's embedding is
// still being computed, or while another model job runs: they wait, and run
// once each, in the order they were made, when the models are free.
//
// A refresh of the segmentation result (the guides changed) depends only on
// the guides at the time it runs, so several of them in a row collapse into
// one: a new refresh replaces a waiting one and moves to the end.
class PendingSegmentation {
public:
    void add(std::function<void()> request);
    void addRefresh(std::function<void()> refresh);
    // Forgets every waiting request (the image changed, or the job they
    // waited for was cancelled or failed).
    void clear() { requests_.clear(); }
    [[nodiscard]] bool empty() const { return requests_.empty(); }
    [[nodiscard]] std::size_t size() const { return requests_.size(); }
    // Runs the waiting requests in order, each once. Requests added while
    // they run wait for the next call.
    void runAll();

private:
    struct Request {
        std::function<void()> run;
        bool refresh = false;
    };
    std::vector<Request> requests_;
};
