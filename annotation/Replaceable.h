#pragma once

// A process-wide service that tests can replace: the real implementation is
// used unless another one (not owned) has been installed. Message boxes, the
// desktop's URL opener and the mouse cursor go through one of these each, so
// the program talks to the desktop in one place and tests answer instead.
template <typename Interface> class Replaceable {
public:
    explicit Replaceable(Interface& real)
        : real_(real)
    {
    }

    [[nodiscard]] Interface& get() const { return installed_ ? *installed_ : real_; }

    // nullptr brings back the real implementation.
    void install(Interface* other) { installed_ = other; }

private:
    Interface& real_;
    Interface* installed_ = nullptr;
};
