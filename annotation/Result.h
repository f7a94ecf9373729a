#pragma once

#include <QString>

#include <optional>
#include <utility>

// The outcome of a read or check that can fail: a value, or the sentence that
// tells the user why there is none. The message is user text already (it
// names the file and the reason), so callers show it as it is.
template <typename T> class Result {
public:
    Result(T value)
        : value_(std::move(value))
    {
    }

    [[nodiscard]] static Result failure(const QString& error)
    {
        Result result;
        result.error_ = error; // shares the text's data: no copy of the characters
        return result;
    }

    [[nodiscard]] bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    [[nodiscard]] const T& value() const& { return *value_; }
    [[nodiscard]] T&& value() && { return std::move(*value_); }

    // Empty when ok().
    [[nodiscard]] const QString& error() const { return error_; }

private:
    Result() = default;

    std::optional<T> value_;
    QString error_;
};
